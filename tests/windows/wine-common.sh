# What the Windows test scripts under Wine share; sourced, not run.

# Keeps Wine quiet and lets the programs find their DLLs in their own folder alone, as on a
# Windows machine; stops with 2 unless WINEPREFIX names the run's own prefix. NAME leads the
# message.
use_run_prefix() {
    if [ -z "${WINEPREFIX:-}" ]; then
        echo "$1: WINEPREFIX names no prefix of this run" >&2
        exit 2
    fi
    export WINEDEBUG=-all
    unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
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
