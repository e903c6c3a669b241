"""The library index kexal.kxl: every type, procedure and constant of the
platform headers, one record a line, read by kxrun's Use on demand.

The format is in docs/generator.md ("The library index"). Everything comes
from clang's view of the headers (read with UNICODE defined, so the
unsuffixed names are the W forms, as the headers make them then) and from
the mingw-w64 import libraries (the DLL of each procedure).
"""
import os
import re

from . import dlls, front
from .front import ci
from .emit import key_for
from .model import BUILTINS, Model, Refused, strip, TK, CK

MAGIC = "KXL 1"
SEP = "\x1f"
DEFINES = ["UNICODE", "_UNICODE"]
NAMES_OF_WIDE = ("WCHAR", "wchar_t")


def _one_line(text):
    return text.replace("\t", " ").replace("\n", " ")


def balanced(tokens):
    """True when macro tokens could be one expression: brackets balanced,
    no braces, semicolons or pasting (oaidl.h's _VARIANT_BOOL is /##/, a
    comment that would swallow the rest of the probe)."""
    depth = 0
    for t in tokens:
        if t in ("{", "}", ";", "#", "##"):
            return False
        if t in ("(", "["):
            depth += 1
        elif t in (")", "]"):
            depth -= 1
            if depth < 0:
                return False
    return depth == 0


class Index:
    """The records of the whole platform, and what was left out and why."""

    def __init__(self, headers=None, lib=dlls.LIB):
        self.headers = list(headers or front.PLATFORM_HEADERS)
        self.text = front.platform_text(self.headers)
        self.tu = front.parse(self.text, defines=DEFINES, macros=True)
        self.model = Model(self.tu)
        self.dlls = dlls.procedure_dlls(lib)
        self.records = []          # (name, kind, fields...)
        self.refused = []          # (what, reason)
        self.counts = {}
        self.type_nodes = []       # the nodes of the T records, for the proof
        self.procs = []            # (name, dll, export)
        self.constants = []        # (name, class, value, C expression)

    # ----- building -----

    def build(self):
        m = self.model
        names = set(m.typedefs) | set(m.tags) | set(m.functions)
        for name in sorted(names):
            if name in BUILTINS:
                continue
            for key in key_for(m, name):
                n = m.node(key)
                if n.refused and key[0] != "cb":
                    self.refused.append((name if key[0] != "rec" else n.cdecl, n.refused))
        self.com_methods()
        self.types()
        self.procedures()
        self.enum_constants()
        self.macros()
        self.names()
        # A name the headers declare as a procedure or type stays that, the
        # macro of UNICODE notwithstanding (tlhelp32's Process32First is the
        # ANSI form, Process32FirstW the wide one).
        # An alias of what the index lacks (a refused declaration, an
        # intrinsic) is left out too.
        real = {r[1] for r in self.records if r[0] != "A"}
        # A name that both a macro and the import libraries make an alias
        # (strcasecmp for _stricmp) has one alias.
        dropped = {r[1] for r in self.records if r[0] == "A" and (r[1] in real or r[2] not in real)}
        aliases = {}
        for r in self.records:
            if r[0] == "A" and r[1] not in dropped:
                aliases.setdefault(r[1], r)
        self.records = [r for r in self.records if r[0] != "A"] + list(aliases.values())
        self.counts["aliases"] = len(aliases)
        self.records.sort(key=lambda r: (r[1].encode(), r[0]))
        return self

    def com_methods(self):
        """A parameter structure for each method of a COM interface (the
        method table IxxxVtbl of the C headers), named Ixxx_Method_args."""
        m = self.model
        count = 0
        for tag, u in sorted(m.tags.items()):
            d = m.records.get(u)
            name = m.rec_names.get(u, tag)
            if d is None or not d.is_definition() or not name.endswith("Vtbl"):
                continue
            iface = name[:-4]
            for f in d.type.get_fields():
                pc = strip(f.type.get_canonical())
                if pc.kind != TK.POINTER:
                    continue
                ft = strip(pc.get_pointee().get_canonical())
                if ft.kind != TK.FUNCTIONPROTO:
                    continue
                key = ("meth", iface, f.spelling)
                n = m.method(key, f, ft)
                count += 1
                if n.refused:
                    self.refused.append(("%s::%s" % (iface, f.spelling), n.refused))
        self.counts["COM methods"] = count

    def dep_tokens(self, n):
        """The names a T record needs first: NAME defined, *NAME declared."""
        m = self.model
        out = []
        for dep, strong in n.deps:
            d = m.resolve(dep, strong)
            dn = m.node(d)
            if dn.refused:
                raise Refused("needs %s, which is refused (%s)" % (dn.cdecl or dn.name, dn.refused))
            if dn.kind == "same":
                dn = m.node(dn.same_as)
            if dn.name is None or dn.name == n.name:
                continue
            tok = dn.name if strong else "*" + dn.name
            if tok not in out and dn.name not in out:
                out.append(tok)
        return out

    def types(self):
        """A T record for every node that defines a name. First every node
        that needs a refused one is refused too, until none is left, so that
        no record names a dep the index lacks."""
        m = self.model
        done, kept = set(), []
        changed = True
        while changed:
            changed = False
            # Working out deps makes nodes (declarations of refused
            # structures): they are taken on the next round.
            for k in [k for k in list(m.nodes) if k not in done]:
                done.add(k)
                n = m.nodes[k]
                if n.refused or n.kind == "same" or n.name is None or not n.lines:
                    continue
                if n.kind == "fwd" and not m.node(("rec", k[1])).refused:
                    continue  # the structure itself is in the index
                kept.append(n)
                changed = True
            for n in kept:
                if n.refused:
                    continue
                try:
                    n.deps_text = " ".join(self.dep_tokens(n)) or "-"
                except Refused as r:
                    n.refused = r.reason
                    self.refused.append((n.cdecl or n.name, r.reason))
                    changed = True
        for n in kept:
            if n.refused:
                continue
            lines = [l for l in n.lines if not l.startswith(";")]
            if 8 not in n.packs:
                lines = ["kxControl(1, %d)" % n.packs[0]] + lines + ["kxControl(1, 8)"]
            self.records.append(("T", n.name, n.deps_text, SEP.join(lines)))
            self.type_nodes.append(n)
        self.counts["types"] = len(self.type_nodes)

    # ----- procedures -----

    @staticmethod
    def sugar_names(t):
        """The typedef names on the way from t to its canonical type, and the
        last type reached (typedefs and elaborations removed)."""
        names = []
        for _ in range(30):
            t = strip(t)
            if t.kind != TK.TYPEDEF:
                break
            d = t.get_declaration()
            names.append(d.spelling)
            t = d.underlying_typedef_type
        return names, t

    def value_class(self, t):
        """The class of a parameter or result type (see the format)."""
        names, bare = self.sugar_names(t)
        c = strip(t.get_canonical())
        k = c.kind
        if k == TK.VOID:
            return "v"
        if "__builtin_va_list" in names:
            return "p"
        if k == TK.POINTER:
            p = strip(c.get_pointee().get_canonical())
            if p.kind in (TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
                return "c"
            if p.kind in (TK.CHAR_S, TK.CHAR_U):
                return "s"
            if p.kind in (TK.USHORT, TK.WCHAR, TK.CHAR16) and bare.kind == TK.POINTER:
                pn, pb = self.sugar_names(bare.get_pointee())
                if pb.kind == TK.WCHAR or any(n in NAMES_OF_WIDE for n in pn):
                    return "w"
            return "p"
        if k in (TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
            return "c"
        if k in (TK.INCOMPLETEARRAY, TK.CONSTANTARRAY, TK.VARIABLEARRAY):
            return "p"
        if k == TK.ENUM:
            return "u" if strip(c.get_declaration().enum_type.get_canonical()).kind in (
                TK.UINT, TK.ULONG, TK.USHORT, TK.UCHAR) else "i"
        if k in (TK.LONGLONG,):
            return "q"
        if k in (TK.ULONGLONG,):
            return "Q"
        if k == TK.FLOAT:
            return "f"
        if k == TK.DOUBLE:
            return "d"
        if k in (TK.UCHAR, TK.USHORT, TK.UINT, TK.ULONG, TK.BOOL, TK.WCHAR, TK.CHAR16, TK.CHAR32):
            return "u"
        if k == TK.RECORD:
            return "v:"
        return "i"

    def class_text(self, t, ctx):
        cls = self.value_class(t)
        if cls == "v:":
            tt = self.model.tr(t, ctx)
            return "v:" + tt.text
        return cls

    def procedures(self):
        m = self.model
        missing = 0
        for name in sorted(m.functions):
            n = m.node(("fn", name))
            if n.refused:
                continue
            where = self.dlls.get(name)
            if where is None:
                missing += 1
                self.refused.append((name, "no import library names its DLL"))
                continue
            dll, export = where
            if export != name:
                # An old or internal name of the C run time (itoa for _itoa):
                # an alias of the procedure the DLL exports, when the headers
                # declare that one too.
                if export in m.functions:
                    self.records.append(("A", name, export))
                else:
                    self.refused.append((name, "its DLL %s exports it as %s" % (dll, export)))
                continue
            try:
                params = " ".join("%s=%s" % (kxf, self.class_text(pt, (name, fname, None)))
                                  for kxf, fname, pt in n.params) or "-"
                ret = n.result
                rc = self.value_class(ret)
                if rc == "v":
                    rtext = "v:void"
                else:
                    rt = m.tr(ret, (name, "result", None))
                    rtext = ("v:" if rc == "v:" else rc + ":") + rt.text
            except Refused as r:
                self.refused.append((name, r.reason))
                continue
            conv = n.conv
            args = name + "_args" if n.params else "-"
            self.records.append(("P", name, dll, conv, rtext, args, params))
            self.procs.append((name, dll, export))
        self.counts["procedures"] = len(self.procs)
        self.counts["procedures without a DLL"] = missing

    # ----- constants -----

    def enum_constants(self):
        seen = set()
        for c in self.tu.cursor.walk_preorder():
            if c.kind != CK.ENUM_CONSTANT_DECL or c.spelling in seen:
                continue
            seen.add(c.spelling)
            et = strip(c.semantic_parent.enum_type.get_canonical()) if c.semantic_parent else None
            unsigned = et is not None and et.kind in (TK.UINT, TK.ULONG)
            v = c.enum_value
            cls = "u" if unsigned else "i"
            if unsigned:
                v &= 0xFFFFFFFF
            self.add_constant(c.spelling, cls, v, "-", c.spelling)
        self.counts["enum values"] = len(seen)

    def add_constant(self, name, cls, value, ctype, cexpr):
        self.records.append(("C", name, cls, str(value), ctype))
        self.constants.append((name, cls, value, cexpr))

    def macros(self):
        """Object-like macros of the headers, evaluated by clang: each as the
        initializer of a variable of its own type, and, for a pointer, the
        same converted to an unsigned 32-bit integer."""
        m = self.model
        taken = {r[1] for r in self.records if r[0] == "C"}
        macros, internal = [], 0
        for c in self.tu.cursor.get_children():
            if c.kind != CK.MACRO_DEFINITION:
                continue
            f = c.location.file
            if f is None or not f.name.startswith(front.MINGW_INCLUDE):
                continue
            if front.is_function_like_macro(c):
                continue
            if c.spelling.startswith("__"):
                # The implementation's own (__MINGW_GCC_VERSION): some tell
                # the compiler, which differs between clang and gcc.
                internal += 1
                continue
            macros.append(c)
        by_name = {}
        for c in macros:
            by_name[c.spelling] = c  # the last definition is the one in force
        probe = [self.text]
        names = []
        literal = set()  # macros of one integer: each must come out a constant
        for name, c in sorted(by_name.items()):
            tokens = list(c.get_tokens())[1:]
            toks = [t.spelling for t in tokens]
            if len(tokens) == 1 and tokens[0].kind == ci.TokenKind.LITERAL and \
                    re.match(r"(0[xX][0-9a-fA-F]+|[0-9]+)[uUlLiI0-9]*$", toks[0]):
                literal.add(name)
            if not toks or name in taken:
                continue
            if not balanced(toks):
                continue  # no expression; in the probe it would swallow what follows
            if len(toks) == 1 and (toks[0] in m.functions or toks[0] in m.typedefs or toks[0] in m.tags) \
                    and toks[0] != name:
                self.records.append(("A", name, toks[0]))
                continue
            if any(name + sfx in m.functions for sfx in "AW"):
                probe.append("static void *kxa_%s = (void *)&%s;" % (name, name))
                continue
            if any(name + sfx in m.typedefs or name + sfx in m.tags for sfx in "AW"):
                probe.append("typedef %s kxa_%s;" % (name, name))
                continue
            names.append(name)
            probe.append("static __typeof__((%s)) const kxv_%s = (%s);" % (name, name, name))
            probe.append("static const unsigned long kxp_%s = (unsigned long)(%s);" % (name, name))
        tu = front.parse("\n".join(probe) + "\n", defines=DEFINES, errors_ok=True)
        vars_ = {}  # one pass over the probe: its variables and, as they come, its aliases
        for c in tu.cursor.get_children():
            if c.kind == CK.VAR_DECL and c.spelling.startswith(("kxv_", "kxp_")):
                vars_[c.spelling] = c
                continue
            if not c.spelling.startswith("kxa_"):
                continue
            target = None
            if c.kind == CK.VAR_DECL:
                for r in c.walk_preorder():
                    if r.kind == CK.DECL_REF_EXPR and r.referenced is not None:
                        target = r.referenced.spelling
                        break
            elif c.kind == CK.TYPEDEF_DECL:
                t = strip(c.underlying_typedef_type)
                if t.kind in (TK.TYPEDEF, TK.RECORD):
                    target = t.get_declaration().spelling
            if target and target != c.spelling[4:]:
                self.records.append(("A", c.spelling[4:], target))
        left = 0
        for name in names:
            v = vars_.get("kxv_" + name)
            if v is None or v.type.kind == TK.INVALID:
                left += 1
                continue
            t = strip(v.type.get_canonical())
            ctype = self.cast_type(v)
            if t.kind == TK.POINTER:
                p = vars_.get("kxp_" + name)
                r = front.evaluate(p) if p is not None else None
                if r is None or r[0] == "f":
                    left += 1
                    continue
                self.add_constant(name, "p", r[1] & 0xFFFFFFFF, ctype, "(unsigned long)(%s)" % name)
                continue
            if t.kind not in (TK.INT, TK.UINT, TK.LONG, TK.ULONG, TK.SHORT, TK.USHORT, TK.CHAR_S,
                              TK.SCHAR, TK.UCHAR, TK.LONGLONG, TK.ULONGLONG, TK.BOOL):
                left += 1  # floating-point, texts, structures
                continue
            r = front.evaluate(v)
            if r is None or r[0] == "f":
                left += 1
                continue
            size = t.get_size()
            signed = t.kind in (TK.INT, TK.LONG, TK.SHORT, TK.CHAR_S, TK.SCHAR, TK.LONGLONG)
            value = r[1]
            bits = 8 * size
            value &= (1 << bits) - 1
            if signed and value >= 1 << (bits - 1):
                value -= 1 << bits
            cls = ("q" if signed else "Q") if size == 8 else ("i" if signed else "u")
            self.add_constant(name, cls, value, ctype, name)
        # A handful at most (one the headers undefine again); more would mean
        # a macro that swallowed the probe's declarations after it.
        self.counts["macros of one integer left out"] = len(literal - {c[0] for c in self.constants})
        self.counts["constants"] = len(self.constants)
        self.counts["macros left out"] = left + internal

    def cast_type(self, var):
        """The extender's name of the type a macro casts its value to, or -."""
        for c in var.walk_preorder():
            if c.kind == CK.CSTYLE_CAST_EXPR:
                t = strip(c.type)
                if t.kind == TK.TYPEDEF:
                    name = t.get_declaration().spelling
                    if name in BUILTINS:
                        return name
                    n = self.model.node(("td", name))
                    if not n.refused:
                        return (self.model.node(n.same_as).name if n.kind == "same" else n.name) or "-"
                return "-"
            if c.kind not in (CK.VAR_DECL, CK.PAREN_EXPR, CK.UNEXPOSED_EXPR):
                return "-"
        return "-"

    def names(self):
        """N records: each C name the extender knows under another name."""
        have = {r[1] for r in self.records}
        for long, short in sorted(self.model.shortened.items()):
            if short in have:
                self.records.append(("N", long, short))

    # ----- writing -----

    def text_of(self):
        lines = [MAGIC,
                 "; The library index of the extender: generated by tools/kxgen (kxgen.py --index) with",
                 "; %s for %s from the mingw-w64 headers and import libraries; do not edit." % (
                     front.clang_version(), front.TARGET),
                 "; Headers: " + " ".join(self.headers) + " (with UNICODE defined)",
                 "; Counts: " + ", ".join("%s %d" % kv for kv in sorted(self.counts.items()))]
        for r in self.records:
            lines.append("\t".join(_one_line(x) for x in r))
        return "\n".join(lines) + "\n"

    def write(self, path):
        text = self.text_of()
        tmp = path + ".tmp"
        with open(tmp, "w", newline="\n") as f:
            f.write(text)
        os.replace(tmp, path)
        return len(text.encode())

    def report(self):
        lines = ["%s: %d" % kv for kv in sorted(self.counts.items())]
        lines.append("refused: %d" % len(self.refused))
        lines += ["  refused %s: %s" % r for r in sorted(self.refused)]
        return "\n".join(lines) + "\n"
