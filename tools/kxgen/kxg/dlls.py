"""Which DLL exports each procedure: read from the mingw-w64 import libraries.

An import library (lib*.a) is an archive of objects, one a procedure. A
member of the long form (dlltool's) defines __imp__NAME[@N], names its import
in .idata$6 and refers to the library's head member, whose import descriptor
refers to the tail member's .idata$7: the DLL's file name. A member of the
short form holds the symbol and the DLL's name itself.

Several libraries may name one procedure (msvcrt.dll, msvcr100.dll, ... for
strlen). The rule: the libraries the compiler links by default come first, in
the compiler's order (its specs); then the libraries named after their DLL
(libX.a for X.dll), by name; then the rest (umbrella libraries such as
libmincore.a, which name API-set DLLs), by name.
"""
import glob
import os
import re
import struct
import subprocess

LIB = "/usr/i686-w64-mingw32/lib"
COMPILER = "i686-w64-mingw32-gcc"


def _members(data):
    """(name, bytes) of each member of an ar archive."""
    if data[:8] != b"!<arch>\n":
        return
    pos = 8
    while pos + 60 <= len(data):
        hdr = data[pos:pos + 60]
        try:
            size = int(hdr[48:58])
        except ValueError:
            return
        yield hdr[:16].strip(), data[pos + 60:pos + 60 + size]
        pos += 60 + size + (size & 1)


def _coff(body):
    """Sections {name: (data, relocation symbol indexes)} and symbols
    [(name, section number, storage class)] of a COFF object, or None."""
    if len(body) < 20:
        return None
    machine, nsec, _, symptr, nsym, opt, _ = struct.unpack_from("<HHIIIHH", body)
    if machine != 0x14C or symptr + nsym * 18 > len(body):
        return None
    strtab = symptr + nsym * 18

    def name_of(raw):
        if raw[:4] == b"\0\0\0\0":
            off = struct.unpack_from("<I", raw, 4)[0]
            end = body.find(b"\0", strtab + off)
            return body[strtab + off:end].decode("latin-1")
        return raw.rstrip(b"\0").decode("latin-1")

    sections = []
    for i in range(nsec):
        h = body[20 + opt + 40 * i:20 + opt + 40 * (i + 1)]
        name = h[:8].rstrip(b"\0").decode("latin-1")
        size, ptr, rptr = struct.unpack_from("<III", h, 16)
        nrel = struct.unpack_from("<H", h, 32)[0]
        rels = [struct.unpack_from("<I", body, rptr + 10 * r + 4)[0] for r in range(nrel)]
        sections.append((name, body[ptr:ptr + size] if ptr else b"", rels))
    symbols = []
    i = 0
    while i < nsym:
        raw = body[symptr + 18 * i:symptr + 18 * (i + 1)]
        value, secno, typ, cls, aux = struct.unpack_from("<IhHBB", raw, 8)
        symbols.append((name_of(raw[:8]), secno, cls))
        symbols.extend([("", 0, 0)] * aux)
        i += 1 + aux
    return sections, symbols


def _c_name(symbol):
    """The C name of an import symbol: _Name@12 or _Name; None for others."""
    m = re.match(r"_([A-Za-z_][A-Za-z0-9_]*)(@\d+)?$", symbol)
    return m.group(1) if m else None


def read_library(path):
    """{C name: (dll, export name)} of one import library."""
    with open(path, "rb") as f:
        data = f.read()
    heads, inames, procs = {}, {}, []
    for _, body in _members(data):
        if body[:4] == b"\0\0\xff\xff" and len(body) > 20:  # the short form
            rest = body[20:].split(b"\0")
            if len(rest) >= 2:
                name = _c_name(rest[0].decode("latin-1"))
                if name:
                    procs.append((name, None, rest[1].decode("latin-1"), name))
            continue
        obj = _coff(body)
        if obj is None:
            continue
        sections, symbols = obj
        defined = [(n, s) for n, s, c in symbols if s > 0 and c == 2]
        undefined = [n for n, s, c in symbols if s == 0 and n]
        for n, s in defined:
            if n.endswith("_iname"):  # the tail: the DLL's name
                inames[n] = sections[s - 1][1].split(b"\0", 1)[0].decode("latin-1")
        for n, s in defined:
            if "head_" in n and not n.startswith("__imp"):  # the head: its tail
                tail = [u for u in undefined if u.endswith("_iname")]
                if tail:
                    heads[n] = tail[0]
        imp = [n for n, s in defined if n.startswith("__imp_")]
        hint = [d for name, d, _ in sections if name == ".idata$6"]
        head = [u for u in undefined if "head_" in u]
        if imp and head:
            name = _c_name(imp[0][len("__imp_"):])
            export = hint[0][2:].split(b"\0", 1)[0].decode("latin-1") if hint and len(hint[0]) > 2 else None
            if name and export:
                procs.append((name, head[0], None, export))
    out = {}
    for name, head, dll, export in procs:
        if dll is None:
            dll = inames.get(heads.get(head, ""), None)
        if dll and name not in out:
            out[name] = (dll.lower(), export)
    return out


def default_libraries():
    """The libraries the compiler links by default, in its order (its specs)."""
    try:
        specs = subprocess.run([COMPILER, "-dumpspecs"], capture_output=True, text=True).stdout
    except OSError:
        return []
    # Only what the specs link unconditionally: %{option:...} groups apply
    # to options (-pthread, -mwindows) and are left out, nested ones too.
    plain, depth, i = [], 0, 0
    while i < len(specs):
        if specs.startswith("%{", i):
            depth, i = depth + 1, i + 2
            continue
        if specs[i] == "}" and depth:
            depth -= 1
        elif not depth:
            plain.append(specs[i])
        i += 1
    names = []
    for m in re.finditer(r"(?:^|\s)-l([A-Za-z0-9_]+)", "".join(plain)):
        if m.group(1) not in names:
            names.append(m.group(1))
    return names


def procedure_dlls(lib=LIB):
    """{C name: (dll, export name)} over every import library, by the rule above."""
    paths = {os.path.basename(p)[3:-2]: p for p in glob.glob(os.path.join(lib, "lib*.a"))}
    tables = {name: read_library(p) for name, p in paths.items()}
    defaults = [n for n in default_libraries() if n in tables]
    rest = [n for n in sorted(tables) if n not in defaults]
    own = {n for n in rest if any(dll == n.lower() + ".dll" for dll, _ in tables[n].values())}
    order = defaults + [n for n in rest if n in own] + [n for n in rest if n not in own]
    out = {}
    for name in order:
        for proc, where in tables[name].items():
            out.setdefault(proc, where)
    return out
