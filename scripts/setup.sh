#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail

need=()
command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || need+=(g++-mingw-w64-i686)
command -v i686-w64-mingw32-windres >/dev/null 2>&1 || need+=(binutils-mingw-w64-i686)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v wine >/dev/null 2>&1 || need+=(wine)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
# The generator tools/kxgen: Debian's Python binding of libclang and the
# libclang headers, of the installed clang's version (Debian's default
# clang without one). It runs on Debian's own /usr/bin/python3.
clang_major=""
if command -v clang >/dev/null 2>&1; then
  clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
fi
if [ -n "$clang_major" ]; then
  /usr/bin/python3 -c 'import clang.cindex' >/dev/null 2>&1 || need+=("python3-clang-$clang_major")
  ls /usr/lib/llvm-"$clang_major"/lib/clang/*/include/stddef.h >/dev/null 2>&1 ||
    need+=("libclang-$clang_major-dev")
else
  /usr/bin/python3 -c 'import clang.cindex' >/dev/null 2>&1 || need+=(python3-clang)
  ls /usr/lib/llvm-*/lib/clang/*/include/stddef.h >/dev/null 2>&1 || need+=(libclang-dev)
fi

if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# mingw's C++ runtime must use posix threads or win32 consistently; the
# default alternative is fine for us, nothing to switch.
echo "setup: toolchain, wine and the generator's libclang ready"
