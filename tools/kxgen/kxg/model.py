"""From clang's declarations to the extender's: types, structures, procedures.

A Model translates the declarations of one translation unit on demand. Each
declaration becomes a Node: the kx calls that build it, the names it needs
first, and the layout facts the proof checks. A declaration the extender
cannot express is refused with a reason; the rest still translates.

Layouts come from clang: every field's offset, every size and alignment is
asked of clang's layout queries. The packing setting of a structure is read
from clang's alignment of it, and the layout the extender will compute from
the emitted calls is then compared with clang's, field by field: a structure
whose layout the extender cannot reproduce is refused rather than emitted
wrong.
"""
import zlib

from . import front, limits

ci = front.ci
TK = ci.TypeKind
CK = ci.CursorKind

NAME_MAX = limits.NAME_MAX  # the extender's longest identifier
MAX_NESTING = limits.NESTING_MAX  # nested unnamed levels the extender allows

# The 40 built-in types: name -> (kind, size). Kinds: s signed, u unsigned,
# f floating point, c character, p pointer.
BUILTINS = {
    "char": ("c", 1), "__int8": ("s", 1), "short": ("s", 2), "__int16": ("s", 2),
    "int": ("s", 4), "__int32": ("s", 4), "long": ("s", 4), "__uint8": ("u", 1),
    "__uint16": ("u", 2), "__uint32": ("u", 4), "float": ("f", 4), "double": ("f", 8),
    "CHAR": ("c", 1), "SHORT": ("s", 2), "INT": ("s", 4), "BOOL": ("s", 4), "LONG": ("s", 4),
    "BYTE": ("u", 1), "USHORT": ("u", 2), "WORD": ("u", 2), "UINT": ("u", 4), "ULONG": ("u", 4),
    "DWORD": ("u", 4), "FLOAT": ("f", 4), "DOUBLE": ("f", 8),
}
for _n in ("LPSTR", "LPCHAR", "LPSHORT", "LPINT", "LPBOOL", "LPLONG", "LPBYTE", "LPUSHORT",
           "LPWORD", "LPUINT", "LPULONG", "LPDWORD", "LPFLOAT", "LPDOUBLE", "FARPROC"):
    BUILTINS[_n] = ("p", 4)
assert len(BUILTINS) == limits.BUILTIN_TYPES

# A built-in pointer type for a pointer to a built-in type, used where a
# pointer must be named (an array of pointers, a pointer to a pointer).
POINTER_OF = {
    "char": "LPSTR", "CHAR": "LPSTR", "short": "LPSHORT", "SHORT": "LPSHORT", "int": "LPINT",
    "INT": "LPINT", "BOOL": "LPBOOL", "long": "LPLONG", "LONG": "LPLONG", "__uint8": "LPBYTE",
    "BYTE": "LPBYTE", "__uint16": "LPWORD", "WORD": "LPWORD", "USHORT": "LPUSHORT",
    "UINT": "LPUINT", "__uint32": "LPDWORD", "DWORD": "LPDWORD", "ULONG": "LPULONG",
    "float": "LPFLOAT", "FLOAT": "LPFLOAT", "double": "LPDOUBLE", "DOUBLE": "LPDOUBLE",
}

# C's arithmetic types: clang kind -> (kx name, shape kind).
FUNDAMENTAL = {
    TK.CHAR_S: ("char", "c"), TK.CHAR_U: ("char", "c"), TK.SCHAR: ("__int8", "s"),
    TK.UCHAR: ("__uint8", "u"), TK.BOOL: ("__uint8", "u"), TK.SHORT: ("short", "s"),
    TK.USHORT: ("__uint16", "u"), TK.CHAR16: ("__uint16", "u"), TK.WCHAR: ("__uint16", "u"),
    TK.INT: ("int", "s"), TK.UINT: ("__uint32", "u"), TK.CHAR32: ("__uint32", "u"),
    TK.LONG: ("long", "s"), TK.ULONG: ("__uint32", "u"), TK.FLOAT: ("float", "f"),
    TK.DOUBLE: ("double", "f"), TK.LONGLONG: ("KX_INT64", "s"), TK.ULONGLONG: ("KX_UINT64", "u"),
}
INT64_NAMES = {True: "KX_INT64", False: "KX_UINT64"}

# CXCallingConv values.
CC_C, CC_STDCALL = 1, 2
CC_NAMES = {0: "default", 1: "__cdecl", 2: "__stdcall", 3: "__fastcall", 4: "__thiscall",
            5: "pascal", 8: "regcall", 12: "__vectorcall"}

SYNTH_POINTER = "KXP_"  # KXP_T is a pointer to T, where a pointer needs a name
SYNTH_ARRAY = "KXA"     # KXAn_T is an array of n T, where an array needs a name


def shorten(name):
    """The name itself when it fits the extender's 31 characters, else its
    first 24 characters, '_' and six hexadecimal digits of its CRC-32."""
    if len(name) <= NAME_MAX:
        return name
    return "%s_%06x" % (name[:24], zlib.crc32(name.encode()) & 0xFFFFFF)


class Refused(Exception):
    """A declaration the extender cannot express, and why."""

    def __init__(self, reason):
        Exception.__init__(self, reason)
        self.reason = reason


class TypeText:
    """A C type as the extender writes it: a type text and what it needs."""

    def __init__(self, text, size, align, shape, deps=(), is_name=True):
        self.text = text          # the type text: NAME, NAME* or NAME[n]
        self.size = size          # size in the extender (equal to clang's)
        self.align = align        # alignment in the extender
        self.shape = shape        # s u f c p r(ecord) a(rray), for built-in checks
        self.deps = list(deps)    # [(key, strong)]: names that must exist first
        self.is_name = is_name    # a plain name, usable before * or [n]


class Leaf:
    """One field of the extender's structure, with what the proof checks."""

    def __init__(self, name, tt, offset, cname, bits=None):
        self.name = name        # the field's name in the extender
        self.tt = tt            # its TypeText
        self.offset = offset    # byte offset in the named structure (clang's)
        self.cname = cname      # C member name (None for a bitfield group)
        self.bits = bits        # for a bitfield group: [(cname, bit, width)]
        self.pack = None        # its own packing, where the structure's is set field by field


class Level:
    """A structure or union level: the named one or a nested unnamed one."""

    def __init__(self, is_union):
        self.is_union = is_union
        self.items = []  # Leaf or Level


class Node:
    """One declaration to emit."""

    def __init__(self, key, name, kind):
        self.key = key
        self.name = name            # the kx name it defines (None: defines nothing)
        self.kind = kind            # typedef record fwd proc cb int64 same
        self.deps = []              # [(key, strong)]
        self.lines = []             # the script lines (comments and kx calls)
        self.idents = 0             # identifier entries it takes
        self.packs = [8, 4, 2, 1]   # packing settings it is right under
        self.refused = None         # the reason, when refused
        self.size = 0
        self.align = 1
        self.is_union = False
        self.leaves = []            # records: every field, for the proof
        self.csize = None           # records: C expression of the size
        self.cbase = None           # records: C type for offsetof
        self.cpath = ""             # records: member path inside cbase
        self.cdecl = ""             # the C declaration, for messages
        self.error = False          # refused for a name clash (an error)
        self.ctype = None           # records: a C type name of it, for the proof
        self.same_as = None         # kind "same": the key it is another name of
        self.after = []             # keys emitted right after it (a structure's typedefs)


def deeper(ctx):
    """The naming context of what an array or pointer of ctx holds."""
    if not ctx:
        return ctx
    return (ctx[0], ctx[1], ctx[2] + "[0]" if ctx[2] else None)


def owner(key):
    """Keys that name one declaration: a structure and its declaration."""
    return ("rec", key[1]) if key[0] in ("rec", "fwd") else key


def strip(t):
    """The type without an elaborated keyword (struct X -> X's type)."""
    while t.kind == TK.ELABORATED:
        t = t.get_named_type()
    return t


def usr_of(cursor):
    return cursor.canonical.get_usr() or "%s:%d:%d" % (
        cursor.location.file.name if cursor.location.file else "", cursor.location.line,
        cursor.location.column)


def parameters_of(cursor):
    """The parameter declarations under a cursor (a typedef or a field of a
    procedure type), which name the parameters."""
    return [c for c in cursor.get_children() if c.kind == CK.PARM_DECL]


def named_params(parms, ft):
    """(name, type) of each parameter of the procedure type ft: the names of
    parms when they match its parameters one for one, else none (arg1, ...)."""
    types = list(ft.argument_types())
    if len(parms) == len(types):
        return [(c.spelling, c.type) for c in parms]
    return [("", t) for t in types]


class Model:
    """The translation of one translation unit's declarations."""

    def __init__(self, tu, reserved=()):
        self.tu = tu
        self.typedefs = {}       # name -> TYPEDEF_DECL
        self.functions = {}      # name -> FUNCTION_DECL
        self.tags = {}           # struct/union tag -> USR
        self.records = {}        # USR -> defining cursor (or a declaration)
        self.rec_names = {}      # USR -> kx name of the record
        self.nodes = {}          # key -> Node
        self.names = {}          # kx name -> key, over everything built
        self.reserved = set(reserved)  # names defined elsewhere (another file)
        self.shortened = {}      # long name -> short name
        self.building = set()    # keys under construction (cycle guard)
        self.rec_cexpr = {}      # USR of an unnamed record -> C expression of one
        self._index()

    # ----- the translation unit -----

    def _index(self):
        for c in self.tu.cursor.walk_preorder():
            k = c.kind
            if k == CK.TYPEDEF_DECL:
                self.typedefs.setdefault(c.spelling, c)
            elif k == CK.FUNCTION_DECL:
                self.functions.setdefault(c.spelling, c)
            elif k in (CK.STRUCT_DECL, CK.UNION_DECL):
                u = usr_of(c)
                if c.is_definition() or u not in self.records:
                    if c.is_definition() or not c.get_definition():
                        self.records[u] = c.get_definition() or c
                if c.spelling and not front.is_anonymous_member(c):
                    self.tags.setdefault(c.spelling, u)
                    self.rec_names.setdefault(u, c.spelling)
        # An unnamed structure that a typedef names gets the typedef's name;
        # the typedefs that name a structure itself come with it.
        self.aliases = {}  # USR -> typedef names of the structure itself
        for name, td in self.typedefs.items():
            t = strip(td.underlying_typedef_type)
            if t.kind == TK.RECORD:
                d = t.get_declaration()
                u = usr_of(d)
                if not d.spelling:
                    self.rec_names.setdefault(u, name)
                if self.rec_names.get(u) != name and name not in BUILTINS:
                    self.aliases.setdefault(u, []).append(name)

    def is_main_file(self, cursor, path):
        f = cursor.location.file
        return f is not None and f.name == path

    # ----- names -----

    def kxname(self, name):
        """The extender's name for a C name: shortened when long; a name the
        extender does not accept (not ASCII, a '$') is refused."""
        if not limits.legal_name(name):
            raise Refused("its name %s is not one the extender accepts (ASCII letters, digits and _)"
                          % name)
        short = shorten(name)
        if short != name:
            self.shortened[name] = short
        return short

    def claim(self, node):
        """Registers the node's name; a name that another declaration has is
        an error (never a silent rename)."""
        n = node.name
        if n is None:
            return
        if n in BUILTINS:
            node.refused = "its name %s is a built-in type of the extender" % n
            node.error = True
            return
        other = self.names.get(n)
        if other is not None and owner(other) != owner(node.key):
            node.refused = "name clash: %s is already %s" % (n, self.describe(other))
            node.error = True
            return
        self.names[n] = node.key

    def describe(self, key):
        n = self.nodes.get(key)
        if n is not None and n.cdecl:
            return "the name of " + n.cdecl
        return "taken by " + "/".join(str(k) for k in key)

    def record_name(self, usr, ctx=None):
        n = self.rec_names.get(usr)
        if n is None:
            if not ctx:
                raise Refused("an unnamed structure or union with nothing to name it after")
            n = "%s_%s" % ctx[:2]
            self.rec_names[usr] = n
            self.rec_cexpr[usr] = ctx[2]
        return n

    # ----- nodes -----

    def node(self, key):
        n = self.nodes.get(key)
        if n is not None:
            return n
        if key in self.building:
            raise Refused("it contains itself")
        self.building.add(key)
        try:
            kind = key[0]
            if kind == "td":
                n = self._typedef(key)
            elif kind == "rec":
                n = self._record(key)
            elif kind == "fwd":
                n = self._forward(key)
            elif kind == "fn":
                n = self._procedure(key)
            elif kind == "cb":
                n = self._callback(key)
            elif kind == "i64":
                n = self._int64(key)
            elif kind in ("ptr", "arr"):
                raise KeyError(key)  # made by name_of
            else:
                raise KeyError(key)
        finally:
            self.building.discard(key)
        self.nodes[key] = n
        if kind == "rec" and not n.refused:
            for alias in self.aliases.get(key[1], []):
                akey = ("td", alias)
                if akey in self.building:  # the typedef that asked for it
                    n.after.append(akey)
                elif not self.node(akey).refused:
                    n.after.append(akey)
        return n

    def need(self, key, what):
        """The node of key, or Refused naming what needed it."""
        n = self.node(key)
        if n.refused:
            raise Refused("needs %s, which is refused (%s)" % (what, n.refused))
        return n

    def _new(self, key, name, kind, cdecl=""):
        n = Node(key, name, kind)
        n.cdecl = cdecl
        return n

    def _new_named(self, key, name, kind, cdecl):
        """A node named after a C name, or refused when the extender cannot take the name."""
        n = self._new(key, None, kind, cdecl)
        try:
            n.name = self.kxname(name)
        except Refused as r:
            n.refused = r.reason
        return n

    def _finish(self, n, build):
        """Runs build(n); a Refused becomes the node's reason. Claims the name."""
        self.claim(n)
        if n.refused:
            return n
        try:
            build(n)
        except Refused as r:
            n.refused = r.reason
            n.lines = []
        return n

    def _int64(self, key):
        signed = key[1]
        name = INT64_NAMES[signed]
        n = self._new(key, name, "int64", "the 64-bit %s integer" % ("signed" if signed else "unsigned"))

        def build(n):
            n.size, n.align, n.is_union = 8, 8, True
            n.packs = [8]  # its double is aligned to 8
            n.lines = [
                "; %s: a 64-bit %s integer (%s), 8 bytes aligned to 8; read it as .lo and .hi"
                % (name, "signed" if signed else "unsigned",
                   "long long, __int64" if signed else "unsigned long long, unsigned __int64"),
                "; (its low and high DWORDs, lo first) or .d (the same 8 bytes as a double)",
                'kxUnionDef("%s")' % name,
                'kxFieldDef("double", "d")',
                "kxStructBegin()",
                'kxFieldDef("DWORD", "lo")',
                'kxFieldDef("DWORD", "hi")',
                "kxStructEnd()",
                "kxUnionEnd()",
            ]
            n.idents = 4
        return self._finish(n, build)

    # ----- types -----

    def tr(self, t, ctx=None):
        """The TypeText of a C type; ctx (owner, field) names unnamed records."""
        k = t.kind
        if k == TK.ELABORATED:
            return self.tr(t.get_named_type(), ctx)
        if k == TK.TYPEDEF:
            return self.tr_typedef(t, ctx)
        if k in FUNDAMENTAL:
            name, shape = FUNDAMENTAL[k]
            if k in (TK.LONGLONG, TK.ULONGLONG):
                key = ("i64", k == TK.LONGLONG)
                self.need(key, name)
                return TypeText(name, 8, 8, "r", [(key, True)])
            size = t.get_size()
            return TypeText(name, size, size, shape)
        if k == TK.POINTER:
            return self.tr_pointer(t, ctx)
        if k == TK.CONSTANTARRAY:
            count = t.element_count
            if count < 1:
                raise Refused("an array of %d elements has no form in the extender" % count)
            elem = self.name_of(t.element_type, deeper(ctx))
            if elem.size * count > limits.OBJECT_MAX:
                raise Refused("an array of %d bytes; the extender's largest is %d" % (
                    elem.size * count, limits.OBJECT_MAX))
            return TypeText("%s[%d]" % (elem.text, count), elem.size * count, elem.align, "a",
                            elem.deps, is_name=False)
        if k == TK.INCOMPLETEARRAY:
            raise Refused("an array without a size (a flexible array member) has no form in the extender")
        if k == TK.RECORD:
            d = t.get_declaration()
            u = usr_of(d)
            name = self.record_name(u, ctx)
            key = ("rec", u)
            n = self.need(key, name)
            return TypeText(n.name, n.size, n.align, "r", [(key, True)])
        if k == TK.ENUM:
            under = self.tr(t.get_declaration().enum_type, ctx)
            if under.size == 4:
                return TypeText("int", 4, 4, "s")  # an enum is an int
            return under
        if k in (TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
            raise Refused("a procedure is no data type (only a pointer to one is)")
        if k == TK.VOID:
            raise Refused("void is no data type")
        raise Refused("the type %s (%s) has no form in the extender" % (t.spelling, k.spelling))

    def tr_typedef(self, t, ctx):
        d = t.get_declaration()
        name = d.spelling
        if name == "__builtin_va_list":  # a pointer to the arguments on this target
            return TypeText("BYTE*", 4, 4, "p", is_name=False)
        if name in BUILTINS:
            kind, size = BUILTINS[name]
            if self.shape(t) != (kind, size):
                raise Refused("the headers' %s is not the extender's built-in %s" % (name, name))
            return TypeText(name, size, size if kind != "p" else 4, kind)
        key = ("td", name)
        n = self.need(key, name)
        if n.kind == "same":
            rn = self.nodes[n.same_as]
            return TypeText(rn.name, rn.size, rn.align, "r", [(n.same_as, True)])
        return TypeText(n.name, n.size, n.align, n.shape, [(key, True)])

    def shape(self, t):
        c = strip(t.get_canonical())
        if c.kind in FUNDAMENTAL:
            return (FUNDAMENTAL[c.kind][1], c.get_size())
        if c.kind == TK.ENUM:
            return self.shape(c.get_declaration().enum_type)
        if c.kind == TK.POINTER:
            return ("p", 4)
        return ("other", c.get_size())

    def tr_pointer(self, t, ctx):
        p = t.get_pointee()
        pc = strip(p.get_canonical())
        if pc.kind in (TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
            return TypeText("FARPROC", 4, 4, "p")
        if pc.kind == TK.VOID:
            return TypeText("BYTE*", 4, 4, "p", is_name=False)
        if pc.kind == TK.RECORD:
            d = pc.get_declaration()
            u = usr_of(d)
            name = self.record_name(u, deeper(ctx))
            key = self.pointee_key(u, name)
            return TypeText(self.kxname(name) + "*", 4, 4, "p", [(key, False)], is_name=False)
        base = self.name_of(p, deeper(ctx))
        return TypeText(base.text + "*", 4, 4, "p", base.deps, is_name=False)

    def pointee_key(self, usr, name):
        """A pointer needs its structure declared. The structure is not built
        here (pointers may lead anywhere, in cycles too): resolve() decides
        later between its definition and a declaration without fields."""
        return ("rec", usr)

    def resolve(self, key, strong):
        """The node that satisfies a dependency: for a pointer to a structure
        the extender cannot define, its declaration without fields."""
        if strong or key[0] != "rec":
            return key
        n = self.node(key)
        if n.refused:
            return ("fwd", key[1])
        return key

    def name_of(self, t, ctx=None):
        """A TypeText that is a plain name: a pointer or array type that the
        extender cannot write in one type text gets a name of its own."""
        tt = self.tr(t, ctx)
        if tt.is_name:
            return tt
        if tt.text.endswith("*"):
            base = tt.text[:-1]
            if base in POINTER_OF:
                return TypeText(POINTER_OF[base], 4, 4, "p")
            return self.synthetic(("ptr", base), SYNTH_POINTER + base, tt)
        base, count = tt.text[:-1].rsplit("[", 1)
        return self.synthetic(("arr", base, int(count)), "%s%s_%s" % (SYNTH_ARRAY, count, base), tt)

    def synthetic(self, key, longname, tt):
        n = self.nodes.get(key)
        if n is None:
            n = self._new(key, self.kxname(longname), "typedef", "the type text %s" % tt.text)

            def build(n):
                n.size, n.align, n.shape = tt.size, tt.align, tt.shape
                n.deps = list(tt.deps)
                what = "a pointer" if key[0] == "ptr" else "an array"
                n.lines = ["; %s: %s, %s type that one type text cannot write" % (n.name, tt.text, what),
                           'kxTypeDef("%s", "%s")' % (tt.text, n.name)]
                n.idents = 1
            self._finish(n, build)
            self.nodes[key] = n
        if n.refused:
            raise Refused(n.refused)
        return TypeText(n.name, n.size, n.align, n.shape, [(key, True)])

    # ----- typedefs -----

    def _typedef(self, key):
        name = key[1]
        td = self.typedefs.get(name)
        if td is None:
            n = self._new(key, None, "typedef")
            n.refused = "no typedef %s in the headers" % name
            return n
        u = td.underlying_typedef_type
        su = strip(u)
        if su.kind == TK.RECORD:
            ru = usr_of(su.get_declaration())
            if self.rec_names.get(ru) == name:
                n = self._new(key, None, "same", "typedef " + name)
                n.same_as = ("rec", ru)
                rec = self.node(n.same_as)
                if rec.refused:
                    n.refused = rec.refused
                n.size, n.align = rec.size, rec.align
                return n
        n = self._new_named(key, name, "typedef", "typedef " + name)
        if n.refused:
            return n

        def build(n):
            tt = self.tr(u, (name, "t", None))
            n.size, n.align, n.shape = tt.size, tt.align, tt.shape
            n.deps = list(tt.deps)
            pc = strip(u.get_canonical())
            comment = "; typedef %s %s" % (u.spelling, name)
            if pc.kind == TK.POINTER and strip(pc.get_pointee().get_canonical()).kind in (
                    TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
                comment = "; typedef %s %s: a pointer to a procedure" % (u.spelling, name)
            n.lines = [comment, 'kxTypeDef("%s", "%s")' % (tt.text, n.name)]
            n.idents = 1
        return self._finish(n, build)

    # ----- structures and unions -----

    def _forward(self, key):
        u = key[1]
        d = self.records.get(u)
        name = self.rec_names.get(u)
        n = self._new(key, name, "fwd", "a declaration of %s" % name)
        if name is None:
            n.refused = "an unnamed structure cannot be declared"
            return n
        try:
            n.name = self.kxname(name)
        except Refused as r:
            n.name, n.refused = None, r.reason
            return n
        is_union = d is not None and d.kind == CK.UNION_DECL

        def build(n):
            n.is_union = is_union
            word = "Union" if is_union else "Struct"
            why = "its definition is refused" if d is not None and d.is_definition() else \
                "the headers do not define it"
            n.lines = ["; %s %s: declared without fields (%s), so pointers to it exist"
                       % ("union" if is_union else "struct", name, why),
                       'kx%sDef("%s")' % (word, n.name), "kx%sEnd()" % word]
            n.idents = 1
        return self._finish(n, build)

    def _record(self, key):
        u = key[1]
        d = self.records.get(u)
        name = self.rec_names.get(u)
        n = self._new(key, None, "record",
                      "%s %s" % ("union" if d is not None and d.kind == CK.UNION_DECL else "struct",
                                 name))
        if name is None:
            n.refused = "an unnamed structure or union with nothing to name it after"
            return n
        try:
            n.name = self.kxname(name)
        except Refused as r:
            n.refused = r.reason
            return n
        if d is None or not d.is_definition():
            self.claim(n)
            n.refused = "the headers only declare it (no fields known)"
            return n

        def build(n):
            self.build_record(n, d, name)
        return self._finish(n, build)

    def build_record(self, n, d, cname):
        t = d.type
        word = "union" if d.kind == CK.UNION_DECL else "struct"
        if d.spelling == cname:
            n.ctype = "%s %s" % (word, cname)
        elif not d.spelling and self.rec_cexpr.get(n.key[1], 0) == 0:
            n.ctype = cname  # the typedef that names it
        elif self.rec_cexpr.get(n.key[1]):
            n.ctype = "__typeof__(%s)" % self.rec_cexpr[n.key[1]]
        size, align = t.get_size(), t.get_align()
        n.is_union = d.kind == CK.UNION_DECL
        if size <= 0:
            raise Refused("it has no size (%d)" % size)
        if size > limits.OBJECT_MAX:
            raise Refused("it is %d bytes; the extender's largest structure is %d" % (size, limits.OBJECT_MAX))
        if align not in (1, 2, 4, 8):
            raise Refused("it is aligned to %d bytes; the extender aligns to 8 at most" % align)
        direct = sum(1 for _ in t.get_fields())
        if direct + 1 > limits.SCRIPT_IDENTS_MAX:  # before clang's offsets, slow for so many
            raise Refused("its %d fields need more identifiers than the %d the extender's largest table "
                          "holds besides its %d built-in types" % (direct, limits.SCRIPT_IDENTS_MAX,
                                                                   limits.BUILTIN_TYPES))
        top = Level(n.is_union)
        counter = [0]
        self.fields(t, top, n.name, 0, 1, counter, n)
        leaves = []
        self.collect(top, leaves)
        if not leaves:
            raise Refused("it has no fields")
        seen = {}
        for lf in leaves:
            if lf.name in seen:
                raise Refused("two fields are named %s" % lf.name)
            seen[lf.name] = lf
        # The packing: what clang's alignment of the structure says, checked
        # against the extender's layout of the fields; then any other that fits.
        natural = max(lf.tt.align for lf in leaves)
        first = align if align < natural else 8
        order = [first] + [p for p in (8, 4, 2, 1) if p != first]
        fits, problem = [], None
        for p in order:
            why = self.check_layout(top, leaves, p, size, align)
            if why is None:
                fits.append(p)
            elif problem is None:
                problem = why
        if not fits and self.field_packing(top, leaves, size, align):
            fits = [8]  # the packing is set field by field, and 8 again at the end
        if not fits:
            raise Refused("the extender cannot lay it out as C does: %s" % problem)
        n.packs = fits
        n.size, n.align, n.leaves = size, align, leaves
        deps = []
        for lf in leaves:
            for dep in lf.tt.deps:
                if dep not in deps and dep != n.key:
                    deps.append(dep)
        n.deps = deps
        n.idents = 1 + len(leaves)
        if n.idents > limits.SCRIPT_IDENTS_MAX:
            raise Refused("its %d fields need %d identifiers; the extender's largest table holds %d "
                          "besides its %d built-in types" % (len(leaves), n.idents, limits.SCRIPT_IDENTS_MAX,
                                                            limits.BUILTIN_TYPES))
        word = "Union" if n.is_union else "Struct"
        head = "; %s %s: %d bytes, aligned to %d" % (word.lower(), cname, size, align)
        if n.name != cname:
            head += " (named %s here)" % n.name
        n.lines = [head, 'kx%sDef("%s")' % (word, n.name)]
        self.emit_level(top, n.lines, outer=True)
        if any(lf.pack for lf in leaves):
            n.lines.append("kxControl(1, 8)")
        n.lines.append("kx%sEnd()" % word)

    def fields(self, t, level, owner, base_bits, depth, counter, n):
        """Fills level with the fields of record type t (clang's order)."""
        unit = None
        for f in t.get_fields():
            off = base_bits + f.get_field_offsetof()
            if f.is_bitfield():
                width = f.get_bitfield_width()
                if width == 0:
                    unit = None
                    continue
                fsize = f.type.get_canonical().get_size()
                if unit is not None and unit.tt.size == fsize and \
                        unit.offset * 8 <= off and off + width <= (unit.offset + fsize) * 8:
                    unit.bits.append((f.spelling, off - unit.offset * 8, width,
                                      f.type.is_const_qualified()))
                    continue
                if off % 8:
                    raise Refused("the bitfield %s does not start a storage unit" % (f.spelling or "(unnamed)"))
                tt = self.tr(f.type, (owner, f.spelling, None))
                wide = strip(f.type.get_canonical()).kind in (TK.LONGLONG, TK.ULONGLONG)
                if (tt.shape not in ("s", "u", "c") and not wide) or tt.size != fsize:
                    raise Refused("the bitfield %s has a type of no integer form" % f.spelling)
                unit = Leaf("bits%d" % counter[0], tt, off // 8, None,
                            [(f.spelling, 0, width, f.type.is_const_qualified())])
                counter[0] += 1
                level.items.append(unit)
                continue
            unit = None
            ft = strip(f.type)
            if not f.spelling and ft.get_canonical().kind == TK.RECORD:
                rd = strip(ft.get_canonical()).get_declaration()
                if depth > MAX_NESTING:
                    raise Refused("its unnamed members nest deeper than the extender's %d levels" % MAX_NESTING)
                sub = Level(rd.kind == CK.UNION_DECL)
                self.fields(strip(ft.get_canonical()), sub, owner, off, depth + 1, counter, n)
                level.items.append(sub)
                continue
            if off % 8:
                raise Refused("the field %s does not start on a byte" % f.spelling)
            try:
                tt = self.tr(f.type, (owner, f.spelling, "((%s*)0)->%s" % (n.ctype, f.spelling)
                                      if n.ctype else None))
                kxf = self.kxname(f.spelling)
            except Refused as r:
                raise Refused("field %s: %s" % (f.spelling, r.reason))
            level.items.append(Leaf(kxf, tt, off // 8, f.spelling))

    def collect(self, level, out):
        for it in level.items:
            if isinstance(it, Level):
                self.collect(it, out)
            else:
                out.append(it)

    def field_packing(self, top, leaves, size, align):
        """A packing for each field where no one packing fits (a field's own
        packed or aligned attribute): the largest, up to the structure's
        alignment, that puts the field where clang does. Only for a level
        without nested ones; sets each leaf's pack. True when it fits."""
        if any(isinstance(it, Level) for it in top.items):
            return False
        off = 0
        for lf in leaves:
            for p in (8, 4, 2, 1):
                if p > align and p != 1:
                    continue
                a = max(1, min(lf.tt.align, p))
                if -(-off // a) * a == lf.offset:
                    lf.pack = p
                    break
            else:
                return False
            if not top.is_union:
                off = lf.offset + lf.tt.size
        if self.check_layout(top, leaves, {lf: lf.pack for lf in leaves}, size, align) is None:
            return True
        for lf in leaves:
            lf.pack = None
        return False

    def check_layout(self, top, leaves, pack, size, align):
        """Lays the fields out as the extender will (kxFieldDef, kxStructBegin
        ... under the packing) and says where that differs from clang's."""
        got = {}

        def lay(level):
            off, al, sz = 0, 1, 0
            placed = []
            for it in level.items:
                if isinstance(it, Level):
                    isz, ial, inner = lay(it)
                    start = -(-off // ial) * ial
                    for lf, o in inner:
                        placed.append((lf, o + start))
                    sz = max(sz, start + isz)
                    if not level.is_union:
                        off = sz
                    al = max(al, ial)
                    continue
                a = max(1, min(it.tt.align, pack[it] if isinstance(pack, dict) else pack))
                o = -(-off // a) * a
                end = o + it.tt.size
                placed.append((it, o))
                al = max(al, a)
                sz = max(sz, end)
                if not level.is_union:
                    off = end
            sz = -(-sz // al) * al
            return sz, al, placed

        sz, al, placed = lay(top)
        how = "under packing %d" % pack if not isinstance(pack, dict) else "packed field by field"
        for lf, o in placed:
            if o != lf.offset:
                return "%s the field %s would lie at offset %d, not %d" % (
                    how, lf.cname or lf.name, o, lf.offset)
        if sz != size:
            return "%s its size would be %d, not %d" % (how, sz, size)
        if al != align:
            return "%s its alignment would be %d, not %d" % (how, al, align)
        return None

    def emit_level(self, level, lines, outer=False):
        if outer:
            self.emitting_pack = 8
        for it in level.items:
            if isinstance(it, Level):
                word = "Union" if it.is_union else "Struct"
                lines.append("kx%sBegin()" % word)
                self.emit_level(it, lines)
                lines.append("kx%sEnd()" % word)
            else:
                if it.pack is not None and it.pack != self.emitting_pack:
                    lines.append("; packing %d for the field %s (its own attribute in C)"
                                 % (it.pack, it.cname or it.name))
                    lines.append("kxControl(1, %d)" % it.pack)
                    self.emitting_pack = it.pack
                if it.bits is not None:
                    desc = ", ".join("%s (bit %d%s)" % (b[0] or "unnamed", b[1],
                                                         "" if b[2] == 1 else ", %d bits" % b[2])
                                     for b in it.bits)
                    lines.append("; %s holds the bitfields %s" % (it.name, desc))
                elif it.cname != it.name:
                    lines.append("; %s is the field %s" % (it.name, it.cname))
                lines.append('kxFieldDef("%s", "%s")' % (it.tt.text, it.name))

    # ----- procedures -----

    def _procedure(self, key):
        name = key[1]
        fn = self.functions.get(name)
        n = self._new_named(key, name + "_args", "proc", "the procedure " + name)
        if n.refused:
            return n
        if fn is None:
            n.name = None
            n.refused = "no procedure %s in the headers" % name
            return n

        def build(n):
            ft = fn.type
            params = [(a.spelling, a.type) for a in fn.get_arguments()]
            self.build_args(n, name, ft, params, callback=False)
        return self._finish(n, build)

    def _callback(self, key):
        name = key[1]
        td = self.typedefs.get(name)
        n = self._new_named(key, name + "_args", "cb", "the callback type " + name)
        if n.refused:
            return n

        def build(n):
            if td is None:
                raise Refused("no typedef %s in the headers" % name)
            pc = strip(td.underlying_typedef_type.get_canonical())
            if pc.kind == TK.FUNCTIONPROTO:  # a typedef of the procedure type itself (TIMECALLBACK)
                ft = pc
            elif pc.kind != TK.POINTER:
                raise Refused("%s is no pointer to a procedure" % name)
            else:
                ft = strip(pc.get_pointee().get_canonical())
            if ft.kind != TK.FUNCTIONPROTO:
                raise Refused("%s is no pointer to a procedure with parameters" % name)
            parms = parameters_of(td)
            if not parms:
                # A pointer to a typedef of the procedure type (LPTIMECALLBACK):
                # the parameters are named there.
                for ref in td.get_children():
                    inner = ref.referenced if ref.kind == CK.TYPE_REF else None
                    if inner is not None and inner.kind == CK.TYPEDEF_DECL:
                        parms = parameters_of(inner)
                        break
            self.build_args(n, name, ft, named_params(parms, ft), callback=True)
        return self._finish(n, build)

    def tr_parameter(self, t, ctx):
        """A parameter's type: an array or a procedure as a parameter is a
        pointer, as in C."""
        c = strip(t.get_canonical())
        if c.kind in (TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO):
            return TypeText("FARPROC", 4, 4, "p")
        if c.kind in (TK.INCOMPLETEARRAY, TK.CONSTANTARRAY, TK.VARIABLEARRAY):
            elem = self.name_of(c.element_type, deeper(ctx))
            return TypeText(elem.text + "*", 4, 4, "p", elem.deps, is_name=False)
        return self.tr(t, ctx)

    def method(self, key, field, ft):
        """The parameter structure of a COM method: a field of an interface's
        method table that points to a procedure (its This first)."""
        n = self.nodes.get(key)
        if n is not None:
            return n
        iface, meth = key[1], key[2]
        n = self._new_named(key, "%s_%s_args" % (iface, meth), "meth", "the method %s::%s" % (iface, meth))
        if n.refused:
            self.nodes[key] = n
            return n

        def build(n):
            self.build_args(n, "%s_%s" % (iface, meth), ft, named_params(parameters_of(field), ft),
                            callback=True)
        self._finish(n, build)
        self.nodes[key] = n
        return n

    def build_args(self, n, name, ft, params, callback):
        cc = front.calling_conv(ft)
        variadic = ft.kind == TK.FUNCTIONPROTO and ft.is_function_variadic()
        if cc == CC_STDCALL and not variadic:
            command = "kxDllCall"
        elif cc == CC_C or variadic:
            command = "kxDllCallC"
        else:
            raise Refused("its calling convention %s cannot be called by the extender"
                          % CC_NAMES.get(cc, str(cc)))
        fields = []
        deps = []
        seen_callback = False
        for i, (pname, ptype) in enumerate(params):
            fname = pname or "arg%d" % (i + 1)
            try:
                tt = self.tr_parameter(ptype, (name, fname, None))
            except Refused as r:
                raise Refused("parameter %s: %s" % (fname, r.reason))
            pcan = strip(ptype.get_canonical())
            is_proc_ptr = pcan.kind == TK.POINTER and strip(pcan.get_pointee().get_canonical()).kind in (
                TK.FUNCTIONPROTO, TK.FUNCTIONNOPROTO)
            note = ""
            kxf = self.kxname(fname)
            if is_proc_ptr and not seen_callback and not callback:
                seen_callback = True
                # The extender answers a __cdecl callback through a field
                # named kxCallbackProcC, a __stdcall one through kxCallbackProc.
                target = strip(pcan.get_pointee().get_canonical())
                kxf = "kxCallbackProcC" if target.kind == TK.FUNCTIONPROTO and \
                    front.calling_conv(target) == CC_C else "kxCallbackProc"
                note = "; %s is the parameter %s (the name kxCBAutoDllCall looks for)" % (kxf, fname)
                st = strip(ptype)
                if st.kind == TK.TYPEDEF:
                    cbkey = ("cb", st.get_declaration().spelling)
                    cb = self.node(cbkey)
                    if not cb.refused:
                        deps.append((cbkey, True))
            elif kxf != fname:
                note = "; %s is the parameter %s" % (kxf, fname)
            fields.append((kxf, tt, note, ptype.spelling, fname))
            for dep in tt.deps:
                if dep not in deps:
                    deps.append(dep)
        ret = ft.get_result()
        if strip(ret.get_canonical()).kind == TK.VOID:
            ret_text = "no result: give a blank return variable"
        else:
            try:
                rt = self.tr(ret, (name, "result", None))
                ret_text = "the result goes to a return variable of type %s" % rt.text
                for dep in rt.deps:
                    if dep not in deps:
                        deps.append(dep)
                if rt.shape in ("r", "a") and rt.size != 8:
                    ret_text = "its result (%s, %d bytes) is not one the extender can receive" % (
                        rt.text, rt.size)
            except Refused as r:
                ret_text = "its result cannot be received (%s)" % r.reason
        proto = "%s %s(%s%s)" % (ret.spelling, name,
                                  ", ".join("%s %s" % (f[3], f[4]) for f in fields),
                                  ", ..." if variadic else "")
        if not fields:
            proto = "%s %s(void)" % (ret.spelling, name)
        lines = []
        if callback:
            lines.append("; %s: the arguments a callback of type %s receives" % (n.name, name))
            lines.append(";   %s" % proto.replace(" %s(" % name, " (*)(", 1))
            lines.append(";   %s; give this structure to kxCBAutoDllCall as its callback parameters"
                         % CC_NAMES.get(cc, cc))
        else:
            lines.append("; %s: the parameters of %s" % (n.name, proto))
            how = command
            if not fields:
                how = "kxDllCallC (it takes no arguments: the one field is not passed)"
                command = "kxDllCallC"
            elif variadic:
                how = "kxDllCallC (variadic: the fields hold the fixed parameters only)"
            lines.append(";   %s; call it with %s; %s" % (CC_NAMES.get(cc, cc), how, ret_text))
        lines.append('kxStructDef("%s")' % n.name)
        if not fields:
            lines.append('kxFieldDef("DWORD", "unused")')
        for kxf, tt, note, _, _ in fields:
            if note:
                lines.append(note)
            lines.append('kxFieldDef("%s", "%s")' % (tt.text, kxf))
        lines.append("kxStructEnd()")
        n.lines = lines
        n.deps = deps
        n.params = [(f[0], f[4], ptype) for f, (_, ptype) in zip(fields, params)]
        n.result = ret
        n.variadic = variadic
        n.idents = 1 + max(1, len(fields))
        n.command = command
        # The declaration's convention (a procedure without parameters is
        # called by kxDllCallC all the same: there is nothing to clean up).
        n.conv = "stdcall" if cc == CC_STDCALL and not variadic else "cdecl"
        n.size = 4 * max(1, len(fields))
