# Sourced by the build and test scripts: a Wine prefix of the build's own,
# no debug chatter, and a wineserver kept up for the whole run.
: "${KX_BUILD:=$(pwd)/build}"
export WINEPREFIX="${WINEPREFIX:-$KX_BUILD/wineprefix}"
export WINEDEBUG=-all
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
wineserver -p >/dev/null 2>&1 || true
# Start Wine's background services now, detached from our output: started
# by the first test instead, they would inherit its pipes and keep CTest
# waiting for their end.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
kx_wine_stop() { wineserver -k >/dev/null 2>&1 || true; }
