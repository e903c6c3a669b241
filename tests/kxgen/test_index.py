#!/usr/bin/python3
"""Tests of the library index the build generates (build/defs/kexal.kxl):
its shape, that every name a record needs has its record, and what the
scripts of common tasks call for. Run: /usr/bin/python3 tests/kxgen/test_index.py INDEX"""
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "kxgen"))

from kxg import index_proof, model  # noqa: E402

DEFINES = re.compile(r'kx(?:StructDef|UnionDef)\("([^"]+)"\)$')
USES = re.compile(r'kx(?:FieldDef|TypeDef)\("([A-Za-z_0-9]+)')
TYPEDEF = re.compile(r'kxTypeDef\("[^"]*", "([^"]+)"\)$')

PATH = os.path.join(ROOT, "build", "defs", "kexal.kxl")
FIELDS = {"T": 4, "P": 7, "C": 5, "A": 3, "N": 3}


class Shape(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.records, cls.text = index_proof.read_index(PATH)  # refuses two records of one name

    def test_sorted_records_of_known_kinds(self):
        names = [l.split("\t")[1] for l in self.text.split("\n")[1:] if l and not l.startswith(";")]
        self.assertEqual(names, sorted(names, key=lambda n: n.encode()))
        for name, r in self.records.items():
            self.assertEqual(len(r), FIELDS.get(r[0]), r[:2])

    def test_every_name_a_record_needs_has_its_record(self):
        def kind_of(name):
            r = self.records.get(name)
            return r[0] if r else None
        problems = []
        for name, r in self.records.items():
            if r[0] == "T" and r[2] != "-":
                problems += ["%s needs %s" % (name, d) for d in r[2].split() if kind_of(d.lstrip("*")) != "T"]
            elif r[0] == "P" and r[5] != "-":
                args = r[5]
                if kind_of(args) == "N":
                    args = self.records[args][2]
                if kind_of(args) != "T":
                    problems.append("%s: no parameter structure %s" % (name, r[5]))
            elif r[0] in "AN" and kind_of(r[2]) is None:
                problems.append("%s %s: no record %s" % (r[0], name, r[2]))
        self.assertEqual(problems[:20], [])

    def test_each_closure_alone_defines_every_type_before_its_use(self):
        """Every T record loaded alone by the documented rule (as Use does)
        names only types defined or declared before it. Defining a pointer's
        structure right after the record, not once nothing is in progress,
        fails here (ELEMDESC, FUNCDESC, ... through the VARIANT cycle)."""
        known_at_start = set(model.BUILTINS)
        bad = []
        for name, r in sorted(self.records.items()):
            if r[0] != "T":
                continue
            loader = index_proof.Loader(self.records)
            loader.use(name)
            known = set(known_at_start)
            for line in loader.lines:
                m = DEFINES.match(line)
                if m:
                    known.add(m.group(1))
                    continue
                m = USES.match(line)
                if m and m.group(1) not in known:
                    bad.append("%s: %s before %s is defined" % (name, line, m.group(1)))
                    break
                m = TYPEDEF.match(line)
                if m:
                    known.add(m.group(1))
        self.assertEqual(bad[:10], [])

    def test_every_macro_of_one_integer_is_a_constant(self):
        """A macro that is no expression (oaidl.h's /##/) must not swallow the
        rest of the macros evaluated after it: thousands would be missing."""
        counts = dict(re.findall(r"(\D+?) (\d+)(?:, |$)", self.text.split("\n; Counts: ")[1].split("\n")[0]))
        self.assertLessEqual(int(counts["macros of one integer left out"]), 3)
        self.assertEqual(self.records["_WIN32_WINNT_WIN7"][:4], ["C", "_WIN32_WINNT_WIN7", "i", "1537"])
        self.assertEqual(self.records["TRUE"][:4], ["C", "TRUE", "i", "1"])

    def test_what_the_tasks_need(self):
        r = self.records
        for name, want in [
                ("HKEY_LOCAL_MACHINE", ["C", "HKEY_LOCAL_MACHINE", "p", "2147483650", "HKEY"]),
                ("INVALID_HANDLE_VALUE", ["C", "INVALID_HANDLE_VALUE", "p", "4294967295", "HANDLE"]),
                ("GENERIC_READ", ["C", "GENERIC_READ", "u", "2147483648", "-"]),
                ("CreateFile", ["A", "CreateFile", "CreateFileW"]),
                ("itoa", ["A", "itoa", "_itoa"]),  # msvcrt.dll exports it as _itoa
                ("GetTickCount64", ["P", "GetTickCount64", "kernel32.dll", "stdcall", "Q:ULONGLONG", "-", "-"]),
                ("RegOpenKeyExA", ["P", "RegOpenKeyExA", "advapi32.dll", "stdcall", "i:LONG", "RegOpenKeyExA_args",
                                   "hKey=p lpSubKey=s ulOptions=u samDesired=u phkResult=p"]),
                ("GetUserNameW", ["P", "GetUserNameW", "advapi32.dll", "stdcall", "i:WINBOOL", "GetUserNameW_args",
                                  "lpBuffer=w pcbBuffer=p"]),
                ("strlen", ["P", "strlen", "msvcrt.dll", "cdecl", "u:__uint32", "strlen_args", "_Str=s"]),
                ("vsprintf", ["P", "vsprintf", "msvcrt.dll", "cdecl", "i:int", "vsprintf_args",
                              "__stream=s __format=s __local_argv=p"]),  # va_list: a pointer
        ]:
            with self.subTest(name=name):
                self.assertEqual(r.get(name), want)
        # The ANSI procedure of tlhelp32 keeps its name; no alias hides it.
        self.assertEqual(r["Process32First"][0], "P")
        self.assertEqual(r["Process32FirstW"][2], "kernel32.dll")
        # A COM method's parameters, This first.
        read = r["IStream_Read_args"][3].split("\x1f")
        self.assertEqual(read[:2], ['kxStructDef("IStream_Read_args")', 'kxFieldDef("IStream*", "This")'])
        self.assertIn("WSAStartup", r)
        self.assertEqual(r["FormatMessageA"][6].split()[4], "lpBuffer=s")


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        PATH = sys.argv.pop(1)
    unittest.main(verbosity=2)
