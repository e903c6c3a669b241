"""The proofs of the library index, each reporting its counts:

- layouts: every structure and union of the index, loaded from the index
  file's T records the way kxrun's Use loads them (deps first, `*` deps
  declared first and defined after), against sizeof and offsetof of the
  mingw-w64 compiler under Wine: 0 mismatches;
- constants: every C record against the compiler's value: 0 mismatches;
- procedures: every P record's procedure found in its DLL by GetProcAddress
  under Wine; those Wine lacks are listed, which is no failure;
- the declarations refused, with their reasons.

One C program a proof (not one a record), so the whole run stays short.
"""
import os
import re

from . import index, proof

IDENT_LIMIT = proof.IDENT_LIMIT


def read_index(path):
    """{name: fields} of the records of an index file, and the file's text."""
    with open(path, newline="\n") as f:
        text = f.read()
    lines = text.split("\n")
    if not lines or lines[0] != index.MAGIC:
        raise SystemExit("index proof: %s is no library index (its first line is not %s)"
                         % (path, index.MAGIC))
    records = {}
    for line in lines[1:]:
        if not line or line.startswith(";"):
            continue
        f = line.split("\t")
        if f[1] in records:
            raise SystemExit("index proof: two records named %s" % f[1])
        records[f[1]] = f
    return records, text


def why_kind(why):
    """The reason at the root of a refusal (what a refused declaration that
    this one needs was refused for), its names and numbers left out."""
    while True:
        m = re.match(r"(?:field|parameter) \S+: (.*)$", why) or \
            re.match(r"needs .*?, which is refused \((.*)\)$", why)
        if not m:
            break
        why = m.group(1)
    why = re.sub(r"\S+\.dll|(?<=exports it as )\w+", "X", why)
    return re.sub(r"\b(?!DLL\b)(?=\w*[A-Z_0-9])\w+\b", "X", why)


def idents_of(lines):
    """Identifier entries that kx lines add: one a type, structure or field."""
    return sum(1 for l in lines if l.startswith(("kxFieldDef", "kxStructDef", "kxUnionDef", "kxTypeDef")))


class Loader:
    """What kxrun's Use does with T records: the kx lines of the closure of
    the names asked for, in an order the extender accepts."""

    def __init__(self, records):
        self.records = records
        self.reset()

    def reset(self):
        self.defined, self.declared, self.busy = set(), set(), set()
        self.pending = []
        self.lines, self.idents = [], 0

    def cost(self, name):
        """Identifiers the closure of name adds to what is loaded now."""
        seen, todo, n = set(), [name], 0
        while todo:
            x = todo.pop()
            if x in seen or x in self.defined:
                continue
            seen.add(x)
            r = self.records[x]
            n += idents_of(r[3].split(index.SEP))
            if r[2] != "-":
                todo += [d.lstrip("*") for d in r[2].split()]
        return n

    def define(self, name):
        if name in self.defined or name in self.busy:
            return
        r = self.records.get(name)
        if r is None or r[0] != "T":
            raise SystemExit("index proof: %s is needed but has no T record" % name)
        self.busy.add(name)
        after = []
        for d in ([] if r[2] == "-" else r[2].split()):
            if d.startswith("*"):
                x = d[1:]
                if x not in self.defined and x not in self.declared:
                    self.lines += ['kxStructDef("%s")' % x, "kxStructEnd()"]
                    self.declared.add(x)
                    self.idents += 1
                after.append(x)
            else:
                self.define(d)
        lines = r[3].split(index.SEP)
        self.lines += lines
        self.idents += idents_of(lines)
        self.defined.add(name)
        self.busy.discard(name)
        self.pending += after

    def use(self, name):
        """One name and its closure; the structures only declared on the way
        are defined once nothing is in progress."""
        self.define(name)
        while self.pending:
            self.define(self.pending.pop(0))


class IndexProof(proof.Proof):
    def __init__(self, build, out, path, jobs=0, minimum=0, via_use=False):
        proof.Proof.__init__(self, build, out, header="index", jobs=jobs, minimum=minimum)
        self.path = os.path.abspath(path)
        self.via_use = via_use  # the check scripts ask kxrun's Use for each structure
        self.where = "the library index %s" % os.path.basename(path)

    def run(self):
        beside = os.path.join(self.build, "defs", "kexal.kxl")
        if self.via_use and os.path.realpath(beside) != os.path.realpath(self.path):
            raise SystemExit("index proof: with --via-use the index must be the one beside kxrun, %s" % beside)
        records, text = read_index(self.path)
        idx = index.Index().build()
        if idx.text_of() != text:
            raise SystemExit("index proof: %s is not what the generator makes now (rebuild)" % self.path)
        self.model = idx.model
        self.includes = idx.text.splitlines()
        self.defines = list(index.DEFINES)
        self.idx = idx
        results = []
        results.append(self.layouts(records))
        results.append(self.constants())
        results.append(self.procedures())
        kinds = {}
        for _, why in idx.refused:
            kinds[why_kind(why)] = kinds.get(why_kind(why), 0) + 1
        summary = ["  %5d %s" % (n, k) for k, n in sorted(kinds.items(), key=lambda kv: (-kv[1], kv[0]))]
        refused = ["refused declarations: %d, by their first reason:" % len(idx.refused)] + summary + \
            ["  refused %s: %s" % r for r in sorted(idx.refused)]
        with open(os.path.join(self.out, "refused.txt"), "w") as f:
            f.write("\n".join(refused) + "\n")
        for line in refused[:1 + len(summary)]:
            self.log(line)
        self.log("  (the list: %s)" % os.path.join(self.out, "refused.txt"))
        ok = all(results)
        self.log("index proof: %s" % ("passed" if ok else "FAILED"))
        return 0 if ok else 1

    # ----- layouts -----

    def layouts(self, records):
        nodes = {n.name: n for n in self.idx.type_nodes
                 if n.kind == "record" and n.ctype is not None}
        loader = Loader(records)
        groups, cur = [], []
        for name in sorted(nodes):
            if cur and loader.idents + loader.cost(name) > IDENT_LIMIT:
                groups.append((cur, loader.lines))
                loader.reset()
                cur = []
            loader.use(name)
            cur.append(name)
        if cur:
            groups.append((cur, loader.lines))
        self.scripts = []
        for i, (names, lines) in enumerate(groups):
            defs = "index%d_defs.kx" % i
            with open(os.path.join(self.out, defs), "w") as f:
                f.write("; The index's T records of group %d, in the order Use loads them\n" % i)
                f.write("kxControl(1, 8)\n" + "\n".join(lines) + "\n")
            load = ['Use("%s")' % n for n in names] if self.via_use else ['Call("%s")' % defs]
            check = ["kxHeapCreate(4096, 32767)"] + load + ['kxDef("int", "kxprobe")',
                                                             'base = kxPtr("kxprobe")']
            self.check_lines({n: nodes[n] for n in names}, check)
            check.append("kxHeapDestroy()")
            name = "index%d.kx" % i
            with open(os.path.join(self.out, name), "w") as f:
                f.write("\n".join(check) + "\n")
            self.scripts.append(name)
        self.total = len(nodes)
        self.asked = [None] * self.total
        self.refused = []
        cpath = self.write_c(nodes)
        cout, kxout = self.run_sides(cpath)
        self.log("index proof, layouts: %d groups loaded %s" % (
            len(groups), "by kxrun's Use" if self.via_use else "by the index's rule, as Use loads them"))
        return self.compare(cout, kxout, nodes) == 0

    # ----- constants -----

    def program(self, name, body):
        text = "\n".join(["/* %s: generated by tools/kxgen/layout_proof.py --index; not kept. */" % name] +
                         self.includes + ["#include <stdio.h>"] + body) + "\n"
        src = os.path.join(self.out, name + ".c")
        with open(src, "w") as f:
            f.write(text)
        return self.compile_c(src, "index proof")

    def constants(self):
        consts = self.idx.constants
        body = ["int main(void) {"]
        for name, cls, value, expr in consts:
            fmt, cast = {"i": ("%lld", "long long"), "q": ("%lld", "long long")}.get(
                cls, ("%llu", "unsigned long long"))
            body.append('  printf("%s %s\\n", (%s)(%s));' % (name, fmt, cast, expr))
        body += ["  return 0;", "}"]
        exe = self.program("index_constants", body)
        rc, out, err = self.wine([exe], self.out)
        if rc != 0:
            raise SystemExit("index proof: the constants program failed (%d): %s" % (rc, err[-2000:]))
        got = dict(l.split(" ", 1) for l in out.splitlines() if " " in l)
        bad = []
        for name, cls, value, expr in consts:
            if got.get(name) != str(value):
                bad.append("%s: %s in C, %s in the index" % (name, got.get(name), value))
        lines = ["index proof, constants: %d checked against the compiler, %d mismatches; %d macros "
                 "left out (no integer, handle or pointer constant)" % (
                     len(consts), len(bad), self.idx.counts.get("macros left out", 0))]
        lines += ["  mismatch: " + b for b in bad]
        self.write_report("constants.txt", lines)
        return not bad

    # ----- procedures -----

    def procedures(self):
        procs = self.idx.procs
        listing = os.path.join(self.out, "index_procedures.txt")
        with open(listing, "w") as f:
            for name, dll, export in procs:
                f.write("%s %s\n" % (dll, export))
        body = [
            "#include <string.h>",
            "int main(int argc, char **argv) {",
            "  char dll[300], last[300] = \"\", name[300]; HMODULE h = 0; unsigned found = 0;",
            "  FILE *f = fopen(argv[1], \"r\");",
            "  if (!f) return 2;",
            "  while (fscanf(f, \"%299s %299s\", dll, name) == 2) {",
            "    if (strcmp(dll, last)) { strcpy(last, dll); h = LoadLibraryExA(dll, 0, 0x800); }",
            "    if (!h) printf(\"D %s %s\\n\", dll, name);",
            "    else if (!GetProcAddress(h, name)) printf(\"M %s %s\\n\", dll, name);",
            "    else found++;",
            "  }",
            "  printf(\"F %u\\n\", found);",
            "  return 0;",
            "}"]
        exe = self.program("index_procedures", body)
        rc, out, err = self.wine([exe, os.path.basename(listing)], self.out)
        if rc != 0:
            raise SystemExit("index proof: the procedures program failed (%d): %s" % (rc, err[-2000:]))
        found = [l for l in out.splitlines() if l.startswith("F ")]
        no_dll = [l[2:] for l in out.splitlines() if l.startswith("D ")]
        missing = [l[2:] for l in out.splitlines() if l.startswith("M ")]
        dlls_missing = sorted({l.split()[0] for l in no_dll})
        lines = ["index proof, procedures: %d in the index, %s found by GetProcAddress under Wine; "
                 "Wine lacks %d (%d in %d DLLs it does not have, %d missing from DLLs it has)" % (
                     len(procs), found[0][2:] if found else "?", len(no_dll) + len(missing), len(no_dll),
                     len(dlls_missing), len(missing))]
        lines += ["  DLL Wine lacks: " + d for d in dlls_missing]
        lines += ["  not in Wine's DLL: " + m for m in missing]
        self.write_report("procedures.txt", lines)
        return bool(found) and int(found[0][2:]) + len(no_dll) + len(missing) == len(procs)

    def write_report(self, name, lines):
        path = os.path.join(self.out, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.log(lines[0])
        self.log("  (the list: %s)" % path)
