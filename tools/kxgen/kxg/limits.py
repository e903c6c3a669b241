"""The extender's limits that decide whether a generated script loads.

They are read from the extender's own src/base/limits.h, so the generator
refuses exactly what the extender would (the names rule mirrors the
extender's check of identifiers in src/types/ident.cpp).
"""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
HEADER = os.path.join(ROOT, "src", "base", "limits.h")
BUILTIN_TYPES = 40  # entries the identifier table holds before any script (model.BUILTINS)


def _read(path=HEADER):
    values = {}
    try:
        with open(path) as f:
            text = f.read()
    except OSError as e:
        raise SystemExit("kxgen: cannot read the extender's limits %s: %s" % (path, e.strerror))
    for m in re.finditer(r"constexpr\s+\w+\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)u?\s*;", text):
        values[m.group(1)] = int(m.group(2), 0)
    return values


_values = _read()


def _get(name):
    if name not in _values:
        raise SystemExit("kxgen: %s is not in %s" % (name, HEADER))
    return _values[name]


NAME_MAX = _get("IDENT_NAME_MAX")          # the longest identifier
OBJECT_MAX = _get("MAX_OBJECT_SIZE")       # the largest type, array or structure
IDENT_CAPACITY_MAX = _get("MAX_IDENT_CAPACITY")  # the identifier table's largest size
NESTING_MAX = _get("MAX_DEF_LEVELS") - 1   # nested unnamed levels inside a structure
# Identifiers one script may add: the largest table less the built-in types.
SCRIPT_IDENTS_MAX = IDENT_CAPACITY_MAX - BUILTIN_TYPES

_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


def legal_name(name):
    """True for a name the extender accepts once shortened: ASCII letters,
    digits and '_', not starting with a digit."""
    return bool(_NAME.match(name))
