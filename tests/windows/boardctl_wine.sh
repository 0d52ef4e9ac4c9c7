#!/usr/bin/env bash
# boardctl.exe of the laid-out folder under Wine, against boardsim.exe on a loopback port: a
# recording to CSV read back by Python's csv module (whole rows, CR LF, the header), send with
# --expect, pin toggle, a refused board (exit status 2), and plot drawing the recording.
#   tests/windows/boardctl_wine.sh PACKAGE_FOLDER      (WINEPREFIX names the run's own prefix)
set -euo pipefail

folder=${1:?usage: $0 PACKAGE_FOLDER}
. "$(dirname "$0")/wine-common.sh"
enter_loopback_netns "$0" "$@"
use_run_prefix boardctl

work=$(mktemp -d)
sim=
cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
    end_own_wineserver
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "boardctl: $*" >&2
    exit 1
}

wine "$folder/boardsim.exe" --port 0 --interval 50 >"$work/sim.out" 2>&1 &
sim=$!
wait_for 60 grep -q '^boardsim listening on 127.0.0.1 port [0-9]*' "$work/sim.out" \
    || fail "boardsim.exe did not start listening"
port=$(sed -n 's/^boardsim listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/sim.out")
board=127.0.0.1:$port
ctl() { (cd "$work" && wine "$folder/boardctl.exe" "$@"); }

ctl record "$board" -o run.csv --lines 20 || fail "record ended with $?"
python3 - "$work/run.csv" <<'PY' || fail "the recording does not read back"
import csv, sys
raw = open(sys.argv[1], "rb").read()
assert raw.endswith(b"\r\n") and b"\r\r\n" not in raw, "rows do not end with one CR LF"
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8"), strict=True))
assert rows[0][0] == "time" and rows[0][-1] == "line" and len(rows[0]) == 34, rows[0]
assert len(rows) == 22, len(rows)
assert all(len(row) == 34 for row in rows), "a row is not whole"
assert rows[1][2] == "connected" and rows[2][2] == "line", rows[1][:3]
PY

reply=$(ctl send "$board" "S D 3 1" --expect '^D 3 ' | tr -d '\r') || fail "send ended with $?"
[ "$reply" = "D 3 1" ] || fail "send --expect printed \"$reply\""
toggled=$(ctl pin "$board" D3 toggle | tr -d '\r') || fail "pin ended with $?"
[ "$toggled" = "D3 0" ] || fail "pin toggle printed \"$toggled\""
wait_for 30 grep -q -- '<- S D 3 0' <(tr -d '\r' <"$work/sim.out") \
    || fail "boardsim did not get the toggled pin"

status=0
ctl send 127.0.0.1:1 x 2>"$work/refused.err" || status=$?
[ "$status" -eq 2 ] || fail "a refused board gave exit status $status, not 2"
grep -q 'boardctl: send: cannot connect to 127.0.0.1:1: error #10061' "$work/refused.err" \
    || fail "the refusal said: $(cat "$work/refused.err")"

ctl plot run.csv -o run.png || fail "plot ended with $?"
[ "$(identify -format '%wx%h' "$work/run.png")" = 1600x900 ] || fail "the plot is not 1600x900"
echo "boardctl.exe: record, send, pin, a refusal and plot as on Linux"
