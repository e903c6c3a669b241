"""The library defs/: placeholder."""
def run(check=False, defs=None):
    raise SystemExit("not yet")
