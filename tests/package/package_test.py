#!/usr/bin/env python3
"""The release package from an empty folder: scripts/package.py makes it
from the build, it is unpacked into a fresh temporary folder, its SHA-256
list must name every file with its hash, and every example of the package
runs there under a fresh Wine prefix, with nothing of the build tree,
printing what its NAME.out holds.

  tests/package/package_test.py --build BUILD
"""
import argparse
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE_TIMEOUT = 60  # seconds a single example may take


def wine_env(prefix):
    """The environment scripts/wine-env.sh makes for a fresh prefix, which it
    also starts (its wineserver and services, detached from our pipes)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("WINE") and k != "KX_BUILD"}
    env["WINEPREFIX"] = prefix
    made = subprocess.run(["bash", "-c", "source scripts/wine-env.sh && env -0"], cwd=ROOT, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, check=True)
    return dict(v.split("=", 1) for v in made.stdout.decode().split("\0") if "=" in v)


def check_sums(top, failures):
    with open(os.path.join(top, "SHA256SUMS")) as f:
        listed = dict((line[66:].rstrip("\n"), line[:64]) for line in f)
    present = set()
    for folder, _, names in os.walk(top):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/")
            if rel != "SHA256SUMS":
                present.add(rel)
    for rel in sorted(present ^ set(listed)):
        failures.append("SHA256SUMS and the package differ on %s" % rel)
    for rel in sorted(present & set(listed)):
        with open(os.path.join(top, rel), "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != listed[rel]:
                failures.append("the SHA-256 of %s is not the listed one" % rel)


def run_examples(top, env, failures):
    examples = os.path.join(top, "examples")
    scripts = sorted(glob.glob(os.path.join(examples, "*.kx")))
    if not scripts:
        failures.append("the package has no examples")
    for script in scripts:
        name = os.path.basename(script)
        try:
            r = subprocess.run(["wine", os.path.join("..", "kxrun.exe"), name], cwd=examples, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=EXAMPLE_TIMEOUT)
        except subprocess.TimeoutExpired:
            failures.append("%s: took more than %d s" % (name, EXAMPLE_TIMEOUT))
            continue
        out = r.stdout.decode("latin-1").replace("\r\n", "\n")
        err = r.stderr.decode("latin-1").replace("\r\n", "\n")
        with open(script[:-3] + ".out", encoding="latin-1") as f:
            want = f.read()
        if r.returncode != 0 or err or out != want:
            failures.append("%s: status %d\n--- expected ---\n%s--- got ---\n%s--- standard error ---\n%s"
                            % (name, r.returncode, want, out, err))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kexal-package-")
    env = None
    failures = []
    try:
        made = subprocess.run([sys.executable, os.path.join(ROOT, "scripts/package.py"),
                               "--build", args.build, "--out", os.path.join(work, "dist")],
                              capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit("package.py failed:\n" + made.stdout + made.stderr)
        zips = glob.glob(os.path.join(work, "dist", "kexal-*.zip"))
        unpacked = os.path.join(work, "unpacked")
        with zipfile.ZipFile(zips[0]) as z:
            z.extractall(unpacked)
        tops = os.listdir(unpacked)
        if tops != [os.path.basename(zips[0])[:-4]]:
            sys.exit("the zip is to hold one folder named as itself, not %s" % tops)
        top = os.path.join(unpacked, tops[0])
        check_sums(top, failures)
        env = wine_env(os.path.join(work, "wineprefix"))
        run_examples(top, env, failures)
    finally:
        if env:
            subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED: " + f)
    if failures:
        sys.exit(1)
    print("package: checked and every example ran from an empty folder")


if __name__ == "__main__":
    main()
