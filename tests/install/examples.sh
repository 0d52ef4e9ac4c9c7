#!/usr/bin/env bash
# Runs every boardsim example of the README and of both manual pages as an ordinary user would:
# without the right to take a port under 1024 (as root, with every capability dropped), each must
# come to listen. Run inside the loopback-only namespace, like every test.
#   examples.sh BOARDSIM SOURCE_DIR
# Exits 77 (counted as skipped), saying why, when a tool it needs is missing.
set -euo pipefail

boardsim=$1
source=$2

for tool in man setpriv; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
unprivileged=()
[ "$(id -u)" -ne 0 ] || unprivileged=(setpriv --inh-caps=-all --bounding-set=-all --)

work=$(mktemp -d)
running=
trap '[ -z "$running" ] || kill "$running" 2>/dev/null || true; rm -rf "$work"' EXIT

# The example command lines: those of the manual pages' EXAMPLES sections, and the README's
# lines that start with the built simulator.
examples=()
for page in boardterm boardsim; do
    while IFS= read -r line; do
        examples+=("$line")
    done < <(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$source/packaging/$page.1" 2>/dev/null \
        | sed -n '/^EXAMPLES/,/^[A-Z]/p' | sed -n 's/^ *\(boardsim\( .*\)\?\)$/\1/p')
done
while IFS= read -r line; do
    examples+=("${line#build/sim/}")
done < <(grep -E '^build/sim/boardsim( |$)' "$source/README.md")
((${#examples[@]} >= 3)) || { echo "FAIL: only ${#examples[@]} examples found: ${examples[*]}"; exit 1; }

# The recording that the replay example plays, in the working folder where every example runs.
header="time,elapsed_s,event,$(printf 'A%d,' {0..5})$(printf 'D%d,' {0..13})$(printf 'P%d,' {0..7})R0,R1,line"
blanks=$(printf ',%.0s' {1..30})
printf '%s\r\n2026-12-21T14:03:05.123Z,0.000,line%s,A 0 512\r\n' "$header" "$blanks" \
    >"$work/session.csv"
cd "$work"

failures=0
for example in "${examples[@]}"; do
    read -ra words <<<"${example% &}"
    log=$work/boardsim.log
    LD_PRELOAD="${BOARDTERM_NETGUARD:-}" "${unprivileged[@]}" "$boardsim" "${words[@]:1}" \
        >"$log" 2>&1 &
    running=$!
    for _ in $(seq 100); do
        grep -qs '^boardsim listening on ' "$log" && break
        kill -0 "$running" 2>/dev/null || break
        sleep 0.1
    done
    if grep -qs '^boardsim listening on ' "$log"; then
        echo "works as an ordinary user: $example"
    else
        echo "FAIL: \"$example\" does not listen as an ordinary user: $(cat "$log")"
        failures=$((failures + 1))
    fi
    kill "$running" 2>/dev/null || true
    wait "$running" 2>/dev/null || true
    running=
done
((failures == 0)) || { echo "$failures failures"; exit 1; }
