#!/usr/bin/python3
"""The layout proof: every named structure and union of windows.h (or of a
header given) that the generator can express, its size and the offset and
size of every field as the extender has them through the generated script,
against sizeof and offsetof of the mingw-w64 compiler. Run it after a build,
with the build's Wine environment (scripts/proof.sh does both)."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kxg import proof  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", default="build", help="the build folder with kxrun.exe and kexal.dll")
    ap.add_argument("--out", default=None, help="where the scripts, the C program and report.txt go")
    ap.add_argument("--header", help="check the structures of this header instead of windows.h")
    ap.add_argument("--platform", action="store_true",
                    help="check those of all the platform headers the generator reads")
    ap.add_argument("--library", action="store_true",
                    help="check those of the library defs/, every file loaded in turn")
    ap.add_argument("--index", metavar="FILE.kxl",
                    help="prove the library index: layouts, constants, procedures in their DLLs")
    ap.add_argument("--via-use", action="store_true",
                    help="with --index: load each structure by kxrun's Use (the index beside kxrun)")
    ap.add_argument("--sample", type=int, default=0, help="check only this many, spread evenly")
    ap.add_argument("--min", type=int, default=0, help="fail when fewer are checked")
    ap.add_argument("-j", "--jobs", type=int, default=0)
    ap.add_argument("-D", dest="defines", action="append", default=[])
    a = ap.parse_args()
    out = a.out or os.path.join(a.build, "proof")
    if a.index:
        from kxg import index_proof
        return index_proof.IndexProof(a.build, out, a.index, jobs=a.jobs, minimum=a.min,
                                      via_use=a.via_use).run()
    if a.platform:
        a.header = "platform"
    if a.library:
        a.header = "library"
    p = proof.Proof(a.build, out, header=a.header, sample=a.sample, defines=a.defines, jobs=a.jobs,
                    minimum=a.min)
    return p.run()


if __name__ == "__main__":
    sys.exit(main())
