#!/usr/bin/env bash
# Configures and builds everything into build/ (the extender, the tools and
# the tests). Run scripts/setup.sh first on a fresh machine. The compiler's
# output goes to build/build.log; a failed build shows the end of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/build.log
echo "build: into build/, output in $log"
# The toolchain file is read only when the cache is made; naming it again
# on a configured tree makes CMake warn that it was not used.
toolchain=()
[ -f build/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
if ! { cmake -S . -B build "${toolchain[@]}" &&
       cmake --build build -j"$(nproc)" -- --no-print-directory; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build: failed (the whole output is in $log)" >&2
  exit 1
fi
