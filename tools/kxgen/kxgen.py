#!/usr/bin/python3
"""kxgen: turns C declarations into a script of kx calls.

  kxgen.py [options] NAME...          types and procedures of the platform headers
  kxgen.py [options] --header FILE    every declaration of a header of one's own
  kxgen.py --library [--check]        the library defs/ (from tools/kxgen/library.txt)

See docs/generator.md. Runs on Debian's python3 with python3-clang.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kxg import front, emit, library  # noqa: E402
from kxg.model import Model  # noqa: E402


def header_roots(model, path):
    """The names a header of one's own declares, in its order."""
    names = []
    real = os.path.realpath(path)
    for c in model.tu.cursor.get_children():
        f = c.location.file
        if f is None or os.path.realpath(f.name) != real or not c.spelling:
            continue
        k = c.kind
        if k == front.ci.CursorKind.FUNCTION_DECL or k == front.ci.CursorKind.TYPEDEF_DECL or \
                (k in (front.ci.CursorKind.STRUCT_DECL, front.ci.CursorKind.UNION_DECL)
                 and c.is_definition()):
            if c.spelling not in names:
                names.append(c.spelling)
    return names


def main(argv=None):
    ap = argparse.ArgumentParser(prog="kxgen", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*", help="types and procedures to take from the platform headers")
    ap.add_argument("--header", help="a file of C declarations: all that it declares")
    ap.add_argument("-o", "--output", help="the script to write (standard output without it)")
    ap.add_argument("--have", action="append", default=[], metavar="FILE.kx",
                    help="a script loaded before this one: the names it defines are not emitted")
    ap.add_argument("--include", action="append", default=[], metavar="HEADER",
                    help="another platform header to read names from")
    ap.add_argument("-I", dest="include_dirs", action="append", default=[], metavar="DIR")
    ap.add_argument("-D", dest="defines", action="append", default=[], metavar="NAME[=VALUE]")
    ap.add_argument("--title", help="the first comment line of the script")
    ap.add_argument("--library", action="store_true", help="write the library defs/")
    ap.add_argument("--check", action="store_true",
                    help="with --library: compare with defs/ instead of writing")
    ap.add_argument("--defs", default=None, help="with --library: the folder (defs/ by default)")
    a = ap.parse_args(argv)

    if a.library:
        return library.run(check=a.check, defs=a.defs)

    if bool(a.header) == bool(a.names):
        ap.error("give either --header FILE or names of the platform headers")
    try:
        if a.header:
            tu = front.parse(path=a.header, defines=a.defines,
                             include_dirs=a.include_dirs + [os.path.dirname(os.path.abspath(a.header))])
        else:
            tu = front.parse(front.platform_text(front.PLATFORM_HEADERS + a.include),
                             defines=a.defines, include_dirs=a.include_dirs)
    except front.ParseError as e:
        sys.stderr.write("kxgen: the C text has errors:\n%s\n" % e)
        return 2
    have = set()
    for h in a.have:
        have |= emit.defined_names(h)
    model = Model(tu, reserved=have)
    script = emit.Script(model, present_names=have)
    roots = header_roots(model, a.header) if a.header else a.names
    for name in roots:
        script.ask(name)
    what = os.path.basename(a.header) if a.header else "the platform headers"
    title = a.title or ("Types and procedures of %s" % what)
    command = "tools/kxgen/kxgen.py " + " ".join(
        (["--header", a.header] if a.header else a.names) +
        sum((["--have", h] for h in a.have), []) + (["-o", a.output] if a.output else []))
    needs = [os.path.basename(h) for h in a.have]
    text = script.text(title, command, needs=needs)
    if a.output:
        with open(a.output, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    for what, why in script.refused:
        sys.stderr.write("kxgen: refused %s: %s\n" % (what, why))
    errors = [n for n in model.nodes.values() if n.error]
    for n in errors:
        sys.stderr.write("kxgen: error: %s: %s\n" % (n.cdecl, n.refused))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
