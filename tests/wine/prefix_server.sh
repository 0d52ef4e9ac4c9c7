#!/usr/bin/env bash
# The scripts that run Windows programs under Wine, against a Wine prefix whose wineserver was
# started in another network namespace: under Wine that wineserver makes the programs' sockets,
# in its own namespace. Each script (the Windows test run, the runner of one test program, the
# end-to-end and boardctl tests) must stop with 2, saying why, before it runs anything, removes
# the prefix or ends that wineserver. A wineserver in the script's own namespace, the run's, is
# used; with none, the runner of one program starts its own and has waited for its end when it
# ends. Skipped (77) where Wine is not installed or no second namespace can be made.
#   tests/wine/prefix_server.sh SOURCE_DIR
set -euo pipefail

source=${1:?usage: $0 SOURCE_DIR}
for tool in wine wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed, so there is no Wine to run Windows programs under"
        exit 77
    fi
done
. "$source/scripts/wine-prefix.sh"

work=$(mktemp -d)
export WINEPREFIX=$work/build/wine-prefix WINEDEBUG=-all
# Wine's menu builder would write into this machine's desktop menus.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
unset DISPLAY
cleanup() {
    end_prefix_wineserver
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "prefix_server: $*" >&2
    exit 1
}

mkdir -p "$WINEPREFIX"
touch "$WINEPREFIX/kept"
"$source/scripts/in-loopback-netns.sh" wineserver 2>/dev/null
elsewhere=$(prefix_wineserver_pid)
[ -n "$elsewhere" ] || fail "the prefix's wineserver did not start"
if [ "$(readlink "/proc/$elsewhere/ns/net")" = "$(readlink /proc/$$/ns/net)" ]; then
    echo "skipped: no second network namespace could be made for a wineserver to run in"
    exit 77
fi

expect_refusal() { # NAME COMMAND...
    local name=$1 status=0
    shift
    "$@" >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "$name ended with $status, not 2: $(cat "$work/out")"
    grep -qF "a wineserver of the Wine prefix $WINEPREFIX is already running" "$work/out" \
        || fail "$name said: $(cat "$work/out")"
    [ -e "$WINEPREFIX/kept" ] || fail "$name removed the prefix"
    [ "$(prefix_wineserver_pid)" = "$elsewhere" ] || fail "$name ended the prefix's wineserver"
}
expect_refusal "the Windows test run" "$source/scripts/test-windows.sh" "$work/qt" "$work/build"
expect_refusal "the runner of one program" "$source/scripts/wine-run-windows.sh" cmd /c exit 0
expect_refusal "the end-to-end test" bash "$source/tests/windows/e2e_wine.sh" "$work/package"
expect_refusal "the boardctl test" bash "$source/tests/windows/boardctl_wine.sh" "$work/package"
echo "prefix_server: each script refused the wineserver that runs elsewhere"

end_prefix_wineserver
! prefix_wineserver_runs || fail "the prefix's wineserver did not end"

# With none running, the runner of one program starts one here and ends with it gone.
status=0
"$source/scripts/wine-run-windows.sh" cmd /c exit 3 >/dev/null 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "the program run alone ended with $status, not its own 3"
! prefix_wineserver_runs || fail "the runner of one program left its wineserver running"

# The run's own wineserver, in this namespace, is the one the program runs with: kept up for the
# whole run (as the Windows test run keeps it with a program that waits), here by persisting.
wineserver -p
ours=$(prefix_wineserver_pid)
[ -n "$ours" ] || fail "the run's wineserver did not start"
status=0
"$source/scripts/wine-run-windows.sh" cmd /c exit 4 >/dev/null 2>&1 || status=$?
[ "$status" -eq 4 ] || fail "the program run with the run's wineserver ended with $status, not 4"
[ "$(prefix_wineserver_pid)" = "$ours" ] || fail "the run's wineserver was replaced or ended"
echo "prefix_server: passed"
