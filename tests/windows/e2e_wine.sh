#!/usr/bin/env bash
# The Windows programs of the laid-out folder, end to end under Wine in an X server (Xvfb):
# boardsim.exe on a loopback port; boardterm.exe with its main settings file written
# first into the Wine prefix's %LOCALAPPDATA%\ICS\boardterm.ini, naming 127.0.0.1 and that port.
# Checked: the first line on the wire, a report reaching the digital panel (read from an X
# screenshot), a real X click on a pin item arriving as the single-pin command, CLOSE_SESSION at
# close, both programs ending with 0, and the settings file rewritten in its text form.
# Window positions are those of the window's design.
#   tests/windows/e2e_wine.sh PACKAGE_FOLDER      (WINEPREFIX names the run's own prefix)
set -euo pipefail

folder=${1:?usage: $0 PACKAGE_FOLDER}
. "$(dirname "$0")/wine-common.sh"
enter_loopback_netns "$0" "$@"
use_run_prefix e2e

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    end_own_wineserver
    rm -rf "$work"
}
trap cleanup EXIT

trap 'echo "e2e: line $LINENO failed: $BASH_COMMAND" >&2' ERR

fail() {
    echo "e2e: $*" >&2
    [ -e "$work/sim.out" ] && sed 's/^/  boardsim: /' "$work/sim.out" >&2
    exit 1
}

sim_printed() { grep -qxF -- "$1" <(tr -d '\r' <"$work/sim.out"); }

# Wine's desktop process serves every program of one prefix on one X display, so the test takes
# the display of the run that made the prefix, and starts an X server of its own only without one.
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    pids+=($!)
    wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
    export DISPLAY=:$(cat "$work/display")
fi

wine "$folder/boardsim.exe" --port 0 --interval 0 --once >"$work/sim.out" 2>&1 &
sim=$!
pids+=("$sim")
wait_for 60 grep -q '^boardsim listening on 127.0.0.1 port [0-9]*' "$work/sim.out" \
    || fail "boardsim.exe did not start listening"
port=$(sed -n 's/^boardsim listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/sim.out")

local_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
settings=$local_data/ICS/boardterm.ini
mkdir -p "$(dirname "$settings")"
printf '[Data]\r\nServer=127.0.0.1\r\nPort=%s\r\n\r\n[Window]\r\nTop=40\r\nLeft=30\r\n' "$port" \
    >"$settings"

mkdir -p "$work/cwd"
(cd "$work/cwd" && exec wine "$folder/boardterm.exe") &
terminal=$!
pids+=("$terminal")

# The window and its geometry, read together: Wine may replace a window while it starts, and
# shows it where it likes before the program has moved it to its saved place (Left=30).
window_shows() {
    window=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n1)
    [ -n "$window" ] && geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) \
        && eval "$geometry" && [ "$X" = 30 ]
}
wait_for 60 window_shows || fail "the terminal's window did not show at its place ($geometry);" \
    "windows: $(xdotool search --name . 2>/dev/null | while read -r id; do
        xdotool getwindowname "$id"; done)"
eval "$geometry"
origin_x=$X origin_y=$Y
echo "e2e: the window shows at $origin_x,$origin_y, ${WIDTH}x$HEIGHT"

# The first line of the session is the command line's design text.
wait_for 30 sim_printed "<- tjbbvbnghjgbnmnbbmnnnnnkkjjnhhgbbbbbvbb" \
    || fail "the first line did not arrive"
wait_for 30 sim_printed "-> R 0 0 R 1 0" || fail "boardsim did not report its state"

# Grey level 0 to 255 at a window point.
grey_at() {
    import -window root "$work/shot.png"
    convert "$work/shot.png" -crop "1x1+$((origin_x + $1))+$((origin_y + $2))" -colorspace gray \
        -format '%[fx:int(255*r)]' info:
}
# The middle of the small window of digital item $1: the panel (8,380 548x50) holds 14 items in
# columns, each a 15-pixel caption above its small window.
item_x() { echo $((8 + (2 * $1 + 1) * 548 / 28)); }
item_y=$((380 + 15 + (50 - 15) / 2))
# A pin reported 0 shows in the menu highlight (dark), any other value in the window colour.
pin_dark() { (($(grey_at "$(item_x "$1")" "$item_y") < 200)); }
pin_light() { (($(grey_at "$(item_x "$1")" "$item_y") > 225)); }

wait_for 30 pin_dark 5 || fail "digital pin 5 is not shown as reported 0"

click() {
    xdotool mousemove --sync $((origin_x + $1)) $((origin_y + $2)) click 1
}
# Clicks reach a window that Wine has made the active one; a busy machine may not have done so yet.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
click 230 300 # the single-pin mode: second column of ChoiceTrybeWork (8,267 385x54)
click "$(item_x 5)" "$item_y"
wait_for 30 sim_printed "<- S D 5 1" || fail "the pin click did not reach the wire"
wait_for 30 sim_printed "-> D 5 1" || fail "boardsim did not report the pin"
wait_for 30 pin_light 5 || fail "digital pin 5 is not shown as reported 1"
pin_dark 4 || fail "digital pin 4 changed with pin 5"

click 515 296 # CloseProgram (461,284 109x25)
wait_for 30 sim_printed "<- CLOSE_SESSION" || fail "CLOSE_SESSION did not arrive"
# The closing message box is titled with the program's name; Return dismisses it.
box_id() { xdotool search --onlyvisible --name '^boardterm$' 2>/dev/null | head -n1; }
box_shows() { [ -n "$(box_id)" ]; }
wait_for 30 box_shows || fail "the closing message box did not show"
box=$(box_id)
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
xdotool key --window "$box" Return

wait_for 30 bash -c "! kill -0 $terminal 2>/dev/null" || fail "the terminal did not end"
wait "$terminal" || fail "the terminal ended with $?"
wait_for 30 bash -c "! kill -0 $sim 2>/dev/null" || fail "boardsim did not end after the session"
wait "$sim" || fail "boardsim ended with $?"

# The settings file in its text form: [Window] gains the size behind what it had, and the command
# saved is the pin command that stood in the command line before the closing command.
expected_head=$(printf '[Data]\r\nServer=127.0.0.1\r\nPort=%s\r\nCommand=S D 5 1\r\n\r\n[Window]\r\nTop=40\r\nLeft=30\r\nWidth=' "$port")
saved=$(cat "$settings"; echo .)
saved=${saved%.}
[[ $saved == "$expected_head"* ]] || fail "settings file rewritten as: $(od -c "$settings" | head -20)"
tail_part=${saved#"$expected_head"}
[[ $tail_part =~ ^[0-9]+$'\r\n'Height=[0-9]+$'\r\n\r\n'$ ]] \
    || fail "settings file ends as: $(printf %q "$tail_part")"
echo "e2e: passed"
