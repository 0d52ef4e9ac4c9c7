#!/usr/bin/env bash
# Runs the Windows test programs of a build folder under Wine, through CTest, inside a network
# namespace that has loopback alone, with an X server (Xvfb) of their own and a fresh Wine prefix
# in the build folder, whose wineserver the run starts inside the namespace (and refuses to run
# while one of that prefix is already running) and waits for at its end.
#   scripts/test-windows.sh QT_PREFIX BUILD_DIR [CTEST_ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-prefix.sh

qt=${1:?usage: $0 QT_PREFIX BUILD_DIR}
build=${2:?usage: $0 QT_PREFIX BUILD_DIR}
enter_loopback_netns "$0" "$@"

case $build in
    /*) ;;
    *) build=$PWD/$build ;;
esac
export WINEPREFIX=$build/wine-prefix
refuse_running_wineserver windows
export WINEDEBUG=-all
# Wine's menu builder would write into this machine's desktop menus and file associations.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
# The test programs load Qt's and MinGW's DLLs from where they are; the laid-out folder has its own.
# Wine's drive Z: is the root of the machine's file system.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$(windows_path "$qt/bin");$(windows_path "$gcc_runtime");$(windows_path /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH=$qt/plugins
rm -rf "$WINEPREFIX" "$build/xvfb-display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$build/xvfb-display" 2>/dev/null &
xvfb=$!
keeper=
cleanup() {
    [ -n "$keeper" ] && kill "$keeper" 2>/dev/null
    end_prefix_wineserver
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
    [ -s "$build/xvfb-display" ] && break
    sleep 0.1
done
export DISPLAY=:$(cat "$build/xvfb-display")

started=$SECONDS
start_prefix_wineserver windows
wineboot -i >/dev/null 2>&1
wineserver -w
echo "windows: a fresh Wine prefix took $((SECONDS - started)) s"
# A Windows process that waits for the whole run keeps one wineserver and Wine's own services up,
# started here with no output of theirs: a service started by a test program would hold that
# test's output open, and CTest would wait on it. The test programs use that wineserver, the
# run's own, started here again inside the namespace.
start_prefix_wineserver windows
rm -f "$build/wine-keeper"
mkfifo "$build/wine-keeper"
exec 4<>"$build/wine-keeper"
wine cmd /c pause <&4 >/dev/null 2>&1 &
keeper=$!
# When this returns, the services are up, started by one of the two.
wine cmd /c exit >/dev/null 2>&1
# Wine starts its desktop process at the first window of the prefix, and its network drivers
# (nsiproxy) at the first look at the interfaces, each with the output of the program that asked:
# started here, with none, so that no test's output stays open behind its end.
wine rundll32 user32.dll,MessageBeep >/dev/null 2>&1
wine ipconfig >/dev/null 2>&1
# The prefix user's own settings, for any window a test starts as a program of its own (those
# cannot be given a settings folder of theirs): loopback, and a port where nothing listens.
local_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
mkdir -p "$local_data/ICS"
printf '[Data]\r\nServer=127.0.0.1\r\nPort=9\r\n' >"$local_data/ICS/boardterm.ini"
ctest --test-dir "$build" --output-on-failure -j "${BOARDTERM_WINDOWS_JOBS:-8}" "${@:3}" 4<&-
