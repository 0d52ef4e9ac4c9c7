#!/usr/bin/env bash
# The bridge's systemd unit from the package, checked as systemd reads it (systemd-analyze verify)
# and its ExecStart line run as the unit would run it, with no systemd here to start it: as a user
# of no account with no capabilities and no new privileges, in the environment the unit gives
# (nothing but what systemd sets: PATH, HOME=/, NOTIFY_SOCKET, WATCHDOG_USEC), with the package's
# /usr and a /etc/boardterm/bridge-test.conf of the test's own laid over the machine's in a mount
# namespace of its own (nothing is written to the machine's /usr or /etc), against a mosquitto on
# a free loopback port and the package's boardsim. Run inside the loopback-only namespace.
#   bridge_service.sh PACKAGE_ROOT     (the package unpacked with dpkg-deb -x)
# Exits 77 (counted as skipped), saying why, when a tool it needs is missing.
set -euo pipefail

root=$(cd "${1:?usage: $0 PACKAGE_ROOT}" && pwd)
unit_name=boardctl-bridge@.service
unit=$root/usr/lib/systemd/system/$unit_name

for tool in systemd-analyze mosquitto mosquitto_sub setpriv unshare python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
chmod 0755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

[ -f "$unit" ] || { echo "FAIL: the package has no $unit_name"; exit 1; }

# CMD with the package's /usr and the test's /etc laid over the machine's, in a mount namespace
# of its own.
in_package() {
    exec unshare --mount --propagation private bash -c '
        mount -t overlay overlay -o lowerdir="$1/usr:/usr" /usr
        mount -t overlay overlay -o lowerdir="$2/etc:/etc" /etc
        shift 2
        exec "$@"' in_package "$root" "$work" "$@"
}
mkdir -p "$work/etc"

# As systemd reads the instance "test": every directive known, the commands where they are, and
# the manual that Documentation= names found by man.
mkdir -p "$work/units"
cp "$unit" "$work/units/boardctl-bridge@test.service"
verify=$(in_package systemd-analyze verify "$work/units/boardctl-bridge@test.service" 2>&1) \
    || fail "systemd-analyze verify:
$verify"
[ -z "$verify" ] || fail "systemd-analyze verify says:
$verify"

# The hardening a network client keeps, each as the unit says it.
for setting in Type=notify DynamicUser=yes Restart=on-failure NoNewPrivileges=yes \
    ProtectSystem=strict PrivateTmp=yes ProtectHome=yes "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6" \
    'ExecReload=/bin/kill -HUP $MAINPID' StandardError=journal; do
    grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done
# Disabled until the user enables it: no link made by the package.
[ ! -e "$root/etc/systemd" ] || fail "the package enables something: $(find "$root/etc/systemd")"

exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
exec_start=${exec_start//%i/test}
[ "$exec_start" = "/usr/bin/boardctl bridge --config /etc/boardterm/bridge-test.conf" ] \
    || fail "ExecStart is \"$exec_start\""

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
broker_port=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$broker_port" \
    >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" 2>"$work/mosquitto.log" &
pids+=($!)
"$root/usr/bin/boardsim" --port 0 --interval 200 >"$work/boardsim.out" 2>&1 &
pids+=($!)
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}
wait_for 10 grep -q '^boardsim listening on 127.0.0.1 port [0-9]*' "$work/boardsim.out" \
    || { echo "FAIL: boardsim did not start"; exit 1; }
board_port=$(sed -n 's/^boardsim listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/boardsim.out")
broker_up() { mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t probe -W 1 -C 1 >/dev/null 2>&1 || [ $? -eq 27 ]; }
wait_for 10 broker_up || { echo "FAIL: mosquitto did not start"; cat "$work/mosquitto.log"; exit 1; }

# The configuration the service reads, world-readable as in /etc, and the service manager's socket.
mkdir "$work/etc/boardterm"
cp "$root/usr/share/doc/boardterm/examples/bridge.conf" "$work/etc/boardterm/bridge-test.conf"
sed -i "s/^broker = .*/broker = 127.0.0.1:$broker_port/; s/^bench1 = .*/bench1 = 127.0.0.1:$board_port/; /^bench2 = /d" \
    "$work/etc/boardterm/bridge-test.conf"
chmod 0644 "$work/etc/boardterm/bridge-test.conf"
mkdir -m 0777 "$work/notify"
python3 - "$work/notify/socket" "$work/notify.log" <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
with open(sys.argv[2], "a", buffering=1) as log:
    while True:
        log.write(s.recv(4096).decode().replace("\n", " ") + "\n")
PY
pids+=($!)
wait_for 10 test -S "$work/notify/socket" || { echo "FAIL: no notify socket"; exit 1; }

# A user of no account, as DynamicUser makes one (its range starts at 61184).
service_user=61184
in_package setpriv --reuid="$service_user" --regid="$service_user" --clear-groups --no-new-privs \
        --inh-caps=-all --bounding-set=-all \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/ LANG=C.UTF-8 \
        NOTIFY_SOCKET="$work/notify/socket" WATCHDOG_USEC=2000000 \
        $exec_start 2>"$work/journal.log" &
service=$!
pids+=("$service")

wait_for 15 grep -q '^READY=1 STATUS=bridging 1 board to 127.0.0.1:' "$work/notify.log" \
    || fail "no READY=1 with its status: $(cat "$work/notify.log")"
status=$(mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t boardterm/bench1/status -C 1 -W 10 || true)
[ "$status" = online ] || fail "boardterm/bench1/status is \"$status\", not online"
analog=$(mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t boardterm/bench1/analog/0 -C 1 -W 10 || true)
[[ "$analog" =~ ^[0-9]+$ ]] || fail "boardterm/bench1/analog/0 is \"$analog\""
wait_for 5 grep -q '^WATCHDOG=1' "$work/notify.log" || fail "no WATCHDOG=1 within 5 s"

# systemctl reload: the file read again, the bridge still up.
kill -HUP "$service"
wait_for 10 grep -q 'bridge-test.conf: nothing changed, 1 board kept' "$work/journal.log" \
    || fail "SIGHUP did not read the file again: $(cat "$work/journal.log")"
kill -0 "$service" 2>/dev/null || fail "SIGHUP ended the service"

# systemctl stop.
kill -TERM "$service"
code=0
wait "$service" || code=$?
[ "$code" -eq 0 ] || fail "the service ended with $code after SIGTERM"
grep -q '^STOPPING=1' "$work/notify.log" || fail "no STOPPING=1"
status=$(mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t boardterm/bench1/status -C 1 -W 10 || true)
[ "$status" = offline ] || fail "after the stop boardterm/bench1/status is \"$status\""

# What the journal gets: the bridge's own lines, with no time stamp of their own.
odd=$(grep -v '^boardctl: bridge: ' "$work/journal.log" || true)
[ -z "$odd" ] || fail "lines on stderr that are not the bridge's: $odd"
! grep -qE '[0-9]{2}:[0-9]{2}:[0-9]{2}' "$work/journal.log" \
    || fail "the bridge's lines carry a time stamp: $(cat "$work/journal.log")"

if ((failures)); then
    echo "the service, as it logged:"
    cat "$work/journal.log"
    exit 1
fi
echo "the unit verified, and its ExecStart ran as the unit runs it: ready, reloaded, stopped"
