"""The layout proof: the extender's layouts against the C compiler's.

For every named structure and union of the headers that the generator can
express, the generated script is run under kxrun and the extender's size of
the type and the offset and size of every field are printed; a C program of
the same headers, compiled by the i686 mingw-w64 compiler and run under
Wine, prints sizeof and offsetof of the same. The two must agree exactly.
A bitfield group, which C cannot take offsetof, is checked by setting all
its bitfields in C and finding the bytes that change: they must lie inside
the extender's field.
"""
import concurrent.futures
import os
import re
import subprocess
import sys

from . import front, emit
from .model import Model

IDENT_LIMIT = 30000  # identifiers a check script may add (the table holds 32,767)
COMPILER = "i686-w64-mingw32-g++"


def named_records(model, only_file=None):
    """(C name, USR) of every structure and union with a name and a
    definition, in the headers' order."""
    out, seen = [], set()
    for u, d in model.records.items():
        if not d.is_definition() or front.is_anonymous_member(d):
            continue
        name = model.rec_names.get(u)
        if not name or u in seen:
            continue
        if only_file is not None:
            f = d.location.file
            if f is None or os.path.realpath(f.name) != only_file:
                continue
        if not d.spelling and name not in model.typedefs:
            continue  # named only after its owner here, not in C
        seen.add(u)
        out.append((name, u))
    return out


def c_quote(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


class Proof:
    def __init__(self, build, out, header=None, sample=0, defines=(), jobs=0, minimum=0):
        self.build = os.path.abspath(build)
        self.out = os.path.abspath(out)
        self.header = header
        self.sample = sample
        self.defines = list(defines)
        self.jobs = jobs or os.cpu_count() or 2
        self.minimum = minimum
        os.makedirs(self.out, exist_ok=True)
        self.where = {None: "windows.h", "platform": "the platform headers of the generator",
                      "library": "the library defs/"}.get(header, header)

    def log(self, text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    # ----- what to check -----

    def prepare(self):
        if self.header == "platform":
            text = front.platform_text()
            self.includes = text.splitlines()
            tu = front.parse(text, defines=self.defines)
            only = None
        elif self.header:
            path = os.path.abspath(self.header)
            self.includes = ['#include "%s"' % path]
            tu = front.parse(path=path, defines=self.defines, include_dirs=[os.path.dirname(path)])
            only = os.path.realpath(path)
        else:
            self.includes = ["#include <windows.h>"]
            tu = front.parse("#include <windows.h>\n", defines=self.defines)
            only = None
        self.model = model = Model(tu)
        records = named_records(model, only)
        self.total = len(records)
        if self.sample and self.sample < len(records):
            step = len(records) / float(self.sample)
            records = [records[int(i * step)] for i in range(self.sample)]
        self.asked = records
        self.refused = []
        self.good = []
        for name, u in records:
            n = model.node(("rec", u))
            if n.refused:
                self.refused.append((name, n.refused))
            else:
                self.good.append((name, u))

    def chunks(self):
        """Groups of structures whose definitions, with all they need, fit
        one identifier table."""
        groups, cur, cur_keys, cost = [], [], set(), 0
        for name, u in self.good:
            keys = emit.closure(self.model, [("rec", u)])
            extra = sum(self.model.node(k).idents for k in keys if k not in cur_keys)
            if cur and cost + extra > IDENT_LIMIT:
                groups.append(cur)
                cur, cur_keys, cost = [], set(), 0
                extra = sum(self.model.node(k).idents for k in keys)
            cur.append((name, u))
            cur_keys.update(keys)
            cost += extra
        if cur:
            groups.append(cur)
        return groups

    # ----- the two sides -----

    def write_scripts(self, groups):
        """One definitions script and one check script per group. Returns the
        record nodes that the check scripts report."""
        checked = {}
        self.scripts = []
        for i, group in enumerate(groups):
            script = emit.Script(self.model)
            for name, u in group:
                script.add(("rec", u), name)
            defs = "proof%d_defs.kx" % i
            with open(os.path.join(self.out, defs), "w") as f:
                f.write(script.text("Layout proof, group %d: structures and unions of %s" % (
                    i, self.where), "tools/kxgen/layout_proof.py"))
            lines = ["; Layout proof, group %d: sizes and field offsets as the extender has them" % i,
                     "kxHeapCreate(4096, 32767)", 'Call("%s")' % defs, 'kxDef("int", "kxprobe")',
                     'base = kxPtr("kxprobe")']
            mine = {}
            for n in script.emitted:
                if n.kind == "record" and n.ctype is not None and n.name not in checked:
                    checked[n.name] = mine[n.name] = n
            self.check_lines(mine, lines)
            lines.append("kxHeapDestroy()")
            check = "proof%d.kx" % i
            with open(os.path.join(self.out, check), "w") as f:
                f.write("\n".join(lines) + "\n")
            self.scripts.append(check)
        return checked

    def write_c(self, checked):
        rows, code = [], []
        for name, n in checked.items():
            ct = n.ctype
            rows.append('{"S", %s, "", sizeof(%s), 0},' % (c_quote(name), ct))
            for lf in n.leaves:
                if lf.bits is None:
                    rows.append('{"F", %s, %s, offsetof(%s, %s), sizeof(((%s*)0)->%s)},' % (
                        c_quote(name), c_quote(lf.name), ct, lf.cname, ct, lf.cname))
                    continue
                sets = ["v.%s = -1;" % b[0] for b in lf.bits if b[0] and not b[3]]
                if not sets:
                    continue
                code.append("  { %s v; memset(&v, 0, sizeof v); %s span(%s, %s, &v, sizeof v); }" % (
                    ct, " ".join(sets), c_quote(name), c_quote(lf.name)))
        # A member named like a macro that the headers define after the
        # structure (SetPort -> SetPortA) must be read as the member.
        members = sorted({lf.cname for n in checked.values() for lf in n.leaves if lf.cname} |
                         {b[0] for n in checked.values() for lf in n.leaves if lf.bits for b in lf.bits
                          if b[0]})
        # So must a structure named like a macro (RASCTRYINFO -> RASCTRYINFOW
        # under UNICODE).
        members = sorted(set(members) | {w for n in checked.values()
                                         for w in re.findall(r"[A-Za-z_]\w*", n.ctype)
                                         if w not in ("struct", "union", "__typeof__")})
        undefs = ["#ifdef %s\n#undef %s\n#endif" % (m, m) for m in members
                  if m not in ("offsetof", "printf", "memset", "size_t")]
        text = "\n".join([
            "/* Layout proof: sizeof and offsetof as the mingw-w64 compiler has them. */",
            "/* Generated by tools/kxgen/layout_proof.py; not kept. */",
        ] + self.includes + [
            "#include <stddef.h>", "#include <stdio.h>", "#include <string.h>",
        ] + undefs + [
            "static const struct { const char *kind, *record, *field; unsigned a, b; } rows[] = {",
        ] + rows + [
            '{0, 0, 0, 0, 0}};',
            "/* Prints the first and last byte that setting a bitfield group changes. */",
            "static void span(const char *record, const char *field, const void *p, size_t n) {",
            "  const unsigned char *b = (const unsigned char *)p; size_t i, lo = n, hi = 0;",
            "  for (i = 0; i < n; i++) if (b[i]) { if (lo == n) lo = i; hi = i; }",
            '  printf("B %s %s %u %u\\n", record, field, (unsigned)lo, (unsigned)hi);',
            "}",
            "int main(void) {",
            "  int i;",
            "  for (i = 0; rows[i].kind; i++) {",
            '    if (rows[i].kind[0] == \'S\') printf("S %s %u\\n", rows[i].record, rows[i].a);',
            '    else printf("F %s %s %u %u\\n", rows[i].record, rows[i].field, rows[i].a, rows[i].b);',
            "  }",
        ] + code + ["  return 0;", "}", ""])
        path = os.path.join(self.out, "proof_layout.c")
        with open(path, "w") as f:
            f.write(text)
        return path

    def compile_c(self, path, who="layout proof"):
        """The C program at path compiled beside it, with the proof's defines: the .exe."""
        exe = os.path.splitext(path)[0] + ".exe"
        cmd = [COMPILER, "-x", "c", "-std=gnu11", "-w", "-O0", "-static"]
        cmd += ["-D" + d for d in self.defines]
        cmd += [path, "-o", exe]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            raise SystemExit("%s: %s does not compile:\n%s" % (who, path, r.stderr[-4000:]))
        return exe

    def wine(self, args, cwd):
        r = subprocess.run(["wine"] + args, cwd=cwd, capture_output=True)
        out = r.stdout.decode("latin-1").replace("\r\n", "\n")
        return r.returncode, out, r.stderr.decode("latin-1")

    # ----- comparing -----

    def library(self):
        """The structures of defs/ as the library defines them: every file
        loaded in turn, as a script would."""
        from . import library
        scripts = []
        files, problems = library.build(scripts=scripts)
        self.includes = front.platform_text().splitlines()
        self.model = scripts[0][1].model
        self.refused = []
        lines = ["; Layout proof of the library defs/: every file loaded, every structure checked",
                 "kxHeapCreate(4096, 32767)"]
        checked = {}
        for name, script in scripts:
            path = os.path.join(library.DEFS, name)
            if open(path).read() != files[name]:
                raise SystemExit("layout proof: defs/%s is not what the generator makes now "
                                 "(regenerate with %s)" % (name, library.COMMAND))
            lines.append('Call("%s")' % path.replace("\\", "/"))
            for n in script.emitted:
                if n.kind == "record" and n.ctype is not None:
                    checked[n.name] = n
        self.total = sum(1 for n in checked.values() if not n.ctype.startswith("__typeof__"))
        self.asked = [None] * self.total
        lines += ['kxDef("int", "kxprobe")', 'base = kxPtr("kxprobe")']
        self.check_lines(checked, lines)
        with open(os.path.join(self.out, "proof_library.kx"), "w") as f:
            f.write("\n".join(lines) + "\n")
        self.scripts = ["proof_library.kx"]
        return checked

    def check_lines(self, checked, lines):
        for n in checked.values():
            lines.append('Print("S", "%s", kxSizeOf("%s"))' % (n.name, n.name))
            lines.append('t = kxCast("%s", "kxprobe")' % n.name)
            for lf in n.leaves:
                lines.append('Print("F", "%s", "%s", kxPtr(t : ".%s") - base, kxSizeOf(t : ".%s"))'
                             % (n.name, lf.name, lf.name, lf.name))

    def run(self):
        if self.header == "library":
            checked = self.library()
            groups = [None]
        else:
            self.prepare()
            groups = self.chunks()
            checked = self.write_scripts(groups)
        cpath = self.write_c(checked)
        self.log("layout proof: %d named structures and unions in %s%s; %d refused; %d groups of "
                 "definitions" % (self.total, self.where,
                                  " (a sample of %d)" % len(self.asked) if len(self.asked) < self.total else "",
                                  len(self.refused), len(groups)))
        cout, kxout = self.run_sides(cpath)
        return self.compare(cout, kxout, checked)

    def run_sides(self, cpath):
        """The C program compiled and run, and the check scripts under kxrun,
        all at once: their outputs."""
        kxrun = os.path.join(self.build, "kxrun.exe")
        with concurrent.futures.ThreadPoolExecutor(max_workers=self.jobs) as pool:
            cjob = pool.submit(lambda: self.wine([self.compile_c(cpath)], self.out))
            kjobs = [pool.submit(self.wine, [kxrun, s], self.out) for s in self.scripts]
            crc, cout, cerr = cjob.result()
            kx = [j.result() for j in kjobs]
        if crc != 0:
            raise SystemExit("layout proof: the C program failed (%d): %s" % (crc, cerr[-2000:]))
        kxout = []
        for (rc, out, err), s in zip(kx, self.scripts):
            if rc != 0:
                raise SystemExit("layout proof: %s failed under kxrun (%d):\n%s\n%s" % (
                    s, rc, out[-2000:], err[-2000:]))
            kxout.append(out)
        return cout, "".join(kxout)

    def compare(self, cout, kxout, checked):
        c_sizes, c_fields, c_bits = {}, {}, {}
        for line in cout.splitlines():
            p = line.split()
            if p[0] == "S":
                c_sizes[p[1]] = int(p[2])
            elif p[0] == "F":
                c_fields[(p[1], p[2])] = (int(p[3]), int(p[4]))
            elif p[0] == "B":
                c_bits[(p[1], p[2])] = (int(p[3]), int(p[4]))
        k_sizes, k_fields = {}, {}
        for line in kxout.splitlines():
            p = line.split()
            if p[0] == "S":
                k_sizes[p[1]] = int(p[2])
            elif p[0] == "F":
                k_fields[(p[1], p[2])] = (int(p[3]), int(p[4]))
        mismatches = []
        named = sum(1 for n in checked.values() if not n.ctype.startswith("__typeof__"))
        fields = bits = 0
        for name, n in checked.items():
            if c_sizes.get(name) is None or c_sizes.get(name) != k_sizes.get(name):
                mismatches.append("%s: size %s in C, %s in the extender" % (
                    name, c_sizes.get(name), k_sizes.get(name)))
            for lf in n.leaves:
                key = (name, lf.name)
                k = k_fields.get(key)
                if lf.bits is None:
                    fields += 1
                    if k is None or c_fields.get(key) != k:
                        mismatches.append("%s.%s: offset and size %s in C, %s in the extender" % (
                            name, lf.name, c_fields.get(key), k))
                    continue
                span = c_bits.get(key)
                if span is None:
                    if k is None or k[0] != lf.offset:
                        mismatches.append("%s.%s: the bitfield group is at %s in the extender, %d in clang"
                                          % (name, lf.name, k, lf.offset))
                    continue
                bits += 1
                if k is None or not (k[0] <= span[0] and span[1] < k[0] + k[1]):
                    mismatches.append("%s.%s: bits set in C lie in bytes %d..%d, the extender's field "
                                      "is %s (offset, size)" % (name, lf.name, span[0], span[1], k))
        synthetic = len(checked) - named
        report = [
            "Layout proof of %s for %s: the extender (through the generated scripts under kxrun) "
            "against %s (sizeof, offsetof, under Wine)" % (self.where, front.TARGET, COMPILER),
            "named structures and unions in the headers: %d%s" % (
                self.total, "" if len(self.asked) == self.total else " (a sample of %d checked)" % len(self.asked)),
            "structures and unions checked: %d named, %d more unnamed ones named after their field" % (
                named, synthetic),
            "fields checked (offset and size): %d; bitfield groups checked (the bytes their bits "
            "change): %d" % (fields, bits),
            "mismatches: %d" % len(mismatches),
            "refused: %d" % len(self.refused),
        ]
        for m in mismatches:
            report.append("  mismatch: " + m)
        for name, why in sorted(self.refused):
            report.append("  refused %s: %s" % (name, why))
        text = "\n".join(report) + "\n"
        with open(os.path.join(self.out, "report.txt"), "w") as f:
            f.write(text)
        for line in report[:6]:
            self.log(line)
        for m in mismatches[:50]:
            self.log("  mismatch: " + m)
        for name, why in sorted(self.refused)[:100]:
            self.log("  refused %s: %s" % (name, why))
        self.log("the report: %s" % os.path.join(self.out, "report.txt"))
        ok = not mismatches and named >= self.minimum
        if named < self.minimum:
            self.log("layout proof: only %d named structures and unions checked, fewer than %d"
                     % (named, self.minimum))
        self.log("layout proof: %s" % ("passed" if ok else "FAILED"))
        return 0 if ok else 1
