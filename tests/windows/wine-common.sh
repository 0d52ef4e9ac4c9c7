# What the Windows test scripts under Wine share; sourced, not run. With the wineserver and the
# namespace (scripts/wine-prefix.sh): each script runs itself inside the loopback-only namespace
# first (enter_loopback_netns "$0" "$@").
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-prefix.sh"

# Keeps Wine quiet and lets the programs find their DLLs in their own folder alone, as on a
# Windows machine.
quiet_wine_environment() {
    export WINEDEBUG=-all
    # Wine's menu builder would write into this machine's desktop menus.
    export WINEDLLOVERRIDES=winemenubuilder.exe=d
    unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
}

# The Wine environment for the run's own prefix; stops with 2 unless WINEPREFIX names it, or
# while a wineserver of that prefix runs outside this namespace. With none running, starts one
# here, which the script ends with end_own_wineserver. NAME leads the message.
use_run_prefix() {
    if [ -z "${WINEPREFIX:-}" ]; then
        echo "$1: WINEPREFIX names no prefix of this run" >&2
        exit 2
    fi
    quiet_wine_environment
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

# A desktop of the script's own: an X server (Xvfb) on a display number that no socket or lock
# file on the machine names, claimed with a lock file of X's own form far from :0 (Xvfb's own pick
# starts from :0 and, in a network namespace, sees neither the servers of other namespaces nor
# their sockets), with a window manager (openbox) framing its windows. Sets DISPLAY; FOLDER holds
# its files, and end_own_desktop ends it. Without Xvfb, openbox or an X tool of TOOLS..., the
# script is skipped (77). NAME leads the messages.
desktop_pids=()
desktop_lock=
start_own_desktop() { # NAME FOLDER TOOLS...
    local name=$1 folder=$2 tool step number
    shift 2
    for tool in Xvfb openbox xdotool "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed, so there is no desktop to test on"
            exit 77
        fi
    done
    for step in $(seq 0 799); do
        number=$((100 + ($$ + step) % 800))
        [ -e "/tmp/.X11-unix/X$number" ] && continue
        if (set -o noclobber && printf '%10d\n' $$ >"/tmp/.X$number-lock") 2>/dev/null; then
            desktop_lock=/tmp/.X$number-lock
            break
        fi
    done
    if [ -z "$desktop_lock" ]; then
        echo "$name: no free display number could be claimed" >&2
        exit 1
    fi
    Xvfb ":$number" -nolock -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$folder/display" 2>/dev/null &
    desktop_pids+=($!)
    export DISPLAY=:$number
    if ! wait_for 20 test -s "$folder/display" || [ "$(cat "$folder/display")" != "$number" ] \
        || [ "$(xdotool getdisplaygeometry)" != "1024 768" ]; then
        echo "$name: Xvfb did not start on :$number" >&2
        exit 1
    fi
    openbox --sm-disable --startup "touch $folder/openbox-ready" >/dev/null 2>&1 &
    desktop_pids+=($!)
    if ! wait_for 20 test -e "$folder/openbox-ready"; then
        echo "$name: openbox did not start managing the screen" >&2
        exit 1
    fi
}

end_own_desktop() {
    if ((${#desktop_pids[@]})); then
        kill "${desktop_pids[@]}" 2>/dev/null || true
    fi
    if [ -n "$desktop_lock" ]; then
        rm -f "$desktop_lock"
    fi
}
