#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine, as many
# at once as there are processors. Extra arguments go to ctest (for
# instance: -R host, or -j1 to run them one at a time).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
KX_BUILD="$(pwd)/build"
source scripts/wine-env.sh
trap kx_wine_stop EXIT
cd build
ctest -j"$(nproc)" --output-on-failure "$@"
