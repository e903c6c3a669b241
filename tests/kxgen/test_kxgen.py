#!/usr/bin/python3
"""Tests of the generator tools/kxgen: what it makes of a header of every
feature, of names of the platform headers, of name clashes and long names,
and properties of the library defs/. Run from the top folder of the project
(CTest does): /usr/bin/python3 tests/kxgen/test_kxgen.py"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KXGEN = os.path.join(ROOT, "tools", "kxgen", "kxgen.py")
HERE = os.path.join(ROOT, "tests", "kxgen")
sys.path.insert(0, os.path.join(ROOT, "tools", "kxgen"))

from kxg import model  # noqa: E402

KX_CALL = re.compile(r'^kx[A-Za-z]+\((("[^"]*"|[0-9]+)(, ("[^"]*"|[0-9]+))*)?\)$')


def kxgen(*args):
    r = subprocess.run([sys.executable, KXGEN] + list(args), cwd=ROOT, capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def body(text):
    """The kx calls of a script, without its comments."""
    return [l for l in text.splitlines() if l.strip() and not l.startswith(";")]


class Golden(unittest.TestCase):
    """Generated files kept in the repository are what the generator makes."""

    def check(self, header, kept, *extra):
        rc, got, err = kxgen("--header", header, *extra)
        with open(os.path.join(ROOT, kept)) as f:
            want = f.read()
        self.assertEqual(self.normal(got), self.normal(want),
                         "%s is not what the generator makes of %s now" % (kept, header))

    def normal(self, text):
        """Without the comment that names the command (it names the file -o)."""
        return re.sub(r"; Regenerate with:.*\n(;   .*\n)*", "", text)

    def test_features(self):
        self.check("tests/kxgen/features.h", "tests/kxgen/features.kx")

    def test_example_header(self):
        self.check("examples/own/mytime.h", "examples/own/mytime.kx", "--have", "defs/base.kx")
        self.check("examples/own/mysums.h", "examples/own/mysums.kx", "--have", "defs/base.kx")


class Features(unittest.TestCase):
    """What the generator makes of tests/kxgen/features.h."""

    @classmethod
    def setUpClass(cls):
        rc, cls.text, cls.err = kxgen("--header", "tests/kxgen/features.h")
        cls.rc = rc
        cls.calls = body(cls.text)

    def block(self, start):
        i = self.calls.index(start)
        end = "kxUnionEnd()" if start.startswith("kxUnionDef") else "kxStructEnd()"
        depth, out = 0, []
        for line in self.calls[i:]:
            out.append(line)
            if line.endswith("Begin()") or line.endswith("Def(\"%s\")" % start.split('"')[1]):
                depth += 1
            if line in ("kxStructEnd()", "kxUnionEnd()"):
                depth -= 1
                if depth == 0:
                    break
        return out

    def test_succeeds_and_refuses_with_reasons(self):
        self.assertEqual(self.rc, 0, self.err)
        self.assertIn("refused FLEXIBLE: field items: an array without a size", self.err)
        self.assertIn("refused ALIGNED16: it is aligned to 16 bytes", self.err)
        self.assertIn("refused FIELD_ALIGNED8: the extender cannot lay it out as C does", self.err)
        self.assertIn("refused HAS_LONG_DOUBLE: field x: the type long double", self.err)
        self.assertIn("refused FastThing: its calling convention __fastcall", self.err)
        self.assertIn(";   FLEXIBLE: field items", self.text)

    def test_only_kx_calls_and_comments(self):
        for line in self.calls:
            self.assertRegex(line, KX_CALL)

    def test_packing_set_and_restored(self):
        i = self.calls.index('kxStructDef("PACKED_RECORD")')
        self.assertEqual(self.calls[i - 1], "kxControl(1, 1)")
        i = self.calls.index('kxStructDef("PACK2")')
        self.assertIn("kxControl(1, 2)", self.calls[i - 6:i])
        self.assertEqual(self.calls[0], "kxControl(1, 8)")
        last = [c for c in self.calls if c.startswith("kxControl")][-1]
        self.assertEqual(last, "kxControl(1, 8)")

    def test_a_fields_own_packing(self):
        """No one packing fits: it is set before each field and 8 again at the end
        (the layout proof of this header checks the offsets)."""
        self.assertEqual(self.block('kxStructDef("FIELD_PACKED")'), [
            'kxStructDef("FIELD_PACKED")', "kxControl(1, 2)", 'kxFieldDef("char", "c")', "kxControl(1, 1)",
            'kxFieldDef("int", "i")', "kxControl(1, 2)", 'kxFieldDef("short", "s")', "kxControl(1, 8)",
            "kxStructEnd()"])

    def test_forward_and_self_reference(self):
        c = self.calls
        first = c.index('kxStructDef("NODE")')
        self.assertEqual(c[first + 1], "kxStructEnd()")  # declared first
        self.assertLess(first, c.index('kxTypeDef("NODE*", "PNODE")'))
        second = c.index('kxStructDef("NODE")', first + 1)
        self.assertEqual(c[second + 1:second + 4], ['kxFieldDef("int", "value")', 'kxFieldDef("PNODE", "next")',
                                                    'kxFieldDef("NODE*", "prev")'])
        self.assertIn('kxStructDef("OPAQUE_THING")', c)
        self.assertLess(c.index('kxStructDef("TREE_B")'), c.index('kxFieldDef("TREE_B", "inner")'))

    def test_mappings(self):
        c = self.calls
        self.assertIn('kxTypeDef("int", "COLOR")', c)           # enums are int
        self.assertIn('kxTypeDef("__uint16", "wchar_t")', c)    # 2-byte unsigned
        self.assertIn('kxTypeDef("wchar_t", "WCHAR")', c)
        self.assertIn('kxTypeDef("KX_INT64", "LONGLONG")', c)
        self.assertIn('kxTypeDef("KX_UINT64", "ULONGLONG")', c)
        self.assertIn('kxFieldDef("KX_INT64", "raw")', c)       # __int64
        self.assertIn('kxFieldDef("LONGLONG", "QuadPart")', c)  # LARGE_INTEGER
        self.assertIn('kxTypeDef("FARPROC", "COMPARE_PROC")', c)
        self.assertIn('kxFieldDef("FARPROC", "notify")', c)
        self.assertIn('kxFieldDef("BYTE*", "anything")', c)     # void *
        self.assertIn('kxFieldDef("KXA4_int[3]", "grid")', c)
        self.assertIn('kxFieldDef("LPSTR[4]", "names")', c)
        self.assertIn('kxFieldDef("KXP_tagPOINT[2]", "points")', c)
        self.assertIn('kxFieldDef("LPSTR*", "argv")', c)
        i = c.index('kxUnionDef("KX_INT64")')
        self.assertEqual(c[i:i + 7], ['kxUnionDef("KX_INT64")', 'kxFieldDef("double", "d")', "kxStructBegin()",
                                      'kxFieldDef("DWORD", "lo")', 'kxFieldDef("DWORD", "hi")', "kxStructEnd()",
                                      "kxUnionEnd()"])

    def test_bitfields_become_their_storage_unit(self):
        self.assertIn("; bits0 holds the bitfields ready (bit 0), mode (bit 1, 3 bits), unnamed (bit 4, 4 bits), "
                      "level (bit 8, 8 bits)", self.text)
        i = self.calls.index('kxStructDef("FLAGS")')
        self.assertEqual(self.calls[i + 1:i + 4], ['kxFieldDef("DWORD", "bits0")', 'kxFieldDef("WORD", "bits1")',
                                                   'kxFieldDef("BYTE", "last")'])

    def test_nested_unnamed_members(self):
        i = self.calls.index('kxStructDef("VARIANTISH")')
        self.assertEqual(self.calls[i + 1:i + 14], [
            'kxFieldDef("WORD", "kind")', "kxUnionBegin()", 'kxFieldDef("LONG", "l")', 'kxFieldDef("double", "d")',
            'kxFieldDef("VARIANTISH_parts", "parts")', "kxStructBegin()", 'kxFieldDef("WORD", "w1")',
            "kxUnionBegin()", 'kxFieldDef("BYTE", "b")', 'kxFieldDef("char", "ch")', "kxUnionEnd()",
            "kxStructEnd()", "kxUnionEnd()"])

    def test_a_pointer_to_a_refused_structure_still_works(self):
        i = self.calls.index('kxStructDef("FLEXIBLE")')
        self.assertEqual(self.calls[i + 1], "kxStructEnd()")
        self.assertIn('kxFieldDef("FLEXIBLE*", "flexible")', self.calls)

    def test_procedures(self):
        t = self.text
        self.assertIn("; SortThings_args: the parameters of BOOL SortThings(CALLBACKS * callbacks, "
                      "COMPARE_PROC compare, LPARAM context)", t)
        self.assertIn(";   __stdcall; call it with kxDllCall; the result goes to a return variable of type BOOL", t)
        self.assertIn('kxFieldDef("COMPARE_PROC", "kxCallbackProc")', t)
        self.assertIn("kxCallbackProc is the parameter compare", t)
        self.assertIn('kxStructDef("COMPARE_PROC_args")', t)  # the callback's arguments
        self.assertIn("call it with kxDllCallC (variadic: the fields hold the fixed parameters only)", t)
        i = self.calls.index('kxStructDef("GetThingCount_args")')
        self.assertEqual(self.calls[i + 1], 'kxFieldDef("DWORD", "unused")')
        self.assertIn("call it with kxDllCallC (it takes no arguments", t)

    def test_a_cdecl_callback(self):
        rc, text, err = kxgen("qsort")
        self.assertIn('kxFieldDef("FARPROC", "kxCallbackProcC")', text)

    def test_long_names(self):
        short = model.shorten("A_STRUCTURE_WHOSE_NAME_IS_LONGER_THAN_31")
        self.assertEqual(len(short), 31)
        self.assertEqual(short, model.shorten("A_STRUCTURE_WHOSE_NAME_IS_LONGER_THAN_31"))
        self.assertNotEqual(short, model.shorten("A_STRUCTURE_WHOSE_NAME_IS_LONGER_THAN_32"))
        self.assertIn(";   A_STRUCTURE_WHOSE_NAME_IS_LONGER_THAN_31 -> %s" % short, self.text)
        self.assertIn('kxStructDef("%s")' % short, self.calls)
        self.assertIn('kxTypeDef("%s", "LONG_NAMED")' % short, self.calls)
        for line in self.calls:
            for name in re.findall(r'"([A-Za-z_][A-Za-z_0-9]*)"', line):
                self.assertLessEqual(len(name), 31, line)


class Platform(unittest.TestCase):
    """Names taken from the platform headers."""

    def test_closure_in_dependency_order(self):
        rc, text, err = kxgen("GetSystemInfo")
        self.assertEqual(rc, 0, err)
        c = body(text)
        order = [c.index(x) for x in ('kxTypeDef("BYTE*", "LPVOID")', 'kxStructDef("_SYSTEM_INFO")',
                                      'kxTypeDef("_SYSTEM_INFO", "SYSTEM_INFO")',
                                      'kxTypeDef("_SYSTEM_INFO*", "LPSYSTEM_INFO")',
                                      'kxStructDef("GetSystemInfo_args")')]
        self.assertEqual(order, sorted(order))
        # Nothing that was not needed.
        self.assertNotIn("OSVERSIONINFO", text)

    def test_a_long_platform_name(self):
        rc, text, err = kxgen("SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX")
        short = model.shorten("SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX")
        self.assertIn("SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX -> " + short, text)

    def test_unknown_and_built_in_names(self):
        rc, text, err = kxgen("NoSuchThing", "DWORD", "GetTickCount")
        self.assertEqual(rc, 1)
        self.assertIn("error: NoSuchThing is no type, structure, union or procedure", err)
        rc2, _, err2 = kxgen("CreateFile")
        self.assertEqual((rc2, err2.strip()), (1, "kxgen: error: CreateFile is no type, structure, union or "
                                                 "procedure of the platform headers (the headers make it a "
                                                 "macro: ask for CreateFileA or CreateFileW)"))
        self.assertIn("; Built into the extender already: DWORD", text)
        self.assertIn('kxStructDef("GetTickCount_args")', text)

    def test_have_skips_what_is_loaded_before(self):
        rc, text, err = kxgen("GetSystemInfo", "--have", "defs/base.kx")
        self.assertNotIn('"LPVOID")', text)
        self.assertIn("; Load first: base.kx", text)


class Clash(unittest.TestCase):
    def test_a_name_clash_is_an_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            h = os.path.join(tmp, "clash.h")
            with open(h, "w") as f:
                f.write("struct Frob_args { int x; };\n"
                        "void __stdcall Frob(int x);\n"
                        "typedef struct DWORD { int y; } NOT_A_DWORD;\n"
                        "int __cdecl Fine(int z);\n")
            rc, text, err = kxgen("--header", h)
        self.assertEqual(rc, 1)
        self.assertIn("name clash: Frob_args is already the name of struct Frob_args", err)
        self.assertIn("its name DWORD is a built-in type of the extender", err)
        self.assertIn('kxStructDef("Fine_args")', text)  # the rest is still made
        self.assertEqual(text.count('kxStructDef("Frob_args")'), 1)


    def test_a_tag_and_a_typedef_of_one_name(self):
        """struct S beside another type named S, in either order: an error, never one dropped."""
        others = ["typedef struct T { int b; } S;", "typedef int S;", "typedef struct Q S; struct Q { int q; };"]
        for other in others:
            for text in ("struct S { int a; };\n" + other, other + "\nstruct S { int a; };"):
                with self.subTest(text=text), tempfile.TemporaryDirectory() as tmp:
                    h = os.path.join(tmp, "s.h")
                    with open(h, "w") as f:
                        f.write(text + "\nint __stdcall Fine(int z);\n")
                    rc, out, err = kxgen("--header", h)
                    self.assertEqual(rc, 1, err)
                    self.assertRegex(err, r"error: (struct|typedef) S: name clash: S is already")
                    self.assertIn('kxStructDef("Fine_args")', out)

    def test_a_typedef_of_another_tag_alone_is_fine(self):
        with tempfile.TemporaryDirectory() as tmp:
            h = os.path.join(tmp, "q.h")
            with open(h, "w") as f:
                f.write("typedef struct Q S;\nstruct Q { int q; };\n")
            rc, out, err = kxgen("--header", h)
        self.assertEqual(rc, 0, err)
        self.assertIn('kxTypeDef("Q", "S")', out)


class BadInput(unittest.TestCase):
    """Every bad input: one line, a non-zero status, no traceback, and no
    work done before the output is known to be writable."""

    def test_bad_paths(self):
        with tempfile.TemporaryDirectory() as tmp:
            good = os.path.join(tmp, "good.h")
            with open(good, "w") as f:
                f.write("struct G { int g; };\n")
            missing = os.path.join(tmp, "missing")
            cases = [
                (["--header", missing + ".h"], "--header %s.h: no such file" % missing),
                (["--header", tmp], "--header %s is a folder, not a file" % tmp),
                (["--header", good, "-o", os.path.join(missing, "x.kx")],
                 "-o %s/x.kx: the folder %s does not exist" % (missing, missing)),
                (["--header", good, "-o", tmp], "-o %s is a folder, not a file" % tmp),
                (["--header", good, "--have", missing + ".kx"], "--have %s.kx: no such file" % missing),
                (["GetTickCount", "--have", tmp], "--have %s is a folder, not a file" % tmp),
                (["--index", tmp], "--index %s is a folder, not a file" % tmp),
                (["--library", "--defs", os.path.join(good, "defs")],
                 "%s: Not a directory" % os.path.join(good, "defs")),
            ]
            for args, message in cases:
                with self.subTest(args=args):
                    rc, out, err = kxgen(*args)
                    self.assertEqual(rc, 2)
                    self.assertEqual(err, "kxgen: %s\n" % message)
                    self.assertEqual(out, "")

    def test_a_have_file_of_any_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            have = os.path.join(tmp, "have.kx")
            with open(have, "wb") as f:
                f.write(b'kxTypeDef("int", "A\xff")\nkxTypeDef("BYTE*", "LPVOID")\n')
            rc, out, err = kxgen("GetSystemInfo", "--have", have)
        self.assertEqual(rc, 0, err)
        self.assertNotIn('"LPVOID")', out)

    def test_regenerate_line_quotes_paths_with_spaces(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "my headers")
            os.mkdir(folder)
            h = os.path.join(folder, "a b.h")
            with open(h, "w") as f:
                f.write("struct G { int g; };\n")
            rc, out, err = kxgen("--header", h)
        self.assertEqual(rc, 0, err)
        command = re.search(r"; Regenerate with: (.*(\n;   .*)*)", out).group(1).replace("\n;   ", " ")
        self.assertEqual(command, "tools/kxgen/kxgen.py --header '%s'" % h)


class Limits(unittest.TestCase):
    """What the extender would refuse is refused with the reason; what it
    can load (up to its limits exactly) is made."""

    @staticmethod
    def generate(text):
        with tempfile.TemporaryDirectory() as tmp:
            h = os.path.join(tmp, "limits.h")
            with open(h, "w") as f:
                f.write(text)
            return kxgen("--header", h)

    def test_refusals_name_the_limit(self):
        rc, text, err = self.generate(
            "struct MANY { %s };\n" % " ".join("int f%d;" % i for i in range(40000)) +
            "struct FULL { char a[0x7FFFFFFF]; };\n"
            "struct OVER { char a[0x7FFFFFFF]; char b; };\n"
            "struct caf\u00e9 { int a; };\n"
            "struct FIELD { int caf\u00e9; };\n"
            "int __stdcall f$x(int a);\n"
            "struct USES { struct FIELD f; };\n")
        self.assertEqual(rc, 0, err)
        for what, why in [
                ("MANY", "its 40000 fields need more identifiers than the 32727 the extender's largest table"),
                ("OVER", "it is 2147483648 bytes; the extender's largest structure is 2147483647"),
                ("caf\u00e9", "its name caf\u00e9 is not one the extender accepts"),
                ("FIELD", "field caf\u00e9: its name caf\u00e9 is not one the extender accepts"),
                ("f$x", "its name f$x_args is not one the extender accepts"),
                ("USES", "field f: needs FIELD, which is refused")]:
            self.assertIn("refused %s: %s" % (what, why), err)
        self.assertTrue('kxFieldDef("char[2147483647]", "a")' in text, "FULL, the largest, is made")

    def test_the_script_as_a_whole_stays_within_the_table(self):
        # MOST takes the whole table (32,727 with its structure): nothing after it fits.
        rc, text, err = self.generate(
            "struct MOST { %s };\nstruct ONE_MORE { int x; };\n" % " ".join("char f%d;" % i for i in range(32726)))
        self.assertEqual(rc, 0, err)
        self.assertTrue('kxFieldDef("char", "f32725")' in text and "Identifiers it adds: 32727" in text)
        self.assertIn("refused ONE_MORE: the script would need more than 32727 identifiers", err)


class Library(unittest.TestCase):
    """Properties of the checked-in library defs/."""

    @classmethod
    def setUpClass(cls):
        cls.files = {}
        for p in glob.glob(os.path.join(ROOT, "defs", "*.kx")):
            with open(p) as f:
                cls.files[os.path.basename(p)] = f.read()

    def test_only_kx_calls(self):
        for name, text in self.files.items():
            for line in body(text):
                self.assertRegex(line, KX_CALL, name)

    def test_nothing_defined_twice(self):
        where = {}
        for name, text in sorted(self.files.items()):
            for m in re.finditer(r'^kx(?:TypeDef\("[^"]*", |StructDef\(|UnionDef\()"([^"]+)"\)$', text, re.M):
                where.setdefault(m.group(1), set()).add(name)
        twice = {n: f for n, f in where.items() if len(f) > 1}
        self.assertEqual(twice, {})

    def test_usual_types_in_base(self):
        base = self.files["base.kx"]
        for n in ("HANDLE", "HWND", "HMODULE", "HKEY", "LPVOID", "LPCSTR", "SIZE_T", "UINT_PTR", "WPARAM",
                  "LPARAM", "WCHAR", "ULONGLONG", "KX_INT64", "KX_UINT64", "POINT", "SYSTEMTIME"):
            self.assertRegex(base, r'kx(TypeDef\("[^"]*", |UnionDef\(|StructDef\()"%s"\)' % n, n)

    def test_examples_and_docs_procedures(self):
        every = "".join(self.files.values())
        for n in ("GetSystemInfo", "GetVersionExA", "EnumResourceTypesA", "RegQueryValueExA", "GetCursorPos",
                  "GetSystemTime", "GetModuleHandleA", "abs", "ENUMRESTYPEPROCA"):
            self.assertIn('kxStructDef("%s_args")' % n, every)


if __name__ == "__main__":
    unittest.main(verbosity=2)
