#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix the caller made for the run
# (scripts/test-windows.sh); never in a user's own prefix.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-run-windows: WINEPREFIX names no prefix of this run" >&2
    exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
