#!/usr/bin/env bash
# Installs what is missing, builds, and runs an example script through the
# script host kxrun under Wine. Another script may be named as argument
# (relative to the repository's folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
KX_BUILD="$(pwd)/build"
source scripts/wine-env.sh
trap kx_wine_stop EXIT
script="${1:-examples/03_cursor_position.kx}"
rule="------------------------------------------------------------------------"
echo "kxrun $script"
echo "$rule"
status=0
wine build/kxrun.exe "$script" || status=$?
echo "$rule"
[ "$status" -eq 0 ] || echo "kxrun ended with status $status (see docs/troubleshooting.md)"
echo "next: bash scripts/run.sh examples/NAME.kx (examples/README.md lists them), the quick start in README.md, docs/guide.md"
exit "$status"
