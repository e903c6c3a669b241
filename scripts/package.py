#!/usr/bin/env python3
"""Makes the release package kexal-VERSION.zip from a build: the extender,
kxrun, the example's own DLL, the library defs/ (with what the build adds
to it, such as the library index), the docs, the examples, a
README for the package's users, the license, the change log and a SHA-256
list of every file. The version is the one of src/base/version.h. The zip
holds one folder, kexal-VERSION/, and has the same bytes for the same files.

  scripts/package.py --build build --out dist
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The programs of the build that the package carries, beside each other.
BUILT = ["kexal.dll", "kxrun.exe", "mysums.dll"]
# Folders of the sources carried whole (whatever they hold at packaging time).
FOLDERS = ["defs", "docs", "examples"]
# Single files: (name in the package, source).
FILES = [("README.md", "scripts/package_readme.md"), ("LICENSE", "LICENSE"),
         ("CHANGELOG.md", "CHANGELOG.md")]
FIXED_TIME = (1980, 1, 1, 0, 0, 0)  # zip entries carry no build time


def version():
    """MAJOR.MINOR.PATCH.BUILD from the one version source."""
    with open(os.path.join(ROOT, "src/base/version.h")) as f:
        text = f.read()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH", "BUILD"):
        m = re.search(r"#define KX_VERSION_%s (\d+)" % part, text)
        if not m:
            sys.exit("package: src/base/version.h has no KX_VERSION_%s" % part)
        parts.append(m.group(1))
    return ".".join(parts)


def source_files():
    """The files of FOLDERS: those git keeps (so that nothing a run left
    behind goes in), or every file there outside a git checkout."""
    try:
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--"] + FOLDERS,
                                capture_output=True, check=True).stdout.decode()
        return [rel for rel in listed.split("\0") if rel]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder in FOLDERS:
            for top, _, names in os.walk(os.path.join(ROOT, folder)):
                found += [os.path.relpath(os.path.join(top, n), ROOT).replace(os.sep, "/") for n in names]
        return found


def contents(build):
    """(name in the package, path on disk) of every file, sorted by name."""
    out = []
    for name in BUILT:
        path = os.path.join(build, name)
        if not os.path.isfile(path):
            sys.exit("package: %s is missing: build first (bash scripts/build.sh)" % path)
        out.append((name, path))
    for rel in source_files():
        out.append((rel, os.path.join(ROOT, rel)))
    # What the build makes into its defs/ itself (the library index), beside
    # its copies of the library's scripts.
    made = os.path.join(build, "defs")
    have = set(name for name, _ in out)
    for name in sorted(os.listdir(made)) if os.path.isdir(made) else []:
        path = os.path.join(made, name)
        if os.path.isfile(path) and not name.endswith(".kx") and "defs/" + name not in have:
            out.append(("defs/" + name, path))
    for name, source in FILES:
        out.append((name, os.path.join(ROOT, source)))
    return sorted(out)


def entry(name):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    return info


def main():
    ap = argparse.ArgumentParser(description="Makes kexal-VERSION.zip from a build.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    ap.add_argument("--out", default=os.path.join(ROOT, "dist"), help="the folder of the zip")
    args = ap.parse_args()
    ver = version()
    top = "kexal-%s/" % ver
    files = contents(args.build)
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, "kexal-%s.zip" % ver)
    sums = []
    with zipfile.ZipFile(path, "w") as z:
        for name, source in files:
            with open(source, "rb") as f:
                data = f.read()
            sums.append("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name))
            z.writestr(entry(top + name), data)
        z.writestr(entry(top + "SHA256SUMS"), "".join(sums))
    print("package: %s (%d files and SHA256SUMS)" % (path, len(files)))


if __name__ == "__main__":
    main()
