#!/usr/bin/env bash
# The window's placement under Wine on a real desktop: an X server (Xvfb) with a window manager
# (openbox) framing the window, and a fresh Wine prefix, both the test's own. boardterm.exe of the
# laid-out folder starts again and again over one settings file (%LOCALAPPDATA%\ICS\boardterm.ini,
# naming 127.0.0.1 and a listener of the test's) and is closed each time as a person closes it
# (Alt+F4, then Return on the closing box). Each time the window stands where the file says and
# saves the placement it started with, at the screen's left and top edges too.
# Fault found: a window saved at Left=0 came back at Left=1 and saved that: openbox keeps its own
# border on the screen when it frames the window, and the window took Wine's guess at its frame,
# known at once, as the frame it was placed in for good.
#   tests/windows/placement_wine.sh PACKAGE_FOLDER
set -euo pipefail

folder=${1:?usage: $0 PACKAGE_FOLDER}
. "$(dirname "$0")/wine-common.sh"
enter_loopback_netns "$0" "$@"

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
quiet_wine_environment
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    end_prefix_wineserver
    end_own_desktop
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "placement: $*" >&2
    exit 1
}

start_own_desktop placement "$work" xdotool xprop xwininfo

start_prefix_wineserver placement
wineboot -i >/dev/null 2>&1
wineserver -w
local_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
settings=$local_data/ICS/boardterm.ini
mkdir -p "$(dirname "$settings")" "$work/cwd"

# The board: a loopback listener that takes one session after another and reads each to its end.
python3 - "$work/port" <<'PY' &
import socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
open(sys.argv[1], "w").write(str(listener.getsockname()[1]))
while True:
    session, _ = listener.accept()
    while session.recv(65536):
        pass
    session.close()
PY
pids+=($!)
wait_for 20 test -s "$work/port" || fail "the listener did not start"
port=$(cat "$work/port")

# The [Window] keys of the settings file, as "Left Top Width Height".
saved_placement() {
    tr -d '\r' <"$settings" | awk -F= '
        /^\[/ { window = ($0 == "[Window]") }
        window && $1 ~ /^(Left|Top|Width|Height)$/ { value[$1] = $2 }
        END { print value["Left"], value["Top"], value["Width"], value["Height"] }'
}

# The window's client area on the X screen, as "X Y", once the window manager has framed it.
window=
client_position() {
    window=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n1)
    [ -n "$window" ] && xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= ' \
        || return 1
    xwininfo -id "$window" 2>/dev/null \
        | sed -n 's/^ *Absolute upper-left \([XY]\): *\(-\?[0-9]*\)$/\2/p' | paste -sd' '
}

# Alt+F4 to the window, which openbox turns into a close request, then Return on the closing box;
# each tried again while it has not taken effect (a key can come before openbox has made its
# window the active one).
box_id() { xdotool search --onlyvisible --name '^boardterm$' 2>/dev/null | head -n1; }
box_shows() { [ -n "$(box_id)" ]; }
press() { # WINDOW KEYS
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key --clearmodifiers "$2"
}
close_as_a_person_would() {
    local attempt
    for attempt in 1 2 3; do
        press "$window" alt+F4
        wait_for 10 box_shows && break
    done
    box_shows || fail "the closing box did not show"
    for attempt in 1 2 3; do
        press "$(box_id)" Return
        wait_for 10 bash -c "! xdotool search --onlyvisible --name '^boardterm$' >/dev/null 2>&1" \
            && return 0
    done
    fail "the closing box did not go"
}

# Where the client area stands: settled when the same in two looks a second apart, or at the
# place expected.
shown=
before=
settled() {
    shown=$(client_position) || return 1
    [ "$shown" = "$before" ] && return 0
    before=$shown
    sleep 1
    return 1
}
expected=
at_place() {
    shown=$(client_position) && [ "$shown" = "$expected" ]
}

# Wine puts the client area at Left and Top plus its guess at the frame, learnt from a placement
# well inside the screen, which no window manager moves.
offset=
run_and_close() { # LEFT TOP WIDTH HEIGHT
    local left=$1 top=$2 wanted="$1 $2 $3 $4" terminal x y
    (cd "$work/cwd" && exec wine "$folder/boardterm.exe") &
    terminal=$!
    pids+=("$terminal")
    wait_for 60 client_position >/dev/null || fail "the window did not show framed"
    if [ -z "$offset" ]; then
        before=
        wait_for 30 settled || fail "the window did not settle"
        read -r x y <<<"$shown"
        offset="$((x - left)) $((y - top))"
        echo "placement: Wine puts the client area at Left + ${offset% *}, Top + ${offset#* }"
    fi
    expected="$((left + ${offset% *})) $((top + ${offset#* }))"
    wait_for 30 at_place || fail "placed at $wanted, the client area stands at $shown, not $expected"
    close_as_a_person_would
    wait_for 30 bash -c "! kill -0 $terminal 2>/dev/null" || fail "the program did not end"
    wait "$terminal" || fail "the program ended with $?"
    [ "$(saved_placement)" = "$wanted" ] \
        || fail "placed at $wanted (Left Top Width Height), the window saved $(saved_placement)"
}

for placement in "220 57 600 590" "0 0 600 590"; do
    printf '[Data]\r\nServer=127.0.0.1\r\nPort=%s\r\n\r\n[Window]\r\nLeft=%s\r\nTop=%s\r\nWidth=%s\r\nHeight=%s\r\n' \
        "$port" $placement >"$settings"
    for run in 1 2; do
        run_and_close $placement
        echo "placement: $placement (Left Top Width Height), run $run, stood and was saved as placed"
    done
done
echo "placement: passed"
