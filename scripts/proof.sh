#!/usr/bin/env bash
# The layout proof by hand: installs what is missing, builds, and checks the
# extender's layouts of every structure and union that the generator can
# express against the mingw-w64 compiler's, under Wine. Without arguments it
# checks windows.h (as the test layout_proof does); extra arguments go to
# tools/kxgen/layout_proof.py: --platform for every header the generator
# reads (windows.h, winsock2.h, shlobj.h, commctrl.h, ...), --library for
# defs/, --header FILE for a header of one's own, --index build/defs/kexal.kxl
# for the library index (its layouts, constants and procedures).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
KX_BUILD="$(pwd)/build"
source scripts/wine-env.sh
trap kx_wine_stop EXIT
/usr/bin/python3 tools/kxgen/layout_proof.py --build build "$@"
