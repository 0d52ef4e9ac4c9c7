#!/usr/bin/env bash
# The window as a desktop sees it, under a real X server (Xvfb): it carries the program's icon
# (_NET_WM_ICON, 256 pixels square) and the window class that the desktop entry's StartupWMClass
# names, so that docks and task bars match the window to its entry. The program runs with the
# test run's network guard and a settings file of its own naming a closed loopback port.
#   desktop_window.sh BOARDTERM DESKTOP_ENTRY
# Exits 77 (counted as skipped), saying why, when no X server can be had.
set -euo pipefail

boardterm=$1
entry=$2

for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
children=()
cleanup() {
    # The program first, then its X server.
    for ((index = ${#children[@]} - 1; index >= 0; index--)); do
        kill "${children[index]}" 2>/dev/null || true
        wait "${children[index]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
children+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "skipped: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=:$(head -n1 "$work/display")

mkdir -p "$work/data/ICS" "$work/cwd"
# Port 9 on loopback: nothing listens there in the test run's namespace, so the connect is refused.
printf '[Data]\r\nServer=127.0.0.1\r\nPort=9\r\n' >"$work/data/ICS/boardterm.ini"
(cd "$work/cwd" && exec env QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$work/data" \
    LD_PRELOAD="${BOARDTERM_NETGUARD:-}" "$boardterm") &
children+=($!)

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n1) \
    || { echo "FAIL: the window did not show"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

wm_class=$(xprop -id "$window" WM_CLASS)
wanted_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wanted_class" ] || fail "the desktop entry names no StartupWMClass"
[[ "$wm_class" == *"\"$wanted_class\""* ]] \
    || fail "the window's class ($wm_class) is not the entry's StartupWMClass $wanted_class"

# _NET_WM_ICON is a list of images, each its width and height and then its pixels.
icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON)
[[ "$icon" == "_NET_WM_ICON = 256, 256,"* ]] \
    || fail "the window carries no 256-pixel icon: ${icon:0:80}"

if ((failures)); then
    echo "$failures failures"
    exit 1
fi
echo "window $window: $wm_class, a 256-pixel icon"
