#!/usr/bin/env bash
# Builds everything and runs the benchmark under Wine; extra arguments go to
# kxbench.exe (for instance: -r 15 for fifteen repetitions).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
KX_BUILD="$(pwd)/build"
source scripts/wine-env.sh
trap kx_wine_stop EXIT
cd build
wine kxbench.exe "$@"
