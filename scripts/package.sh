#!/usr/bin/env bash
# Installs what is missing, builds, and makes the release package
# dist/kexal-VERSION.zip (scripts/package.py says what it holds).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
/usr/bin/python3 scripts/package.py --build build --out dist
