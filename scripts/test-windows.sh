#!/usr/bin/env bash
# Runs the Windows test programs of a build folder under Wine, through CTest, inside a network
# namespace that has loopback alone, with an X server (Xvfb) of their own and a fresh Wine prefix
# in the build folder.
#   scripts/test-windows.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: $0 BUILD_DIR}
if [ "${BOARDTERM_IN_NETNS:-}" != 1 ]; then
    exec env BOARDTERM_IN_NETNS=1 scripts/in-loopback-netns.sh "$0" "$@"
fi

export WINEPREFIX=$PWD/$build/wine-prefix
export WINEDEBUG=-all
rm -rf "$WINEPREFIX"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$build/xvfb-display" 2>/dev/null &
xvfb=$!
cleanup() {
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$build/xvfb-display" ] && break
    sleep 0.1
done
export DISPLAY=:$(cat "$build/xvfb-display")

started=$SECONDS
wineboot -i >/dev/null 2>&1
wineserver -w
echo "windows: a fresh Wine prefix took $((SECONDS - started)) s"
# One wineserver for the whole run, so that the test programs do not each start their own.
wineserver -p
ctest --test-dir "$build" --output-on-failure -j "${BOARDTERM_WINDOWS_JOBS:-8}"
