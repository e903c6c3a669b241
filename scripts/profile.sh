#!/usr/bin/env bash
# Samples the benchmark's figures whose names hold TEXT with perf and prints
# where the time goes, by function: bash scripts/profile.sh "kxDllCall f4" [reps]
# It builds into build-profile/, with the symbols kept in kexal.dll.
set -euo pipefail
cd "$(dirname "$0")/.."
figure="${1:?usage: scripts/profile.sh FIGURE-TEXT [repetitions]}"
reps="${2:-2000}"
command -v perf >/dev/null 2>&1 || { echo "profile: perf is not installed" >&2; exit 1; }
cmake -S . -B build-profile -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKX_STRIP=OFF >/dev/null
cmake --build build-profile -j"$(nproc)" --target kexal kxbench kxtestdll -- --no-print-directory >/dev/null
KX_BUILD="$(pwd)/build-profile"
source scripts/wine-env.sh
trap kx_wine_stop EXIT
cd build-profile
perf record -q -e cpu-clock -F 10000 -o perf.data wine kxbench.exe -f "$figure" -r "$reps" | grep -v "not chosen"
python3 ../scripts/perf_report.py perf.data kexal.dll
