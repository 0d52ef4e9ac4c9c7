# What the scripts that run Windows programs under Wine share about the network namespace and the
# Wine prefix's wineserver; sourced, not run. WINEPREFIX names the prefix.
#
# Under Wine a Windows program's sockets are made by its prefix's wineserver, in the network
# namespace that the wineserver was started in, whatever namespace the program runs in. So a
# program is cut off from the network only if the wineserver of its prefix was started inside the
# loopback-only namespace: each script runs inside that namespace, starts the wineserver there
# itself, refuses a prefix whose wineserver is already running elsewhere, and ends only once the
# wineserver it started has ended.

wine_prefix_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Runs the calling script (SCRIPT ARGUMENTS...) again inside the loopback-only namespace, unless
# it runs there already. Where no namespace can be made, in-loopback-netns.sh runs it as it is.
enter_loopback_netns() {
    if [ "${BOARDTERM_LOOPBACK_ONLY:-}" != 1 ] && [ "${BOARDTERM_IN_NETNS:-}" != 1 ]; then
        exec env BOARDTERM_IN_NETNS=1 "$wine_prefix_scripts/in-loopback-netns.sh" bash "$@"
    fi
}

# Whether a wineserver of WINEPREFIX is running (Wine's own answer: signal 0 to the holder of the
# prefix's server lock).
prefix_wineserver_runs() {
    [ -d "$WINEPREFIX" ] && wineserver -k0 2>/dev/null
}

# The process id of WINEPREFIX's wineserver, or nothing: a wineserver works in a folder named
# after its prefix's device and inode, server-DEVICE-INODE in hexadecimal. One that has just
# started may not work there yet, so a running one is looked for again for a moment.
prefix_wineserver_pid() {
    prefix_wineserver_runs || return 0
    local folder attempt process name cwd
    folder=$(printf 'server-%x-%x' "0x$(stat -c %D "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    for attempt in $(seq 20); do
        for process in /proc/[0-9]*; do
            name=
            read -r name 2>/dev/null <"$process/comm" || continue
            [[ $name == wineserver* ]] || continue
            cwd=$(readlink "$process/cwd" 2>/dev/null) || continue
            if [ "${cwd##*/}" = "$folder" ]; then
                echo "${process#/proc/}"
                return 0
            fi
        done
        sleep 0.1
    done
}

# Stops the script with 2 while a wineserver of WINEPREFIX is running: started before this
# script, it may run outside the namespace, and would make the script's sockets there. NAME leads
# the message.
refuse_running_wineserver() {
    prefix_wineserver_runs || return 0
    local pid
    pid=$(prefix_wineserver_pid)
    echo "$1: a wineserver of the Wine prefix $WINEPREFIX is already running (process" \
        "${pid:-unknown}); it would make this run's sockets in the network namespace it was" \
        "started in. End it first: WINEPREFIX=$WINEPREFIX wineserver -k" >&2
    exit 2
}

# Makes the prefix's folder and starts its wineserver here, inside this script's namespace;
# refuses (2) while one is already running. The wineserver ends once the last program of the
# prefix has ended; a later Wine command of the script starts it again, here too.
start_prefix_wineserver() {
    mkdir -p "$WINEPREFIX"
    refuse_running_wineserver "$1"
    # Wine's own start fails while a wineserver of the prefix runs, should one have come since.
    if ! wineserver; then
        echo "$1: the wineserver of the Wine prefix $WINEPREFIX did not start here" >&2
        exit 2
    fi
}

# For a script that runs in the prefix of a run that has started its wineserver: a wineserver of
# WINEPREFIX that is running must run in this script's own network namespace, the run's, and one
# that runs elsewhere is refused (2). With none running, the script starts its own here
# (own_wineserver=1) and ends it with end_own_wineserver.
own_wineserver=
join_prefix_wineserver() {
    local pid
    pid=$(prefix_wineserver_pid)
    if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/ns/net")" = "$(readlink /proc/$$/ns/net)" ]; then
        return 0
    fi
    if prefix_wineserver_runs; then
        echo "$1: a wineserver of the Wine prefix $WINEPREFIX is already running (process" \
            "${pid:-unknown}) outside this script's network namespace, where it would make the" \
            "script's sockets. End it first: WINEPREFIX=$WINEPREFIX wineserver -k" >&2
        exit 2
    fi
    start_prefix_wineserver "$1"
    own_wineserver=1
}

# Ends WINEPREFIX's wineserver and every program of the prefix still running, and waits until it
# has gone.
end_prefix_wineserver() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

# Ends the wineserver that join_prefix_wineserver started, if it started one.
end_own_wineserver() {
    if [ -n "$own_wineserver" ]; then
        end_prefix_wineserver
    fi
}
