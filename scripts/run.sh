#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
KX_BUILD="$(pwd)/build"
source scripts/wine-env.sh
trap kx_wine_stop EXIT
cd build
wine kxdemo.exe kexal.dll
