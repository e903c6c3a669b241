#!/usr/bin/python3
"""kxgen: turns C declarations into a script of kx calls.

  kxgen.py [options] NAME...          types and procedures of the platform headers
  kxgen.py [options] --header FILE    every declaration of a header of one's own
  kxgen.py --library [--check]        the library defs/ (from tools/kxgen/library.txt)
  kxgen.py --index FILE.kxl           the library index of the whole platform

See docs/generator.md. Runs on Debian's python3 with python3-clang.
"""
import argparse
import os
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kxg import front, emit, index, library  # noqa: E402
from kxg.model import BUILTINS, Model, usr_of  # noqa: E402


def header_roots(model, path):
    """What a header of one's own declares, in its order: (name, key). A
    structure is asked for by its tag and a typedef by its name, so a tag and
    a typedef of one name that are different types clash."""
    roots, seen = [], set()
    real = os.path.realpath(path)
    for c in model.tu.cursor.get_children():
        f = c.location.file
        if f is None or os.path.realpath(f.name) != real or not c.spelling:
            continue
        k = c.kind
        if k in (front.ci.CursorKind.STRUCT_DECL, front.ci.CursorKind.UNION_DECL):
            if not c.is_definition() or front.is_anonymous_member(c):
                continue
            keys = [("rec", usr_of(c))]
        elif k == front.ci.CursorKind.FUNCTION_DECL:
            keys = [("fn", c.spelling)]
        elif k == front.ci.CursorKind.TYPEDEF_DECL:
            keys = [("td", c.spelling)]
        else:
            continue
        if keys[0] not in seen:
            seen.add(keys[0])
            roots.append((c.spelling, keys[0]))
    return roots


class Bad(Exception):
    """A bad input: one line for the user, no traceback."""


def readable_file(path, what):
    if os.path.isdir(path):
        raise Bad("%s %s is a folder, not a file" % (what, path))
    if not os.path.isfile(path):
        raise Bad("%s %s: no such file" % (what, path))
    if not os.access(path, os.R_OK):
        raise Bad("%s %s cannot be read" % (what, path))


def writable_target(path, what="-o"):
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        raise Bad("%s %s is a folder, not a file" % (what, path))
    if not os.path.isdir(folder):
        raise Bad("%s %s: the folder %s does not exist" % (what, path, folder))
    if not os.access(folder, os.W_OK) or (os.path.exists(path) and not os.access(path, os.W_OK)):
        raise Bad("%s %s cannot be written" % (what, path))


def command_words(a):
    """The command that regenerates the output, each word quoted for a shell."""
    words = (["--header", a.header] if a.header else a.names) + \
        sum((["--have", h] for h in a.have), []) + (["-o", a.output] if a.output else [])
    return ["tools/kxgen/kxgen.py"] + [shlex.quote(w) for w in words]


def write_index(path, report):
    for p, what in ((path, "--index"), (report, "--report")):
        os.makedirs(os.path.dirname(os.path.abspath(p)), exist_ok=True)
        writable_target(p, what)
    idx = index.Index().build()
    size = idx.write(path)
    with open(report, "w") as f:
        f.write(idx.report())
    print("kxgen: wrote %s (%d bytes): %s; refused %d (see %s)" % (
        path, size, ", ".join("%s %d" % kv for kv in sorted(idx.counts.items())), len(idx.refused), report))
    return 0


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
    ap.add_argument("--index", metavar="FILE.kxl",
                    help="write the library index of the whole platform")
    ap.add_argument("--report", metavar="FILE.txt",
                    help="with --index: where the counts and what was refused go (FILE.kxl.txt)")
    a = ap.parse_args(argv)

    if not (a.index or a.library) and bool(a.header) == bool(a.names):
        ap.error("give either --header FILE or names of the platform headers")
    try:
        if a.index:
            return write_index(a.index, a.report or a.index + ".txt")
        if a.library:
            return library.run(check=a.check, defs=a.defs)
        return generate(a)
    except Bad as e:
        sys.stderr.write("kxgen: %s\n" % e)
        return 2
    except OSError as e:
        sys.stderr.write("kxgen: %s: %s\n" % (e.filename or "", e.strerror or e))
        return 2


def generate(a):
    # Every input is checked before the work, which takes seconds.
    if a.header:
        readable_file(a.header, "--header")
    for h in a.have:
        readable_file(h, "--have")
    if a.output:
        writable_target(a.output)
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
    if a.header:
        for name, key in header_roots(model, a.header):
            keys = [key]
            # A typedef of a pointer to a procedure brings its callback arguments.
            if key[0] == "td" and name not in BUILTINS and not model.node(key).refused and \
                    not model.node(("cb", name)).refused:
                keys.append(("cb", name))
            script.ask_keys(name, keys)
    else:
        for name in a.names:
            script.ask(name)
    what = os.path.basename(a.header) if a.header else "the platform headers"
    title = a.title or ("Types and procedures of %s" % what)
    needs = [os.path.basename(h) for h in a.have]
    text = script.text(title, command_words(a), needs=needs)
    if a.output:
        with open(a.output, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    for what, why in script.refused:
        sys.stderr.write("kxgen: refused %s: %s\n" % (what, why))
    for name in script.unknown:
        forms = [name + x for x in "AW" if emit.key_for(model, name + x)]
        sys.stderr.write("kxgen: error: %s is no type, structure, union or procedure of %s%s\n"
                         % (name, "the platform headers" if not a.header else a.header,
                            " (the headers make it a macro: ask for %s)" % " or ".join(forms) if forms else ""))
    errors = [n for n in model.nodes.values() if n.error]
    for n in errors:
        sys.stderr.write("kxgen: error: %s: %s\n" % (n.cdecl, n.refused))
    return 1 if errors or script.unknown else 0


if __name__ == "__main__":
    sys.exit(main())
