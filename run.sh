#!/usr/bin/env bash
# The demo: installs what is missing, builds boardterm, boardsim and boardctl (the console
# companion that the README shows next), starts the simulator on a free loopback port and the
# terminal connected to it, with a settings folder of its own under build/demo/. Closing the
# window stops the simulator. Without a display the demo runs under Xvfb for a few seconds and a
# screenshot is saved instead. The user's own settings are never touched:
# the terminal gets XDG_DATA_HOME and its current directory inside the demo folder.
#   BOARDTERM_BUILD_DIR=dir ./run.sh   builds into dir instead of build/
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
build=$root/${BOARDTERM_BUILD_DIR:-build}
demo=$build/demo
ini=$demo/data/ICS/boardterm.ini

scripts/install-deps.sh demo
# A build folder of its own is made without the tests, which need what ./test.sh installs; one that
# ./test.sh has made keeps them.
testing=()
[ -f "$build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" >/dev/null
cmake --build "$build" --target boardterm boardsim boardctl -j "$(nproc)"

pids=()
stop_all() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap stop_all EXIT

mkdir -p "$demo/data/ICS"
sim_log=$demo/boardsim.log
"$build/sim/boardsim" --port 0 >"$sim_log" 2>&1 &
pids+=($!)
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^boardsim listening on 127\.0\.0\.1 port \([0-9]*\)$/\1/p' "$sim_log")
    [ -n "$port" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "boardsim did not start:" >&2
    cat "$sim_log" >&2
    exit 1
fi
echo "boardsim listens on 127.0.0.1 port $port; its conversation goes to $sim_log"

# The demo's settings file is written afresh on every run, naming the simulator and nothing else:
# the demo folder is the demo's own, and the window runs outside any network namespace, so no line
# of an older file may survive to send it elsewhere.
rm -f "$ini"
printf '[Data]\r\nServer=127.0.0.1\r\nPort=%s\r\n\r\n' "$port" >"$ini"

if [ -n "${DISPLAY:-}" ]; then
    (cd "$demo" && XDG_DATA_HOME="$demo/data" exec "$build/app/boardterm")
    exit 0
fi

echo "No display: running the demo under Xvfb for a few seconds."
display_file=$demo/xvfb-display
: >"$display_file"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>"$demo/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
if [ ! -s "$display_file" ]; then
    echo "Xvfb did not start; see $demo/xvfb.log" >&2
    exit 1
fi
export DISPLAY=:$(tr -d '\n' <"$display_file")
(cd "$demo" && XDG_DATA_HOME="$demo/data" exec "$build/app/boardterm") &
pids+=($!)
sleep 5
screenshot=$demo/screenshot.png
import -window root "$screenshot"
echo "Screenshot of the demo: $screenshot"
