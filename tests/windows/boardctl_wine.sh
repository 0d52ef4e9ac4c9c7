#!/usr/bin/env bash
# boardctl.exe of the laid-out folder under Wine, against boardsim.exe on a loopback port: a
# recording to CSV read back by Python's csv module (whole rows, CR LF, the header), send with
# --expect, pin toggle, a refused board (exit status 2), plot drawing the recording, and the MQTT
# bridge against a mosquitto of this machine on the same loopback (the Windows program's sockets
# are the wineserver's, in the same loopback-only namespace): the board's state published, a pin
# switched from the broker, every board offline by the will when boardctl.exe is killed, and the
# bridge over TLS trusting an authority of the test's own.
#   tests/windows/boardctl_wine.sh PACKAGE_FOLDER      (WINEPREFIX names the run's own prefix)
set -euo pipefail

folder=${1:?usage: $0 PACKAGE_FOLDER}
. "$(dirname "$0")/wine-common.sh"
enter_loopback_netns "$0" "$@"
use_run_prefix boardctl

work=$(mktemp -d)
sim=
broker=
bridge=
cleanup() {
    for pid in "$bridge" "$broker" "$sim"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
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
# Whether boardsim has printed a line holding TEXT; read afresh at every call, so that wait_for
# sees what comes later.
sim_printed() { tr -d '\r' <"$work/sim.out" | grep -q -- "$1"; }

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
wait_for 30 sim_printed '<- S D 3 0' \
    || fail "boardsim did not get the toggled pin"

status=0
ctl send 127.0.0.1:1 x 2>"$work/refused.err" || status=$?
[ "$status" -eq 2 ] || fail "a refused board gave exit status $status, not 2"
grep -q 'boardctl: send: cannot connect to 127.0.0.1:1: error #10061' "$work/refused.err" \
    || fail "the refusal said: $(cat "$work/refused.err")"

ctl plot run.csv -o run.png || fail "plot ended with $?"
[ "$(identify -format '%wx%h' "$work/run.png")" = 1600x900 ] || fail "the plot is not 1600x900"
for tool in mosquitto mosquitto_sub mosquitto_pub; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
broker_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$broker_port" \
    >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" 2>"$work/mosquitto.log" &
broker=$!
# The newest retained payload of TOPIC, or nothing within a second.
retained() {
    mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t "$1" -C 1 -W 1 2>/dev/null || true
}
is_retained() { [ "$(retained "$1")" = "$2" ]; }
broker_up() { mosquitto_pub -h 127.0.0.1 -p "$broker_port" -t probe -m up 2>/dev/null; }
wait_for 10 broker_up || fail "mosquitto did not start: $(cat "$work/mosquitto.log")"

(cd "$work" && exec wine "$folder/boardctl.exe" bridge --broker "127.0.0.1:$broker_port" \
    --client-id win "sim=$board") 2>"$work/bridge.err" &
bridge=$!
wait_for 60 is_retained boardterm/sim/status online \
    || fail "the bridge did not put the board online: $(cat "$work/bridge.err")"
wait_for 30 is_retained boardterm/sim/digital/3 0 \
    || fail "boardterm/sim/digital/3 is \"$(retained boardterm/sim/digital/3)\", not 0"
[[ "$(retained boardterm/sim/analog/0)" =~ ^[0-9]+$ ]] \
    || fail "boardterm/sim/analog/0 is \"$(retained boardterm/sim/analog/0)\""
mosquitto_pub -h 127.0.0.1 -p "$broker_port" -q 1 -t boardterm/sim/digital/5/set -m on \
    || fail "the command could not be published"
wait_for 30 sim_printed '<- S D 5 1' \
    || fail "boardsim did not get the pin command from the broker; error topic: \"$(
        mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t boardterm/sim/error -C 1 -W 1 2>/dev/null
    )\"; the bridge said: $(cat "$work/bridge.err")"
wait_for 30 is_retained boardterm/sim/digital/5 1 || fail "the board's answer was not published"
kill -KILL "$bridge"
wait "$bridge" 2>/dev/null || true
bridge=
wait_for 30 is_retained boardterm/sim/status offline \
    || fail "killed, the bridge did not leave the board offline by its will"

# The bridge over TLS (OpenSSL's DLLs of the zip), to a mosquitto that shows a certificate of an
# authority of the test's own, given by --cafile; mosquitto reads the files as its own user.
tls=$work/tls
mkdir -m 0755 "$tls"
printf 'subjectAltName=IP:127.0.0.1\n' >"$tls/server.ext"
curve=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
{ openssl req -x509 "${curve[@]}" -keyout "$tls/ca.key" -out "$tls/ca.crt" -days 2 \
      -subj "/CN=boardterm test authority" \
  && openssl req "${curve[@]}" -keyout "$tls/server.key" -out "$tls/server.csr" \
      -subj "/CN=127.0.0.1" \
  && openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
      -CAcreateserial -out "$tls/server.crt" -days 2 -extfile "$tls/server.ext"; } \
    >"$work/openssl.log" 2>&1 || fail "no certificates: $(cat "$work/openssl.log")"
chmod 0644 "$tls"/*
chmod 0755 "$work"
tls_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\ncafile %s\ncertfile %s\nkeyfile %s\n' \
    "$tls_port" "$tls/ca.crt" "$tls/server.crt" "$tls/server.key" >"$work/tls.conf"
kill "$broker"
mosquitto -c "$work/tls.conf" 2>"$work/mosquitto.log" &
broker=$!
tls_retained() {
    [ "$(mosquitto_sub -h 127.0.0.1 -p "$tls_port" --cafile "$tls/ca.crt" -t "$1" -C 1 -W 1 \
        2>/dev/null)" = "$2" ]
}
(cd "$work" && exec wine "$folder/boardctl.exe" bridge --broker "127.0.0.1:$tls_port" \
    --cafile "$(winepath -w "$tls/ca.crt")" --client-id wintls "sim=$board") 2>"$work/bridge.err" &
bridge=$!
wait_for 60 tls_retained boardterm/sim/status online \
    || fail "over TLS the bridge did not put the board online: $(cat "$work/bridge.err")"
kill -KILL "$bridge"
wait "$bridge" 2>/dev/null || true
bridge=
echo "boardctl.exe: record, send, pin, a refusal, plot and the bridge, over TLS too, as on Linux"
