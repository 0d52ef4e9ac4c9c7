# What the Windows test scripts under Wine share; sourced, not run. With the wineserver and the
# namespace (scripts/wine-prefix.sh): each script runs itself inside the loopback-only namespace
# first (enter_loopback_netns "$0" "$@").
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-prefix.sh"

# Keeps Wine quiet and lets the programs find their DLLs in their own folder alone, as on a
# Windows machine; stops with 2 unless WINEPREFIX names the run's own prefix, or while a
# wineserver of that prefix runs outside this namespace. With none running, starts one here, which
# the script ends with end_own_wineserver. NAME leads the message.
use_run_prefix() {
    if [ -z "${WINEPREFIX:-}" ]; then
        echo "$1: WINEPREFIX names no prefix of this run" >&2
        exit 2
    fi
    export WINEDEBUG=-all
    # Wine's menu builder would write into this machine's desktop menus.
    export WINEDLLOVERRIDES=winemenubuilder.exe=d
    unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
    join_prefix_wineserver "$1"
}

# Waits up to SECONDS for COMMAND to succeed.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}
