"""Scripts: the closure of what was asked for, in dependency order.

A Script collects root declarations, emits each after what it needs, declares
a structure without fields first where pointers lead in a cycle, sets the
packing a structure needs and restores the C default (8) afterwards.
"""
import sys

from . import front, limits
from .model import BUILTINS, Refused, owner

sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))

WRAP = 78


def wrap(prefix, words, indent=";   "):
    """Comment lines holding the words, as many a line as fit."""
    lines, cur = [], prefix
    for w in words:
        if len(cur) + 1 + len(w) > WRAP and cur.strip(" ;"):
            lines.append(cur)
            cur = indent + w
        else:
            cur = (cur + " " + w) if cur.strip(" ;") or cur.endswith(":") else cur + w
    if cur.strip(" ;"):
        lines.append(cur)
    return lines


def key_for(model, name):
    """The declarations a name asks for: a procedure, a typedef (and, for a
    pointer to a procedure, its callback arguments), a structure or union tag."""
    if name in ("KX_INT64", "KX_UINT64"):
        return [("i64", name == "KX_INT64")]
    if name in model.functions:
        return [("fn", name)]
    if name in model.typedefs:
        keys = [("td", name)]
        # A structure tag of the same name that is another type: both are
        # asked for, so the clash is reported rather than one dropped.
        if name in model.tags and model.node(keys[0]).same_as != ("rec", model.tags[name]):
            keys.append(("rec", model.tags[name]))
        cb = model.node(("cb", name))
        if not cb.refused:
            keys.append(("cb", name))
        return keys
    if name in model.tags:
        return [("rec", model.tags[name])]
    return []


def closure(model, keys):
    """Every key the given ones need, resolved, in a stable order."""
    seen, order, todo = set(), [], list(reversed(keys))
    while todo:
        k = todo.pop()
        if k in seen:
            continue
        n = model.node(k)
        if n.kind == "same":
            todo.append(n.same_as)
            continue
        seen.add(k)
        order.append(k)
        if n.refused:
            continue
        for dep, strong in reversed(n.deps):
            d = model.resolve(dep, strong)
            if d not in seen:
                todo.append(d)
        for a in reversed(n.after):
            if a not in seen:
                todo.append(a)
    return order


class Script:
    """One output file."""

    def __init__(self, model, present=(), allowed=None, present_names=()):
        self.model = model
        self.present = set(present)          # keys defined by files loaded before
        self.present_names = set(present_names)
        self.allowed = allowed               # keys this file may hold (None: all)
        self.roots = []                      # names asked for
        self.builtin = []                    # names asked for that are built in
        self.body = []                       # lines
        self.done, self.visiting, self.declared = set(), set(), set()
        self.pending = []
        self.emitted = []                    # nodes in order
        self.refused = []                    # (what, reason)
        self.unknown = []                    # names asked for that the headers lack
        self.asked = set()                   # keys asked for
        self.idents = 0
        self.pack = 8
        self.reach = {}

    # ----- collecting -----

    def ask(self, name):
        if name in BUILTINS:
            self.builtin.append(name)
            return
        keys = key_for(self.model, name)
        if not keys:
            self.unknown.append(name)
            return
        self.ask_keys(name, keys)

    def ask_keys(self, name, keys):
        """Asks for declarations; one asked for again under another key (a
        structure and the typedef of the same name that is it) is taken once."""
        if name not in self.roots:
            self.roots.append(name)
        for k in keys:
            n = self.model.node(k)
            target = n.same_as if n.kind == "same" else k
            if target not in self.asked:
                self.asked.add(target)
                self.add(k, name)

    def add(self, key, what=None):
        n = self.model.node(key)
        if n.kind == "same":
            if n.refused:
                self.refused.append((what or n.cdecl, n.refused))
                return
            key, n = n.same_as, self.model.node(n.same_as)
        if n.refused:
            self.refused.append((what or n.cdecl, n.refused))
            return
        try:
            self.visit(key)
            while self.pending:
                self.visit(self.pending.pop(0))
        except Refused as r:
            self.refused.append((what or n.cdecl, r.reason))

    def is_present(self, key):
        if key in self.present:
            return True
        if self.allowed is not None and owner(key) not in self.allowed and key not in self.allowed:
            return True
        n = self.model.node(key)
        return n.name is not None and n.name in self.present_names

    def strong_reach(self, key):
        r = self.reach.get(key)
        if r is None:
            r = set()
            self.reach[key] = r
            n = self.model.node(key)
            for dep, strong in n.deps:
                if strong:
                    r.add(dep)
                    r |= self.strong_reach(dep)
        return r

    def visit(self, key):
        if key in self.done or self.is_present(key):
            return
        n = self.model.node(key)
        if n.refused:
            raise Refused("needs %s, which is refused (%s)" % (n.cdecl or n.name, n.refused))
        self.visiting.add(key)
        try:
            for dep, strong in n.deps:
                d = self.model.resolve(dep, strong)
                if d in self.done or self.is_present(d):
                    continue
                dn = self.model.node(d)
                if dn.refused:
                    raise Refused("needs %s, which is refused (%s)" % (dn.cdecl or dn.name, dn.refused))
                if strong:
                    if d in self.visiting:
                        raise Refused("%s contains itself" % dn.name)
                    self.visit(d)
                    continue
                if d in self.declared:
                    continue
                if d in self.visiting or self.strong_reach(d) & self.visiting:
                    self.declare(dn)
                    if d not in self.visiting:
                        self.pending.append(d)
                    continue
                self.visit(d)
        finally:
            self.visiting.discard(key)
        self.write(n)
        self.done.add(key)
        for a in n.after:
            if a not in self.done and a not in self.visiting and not self.is_present(a):
                self.visit(a)

    def declare(self, n):
        """A structure declared without fields, to be defined further on."""
        word = "Union" if n.is_union else "Struct"
        self.body += ["; %s %s: declared here, defined further on (pointers lead to it in a cycle)"
                      % (word.lower(), n.name),
                      'kx%sDef("%s")' % (word, n.name), "kx%sEnd()" % word]
        self.declared.add(n.key)
        self.idents += 1

    def write(self, n):
        added = n.idents - (1 if n.key in self.declared else 0)
        if self.idents + added > limits.SCRIPT_IDENTS_MAX:
            raise Refused("the script would need more than %d identifiers, all the extender's largest "
                          "table holds besides its %d built-in types" % (limits.SCRIPT_IDENTS_MAX,
                                                                         limits.BUILTIN_TYPES))
        if self.pack not in n.packs:
            p = n.packs[0]
            self.body.append("; packing %d for what follows: clang packs the next structure so" % p
                             if p != 8 else "; packing 8 again, C's default")
            self.body.append("kxControl(1, %d)" % p)
            self.pack = p
        self.body += n.lines
        self.emitted.append(n)
        self.idents += added

    # ----- output -----

    def text(self, title, command, needs=(), notes=()):
        lines = ["; " + title]
        lines += wrap("; Generated by kxgen (tools/kxgen) with %s for %s and the mingw-w64"
                      % (front.clang_version(), front.TARGET), ["headers:", "do", "not", "edit."])
        lines += wrap("; Regenerate with:", command if isinstance(command, list) else command.split())
        lines.append("; Only kx calls and comments: any host of the extender can run it.")
        for note in notes:
            lines.append("; " + note)
        if needs:
            lines += wrap("; Load first:", list(needs))
        if self.roots:
            lines += wrap("; Asked for:", self.roots)
        if self.builtin:
            lines += wrap("; Built into the extender already:", self.builtin)
        lines.append("; Identifiers it adds: %d (kxHeapCreate's second argument counts them"
                     % self.idents)
        lines.append(";   with the 40 built-in types and those of the files loaded before)")
        short = sorted((k, v) for k, v in self.model.shortened.items()
                       if any(v == n.name or v in "\n".join(n.lines) for n in self.emitted))
        if short:
            lines.append("; Names shortened to the extender's 31 characters:")
            for k, v in short:
                lines.append(";   %s -> %s" % (k, v))
        if self.refused:
            lines.append("; Refused:")
            for what, why in self.refused:
                lines.append(";   %s: %s" % (what, why))
        lines.append("")
        lines.append("; packing 8, C's default, for what follows")
        lines.append("kxControl(1, 8)")
        lines += self.body
        if self.pack != 8:
            lines.append("; packing 8 again, C's default")
            lines.append("kxControl(1, 8)")
        return "\n".join(lines) + "\n"


def defined_names(path):
    """The names a generated (or any) script defines with kxTypeDef,
    kxStructDef and kxUnionDef: what a file loaded before provides."""
    import re
    names = set()
    pat = re.compile(r'^\s*kx(?:TypeDef\("[^"]*",\s*|StructDef\(|UnionDef\()"([A-Za-z_0-9]+)"')
    with open(path, encoding="latin-1") as f:  # any bytes: the names it looks for are ASCII
        for line in f:
            m = pat.match(line)
            if m:
                names.add(m.group(1))
    return names
