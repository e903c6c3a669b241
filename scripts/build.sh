#!/usr/bin/env bash
# Configures and builds everything into build/ (the extender, the tools and
# the tests). Run scripts/setup.sh first on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build -j"$(nproc)" -- --no-print-directory
