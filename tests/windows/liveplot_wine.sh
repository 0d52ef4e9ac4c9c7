#!/usr/bin/env bash
# boardctl.exe plot --live of the laid-out folder under Wine on a desktop of the test's own (Xvfb
# with openbox framing its windows) and a fresh Wine prefix, its window found by its title and read
# back from the X server with ImageMagick's import, driven with X keys. Against boardsim.exe on a
# loopback port: the picture moves with the lines, Space holds it (the same across a second) and
# gives it back, Ctrl+S saves it into the current folder and prints where, q ends it with 0.
# Against boardsim.exe replaying a recording of that board: the analog panel shows every reading,
# and the picture agrees region by region with boardctl.exe plot's picture of the recording's last
# span; the window's close (Alt+F4 through openbox) ends it with 0. And a CSV file followed as it
# grows, drawn as plot draws the whole file at the end; Ctrl+C in the console ends it with 0.
# Faults found: a followed file showed none of the rows added to it (Wine's msvcrt reads nothing
# more from a file that met its end until a seek); Ctrl+S printed the saved file's path with
# forward slashes; and boardctl.exe plot drew every label as boxes (its offscreen platform finds no
# fonts on Windows), which the legends compared pixel for pixel show.
#   tests/windows/liveplot_wine.sh PACKAGE_FOLDER COMPARE_PLOT_PICTURES_EXE
set -euo pipefail

folder=${1:?usage: $0 PACKAGE_FOLDER COMPARE_PLOT_PICTURES_EXE}
compare_tool=${2:?usage: $0 PACKAGE_FOLDER COMPARE_PLOT_PICTURES_EXE}
. "$(dirname "$0")/wine-common.sh"
enter_loopback_netns "$0" "$@"

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
# The laid-out folder's programs find their DLLs beside them, as on a Windows machine; the
# comparing program of the build folder finds them where the run says.
tool_dlls=${WINEPATH:-}
tool_plugins=${QT_PLUGIN_PATH:-}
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
    echo "liveplot: $*" >&2
    for log in "$work"/*.err; do
        [ -s "$log" ] && sed "s/^/  ${log##*/}: /" "$log" >&2
    done
    exit 1
}

start_own_desktop liveplot "$work" import convert compare identify
start_prefix_wineserver liveplot
wineboot -i >/dev/null 2>&1
wineserver -w
cwd=$work/cwd
mkdir -p "$cwd"
size=800x450

# boardsim.exe on a free loopback port with ARGUMENTS; sets sim (its process) and board.
sim=
board=
start_sim() {
    (cd "$cwd" && exec wine "$folder/boardsim.exe" --port 0 "$@") >"$work/sim.out" 2>&1 &
    sim=$!
    pids+=("$sim")
    wait_for 60 grep -q '^boardsim listening on 127.0.0.1 port [0-9]*' "$work/sim.out" \
        || fail "boardsim.exe did not start listening: $(cat "$work/sim.out")"
    board=127.0.0.1:$(sed -n 's/^boardsim listening on 127.0.0.1 port \([0-9]*\).*/\1/p' \
        "$work/sim.out")
}
stop_sim() {
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
}

# boardctl.exe plot --live SOURCE with a span of SPAN, in the current folder; sets live (its
# process) and window, once a window of TITLE shows.
live=
window=
start_live() { # SOURCE SPAN TITLE
    (cd "$cwd" && exec wine "$folder/boardctl.exe" plot --live "$1" --span "$2" --size "$size") \
        >"$work/live.out" 2>"$work/live.err" &
    live=$!
    pids+=("$live")
    window=
    wait_for 60 find_window "$3" || fail "no window titled \"$3\" showed"
}
find_window() {
    window=$(xdotool search --onlyvisible --name "^$(sed 's/[].[\\*^$]/\\&/g' <<<"$1")\$" \
        2>/dev/null | head -n1)
    [ -n "$window" ]
}
# Ends once boardctl.exe has ended, with its status.
wait_live() {
    wait_for 30 bash -c "! kill -0 $live 2>/dev/null" || fail "boardctl.exe plot --live did not end"
    local status=0
    wait "$live" || status=$?
    [ "$status" -eq 0 ] || fail "boardctl.exe plot --live ended with $status, not 0"
    xdotool search --onlyvisible --name '^boardctl plot ' >/dev/null 2>&1 \
        && fail "the window is still there"
    return 0
}

press() { # KEYS
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers "$1"
}

# The plot as the X server shows it, its status line left out, into FILE.
grab() { # FILE
    import -window "$window" "$work/grabbed.png" 2>/dev/null \
        && convert "$work/grabbed.png" -crop "$size+0+0" +repage "$1"
}
same_pictures() { compare -metric AE "$1" "$2" null: >/dev/null 2>&1; }
# The plot once it has stood still for a moment, into FILE.
picture() { # FILE
    grab "$work/before.png" || true
    for _ in $(seq 40); do
        sleep 0.3
        grab "$1" || continue
        same_pictures "$1" "$work/before.png" && return 0
        mv "$1" "$work/before.png"
    done
    fail "the picture did not stand still"
}
moves() { # FILE: whether the plot shown now differs from FILE
    grab "$work/now.png" && ! same_pictures "$work/now.png" "$1"
}

# The picture shown against boardctl.exe plot's picture of a recording, region by region.
compare_with_plot() { # SHOWN RECORDING
    (cd "$cwd" && wine "$folder/boardctl.exe" plot "$2" -o expected.png --size "$size") \
        2>"$work/plot.err" || fail "plot of $2 ended with $?"
    WINEPATH=$tool_dlls QT_PLUGIN_PATH=$tool_plugins wine "$compare_tool" "$(winepath -w "$1")" \
        "$(winepath -w "$cwd/expected.png")" 16 >"$work/compare.log" 2>&1 \
        || { cat "$work/compare.log" >&2; fail "the window does not show what plot draws of $2"; }
}

# The rows of a CSV recording from SPAN_MS before its last row on, the header first.
last_of_recording() { # RECORDING SPAN_MS OUTPUT
    python3 - "$@" <<'PY'
import csv, datetime, sys
source, span, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = list(csv.reader(open(source, newline="", encoding="utf-8")))
def at(row):
    return datetime.datetime.fromisoformat(row[0].replace("Z", "+00:00"))
end = at(rows[-1])
kept = [row for row in rows[1:] if (end - at(row)).total_seconds() * 1000 <= span]
with open(output, "w", newline="", encoding="utf-8") as file:
    csv.writer(file, lineterminator="\r\n").writerows([rows[0]] + kept)
PY
}

# A board's lines: they move the picture, Space holds it and gives it back, Ctrl+S saves it.
start_sim --interval 50
start_live "$board" 5s "boardctl plot $board: connected"
sleep 2
grab "$work/running.png" || fail "the window could not be read back"
wait_for 10 moves "$work/running.png" || fail "the picture does not move with the lines"
press space
picture "$work/held.png"
sleep 1
grab "$work/later.png"
same_pictures "$work/later.png" "$work/held.png" || fail "the picture moved while paused"

press ctrl+s
wait_for 20 test -s "$work/live.out" || fail "Ctrl+S printed no file"
saved=$(head -n1 "$work/live.out" | tr -d '\r')
[[ $saved == [A-Z]:\\* ]] || fail "Ctrl+S printed \"$saved\", not a Windows path"
saved_file=$(winepath -u "$saved")
[ "$(dirname "$saved_file")" = "$cwd" ] || fail "Ctrl+S saved $saved, not into the current folder"
[[ $(basename "$saved_file") == boardctl-plot-*.png ]] || fail "Ctrl+S saved $saved"
[ "$(identify -format '%wx%h' "$saved_file")" = "$size" ] || fail "the saved picture is not $size"
same_pictures "$saved_file" "$work/held.png" || fail "the saved picture is not the one shown"

press space
wait_for 10 moves "$work/held.png" || fail "the picture stands after the resume"
press q
wait_live
echo "liveplot: a board's lines shown, held by Space, saved by Ctrl+S into $saved; q ended it"

# The same board recorded, then replayed to the live plot: the picture is plot's of the
# recording's last 5 s.
(cd "$cwd" && wine "$folder/boardctl.exe" record "$board" -o run.csv --lines 140) \
    2>"$work/record.err" || fail "record ended with $?"
stop_sim
start_sim --replay run.csv
start_live "$board" 5s "boardctl plot $board: connected"
# The replay lasts 7 s; the picture stands still once its last line has come.
sleep 6
picture "$work/replayed.png"
last_of_recording "$cwd/run.csv" 5000 "$cwd/last.csv"
compare_with_plot "$work/replayed.png" last.csv
press alt+F4
wait_live
stop_sim
echo "liveplot: the replayed board drawn as plot draws its recording; the window's close ended it"

# A followed file: the recording's first 4 s, then the rest in pieces that end inside a row.
python3 -c '
import sys
rows = open(sys.argv[1], "rb").read().split(b"\r\n")
open(sys.argv[2], "wb").write(b"\r\n".join(rows[:81]) + b"\r\n")' "$cwd/run.csv" "$cwd/grow.csv"
start_live grow.csv 5s "boardctl plot grow.csv: following"
picture "$work/first.png"
offset=$(stat -c %s "$cwd/grow.csv")
total=$(stat -c %s "$cwd/run.csv")
while ((offset < total)); do
    tail -c +"$((offset + 1))" "$cwd/run.csv" | head -c 1500 >>"$cwd/grow.csv"
    offset=$(stat -c %s "$cwd/grow.csv")
    sleep 0.1
done
picture "$work/grown.png"
same_pictures "$work/grown.png" "$work/first.png" && fail "the rows added did not show"
compare_with_plot "$work/grown.png" last.csv
# Ctrl+C in its console: Wine hands SIGINT to the program as the console's CTRL_C_EVENT.
kill -INT "$live"
wait_live
echo "liveplot: a growing file followed and drawn as plot draws it; Ctrl+C ended it"
echo "liveplot: passed"
