#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix the caller made for the run
# (scripts/test-windows.sh), never in a user's own prefix, inside the loopback-only network
# namespace: with the run's wineserver when it runs in this namespace, else with one started here
# and waited for; a wineserver of the prefix that runs elsewhere is refused (exit status 2).
set -euo pipefail
. "$(dirname "$0")/wine-prefix.sh"
enter_loopback_netns "$0" "$@"
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-run-windows: WINEPREFIX names no prefix of this run" >&2
    exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
# Wine's menu builder would write into this machine's desktop menus and file associations.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d}
join_prefix_wineserver wine-run-windows
if [ -z "$own_wineserver" ]; then
    exec wine "$@"
fi
status=0
wine "$@" || status=$?
end_own_wineserver
exit "$status"
