"""The clang front end: libclang set-up, the target and its headers, parsing.

Everything the generator knows about a declaration comes from clang through
its stable C interface (libclang, Debian's python3-clang): sizes, alignments
and field offsets are clang's layout queries for the i686-w64-mingw32 target.
"""
import glob
import os
import re

try:
    import clang.cindex as ci
except ImportError as e:  # pragma: no cover - a set-up problem, reported plainly
    # Another Python than Debian's (a pyenv one, say) can use Debian's
    # binding all the same: it is Python and ctypes only.
    import sys
    if os.path.isdir("/usr/lib/python3/dist-packages/clang"):
        sys.path.append("/usr/lib/python3/dist-packages")
        import clang.cindex as ci
    else:
        raise SystemExit("kxgen: the Python binding of libclang is missing (run scripts/setup.sh, "
                         "or apt-get install python3-clang): %s" % e)

TARGET = "i686-w64-mingw32"
MINGW_INCLUDE = "/usr/%s/include" % TARGET

# The platform headers that names are taken from. winsock2.h must come before
# windows.h (which would otherwise pull in the old winsock.h).
PLATFORM_HEADERS = ["winsock2.h", "ws2tcpip.h", "windows.h", "iphlpapi.h", "shlobj.h", "shellapi.h",
                    "commctrl.h", "commdlg.h", "tlhelp32.h", "psapi.h", "wincrypt.h", "bcrypt.h",
                    "winsvc.h", "wincon.h", "ole2.h", "objidl.h",
                    "stdlib.h", "string.h", "stdio.h", "time.h"]

_registered = False


def _register():
    """Declares the few libclang functions the binding of clang 14 does not wrap."""
    global _registered
    if _registered:
        return
    lib = ci.conf.lib
    lib.clang_getFunctionTypeCallingConv.argtypes = [ci.Type]
    lib.clang_getFunctionTypeCallingConv.restype = ci.c_int
    lib.clang_Cursor_isAnonymousRecordDecl.argtypes = [ci.Cursor]
    lib.clang_Cursor_isAnonymousRecordDecl.restype = ci.c_uint
    lib.clang_Cursor_isMacroFunctionLike.argtypes = [ci.Cursor]
    lib.clang_Cursor_isMacroFunctionLike.restype = ci.c_uint
    lib.clang_Cursor_Evaluate.argtypes = [ci.Cursor]
    lib.clang_Cursor_Evaluate.restype = ci.c_void_p
    for name, res in (("getKind", ci.c_int), ("isUnsignedInt", ci.c_uint),
                      ("getAsUnsigned", ci.c_ulonglong), ("getAsLongLong", ci.c_longlong),
                      ("getAsDouble", ci.c_double), ("dispose", None)):
        fn = getattr(lib, "clang_EvalResult_" + name)
        fn.argtypes = [ci.c_void_p]
        fn.restype = res
    lib.clang_getClangVersion.argtypes = []
    lib.clang_getClangVersion.restype = ci._CXString
    lib.clang_getClangVersion.errcheck = ci._CXString.from_result
    _registered = True


def clang_version():
    """The version of the libclang in use, e.g. 'clang 14.0.6'."""
    _register()
    text = ci.conf.lib.clang_getClangVersion()
    m = re.search(r"version (\d+\.\d+\.\d+)", text)
    return "clang " + (m.group(1) if m else text)


def resource_dir():
    """clang's own header folder (stddef.h and friends) for the libclang in use.

    libclang finds it relative to its own file, which Debian places elsewhere,
    so it is given explicitly: /usr/lib/llvm-N/lib/clang/VERSION.
    """
    text = clang_version()
    m = re.search(r"(\d+)\.(\d+)\.(\d+)", text)
    if m:
        major = m.group(1)
        for cand in sorted(glob.glob("/usr/lib/llvm-%s/lib/clang/*/include/stddef.h" % major)):
            return os.path.dirname(os.path.dirname(cand))
    for cand in sorted(glob.glob("/usr/lib/llvm-*/lib/clang/*/include/stddef.h")):
        return os.path.dirname(os.path.dirname(cand))
    raise SystemExit("kxgen: cannot find clang's header folder (libclang-dev missing?)")


def clang_args(defines=(), include_dirs=()):
    """The arguments that make clang see what the mingw-w64 compiler sees."""
    args = ["-target", TARGET, "-std=gnu11", "-w", "-mms-bitfields", "-fms-extensions", "-nostdinc",
            "-isystem", os.path.join(resource_dir(), "include"), "-isystem", MINGW_INCLUDE]
    for d in include_dirs:
        args += ["-I", d]
    for d in defines:
        args += ["-D" + d]
    return args


class ParseError(Exception):
    pass


def parse(text=None, path=None, defines=(), include_dirs=(), macros=False, errors_ok=False):
    """Parses C text (given, or read from path) and returns the translation unit.

    Errors of the C text itself stop the generator with clang's messages
    (unless errors_ok). With macros, the unit keeps the macro definitions.
    """
    _register()
    index = ci.Index.create()
    args = clang_args(defines, include_dirs)
    options = ci.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD if macros else 0
    if errors_ok:
        args = args + ["-ferror-limit=0"]
    if text is not None:
        name = path or "kxgen_input.c"
        tu = index.parse(name, args=args, unsaved_files=[(name, text)], options=options)
    else:
        tu = index.parse(path, args=args + ["-x", "c"], options=options)
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    if errors and not errors_ok:
        lines = []
        for d in errors[:20]:
            loc = d.location
            where = "%s:%d:%d" % (loc.file.name if loc.file else "?", loc.line, loc.column)
            lines.append("%s: %s" % (where, d.spelling))
        raise ParseError("\n".join(lines))
    return tu


def platform_text(headers=PLATFORM_HEADERS):
    return "".join("#include <%s>\n" % h for h in headers)


def calling_conv(fn_type):
    """libclang's calling convention of a function type (CXCallingConv)."""
    _register()
    return ci.conf.lib.clang_getFunctionTypeCallingConv(fn_type)


def is_anonymous_member(record_cursor):
    """True for a C11 anonymous structure or union member (no field name)."""
    _register()
    return bool(ci.conf.lib.clang_Cursor_isAnonymousRecordDecl(record_cursor))


def is_function_like_macro(cursor):
    _register()
    return bool(ci.conf.lib.clang_Cursor_isMacroFunctionLike(cursor))


def evaluate(cursor):
    """clang's value of a variable's initializer: ('i', int), ('u', int),
    ('f', float) or None."""
    _register()
    lib = ci.conf.lib
    r = lib.clang_Cursor_Evaluate(cursor)
    if not r:
        return None
    try:
        kind = lib.clang_EvalResult_getKind(r)
        if kind == 1:
            if lib.clang_EvalResult_isUnsignedInt(r):
                return ("u", lib.clang_EvalResult_getAsUnsigned(r))
            return ("i", lib.clang_EvalResult_getAsLongLong(r))
        if kind == 2:
            return ("f", lib.clang_EvalResult_getAsDouble(r))
        return None
    finally:
        lib.clang_EvalResult_dispose(r)
