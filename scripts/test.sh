#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine.
# Extra arguments go to ctest (for instance: -R host, or --output-on-failure).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
KX_BUILD="$(pwd)/build"
source scripts/wine-env.sh
trap kx_wine_stop EXIT
cd build
ctest --output-on-failure "$@"
