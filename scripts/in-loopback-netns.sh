#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has loopback alone, so that a stray
# connect fails at once and no packet can leave the machine; BOARDTERM_LOOPBACK_ONLY=1 tells the
# command it is there. Where no namespace can be made, the command runs as it is and the test
# binaries' own guard stands alone.
set -euo pipefail

if unshare -n true 2>/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && export BOARDTERM_LOOPBACK_ONLY=1 && exec "$@"' netns "$@"
elif unshare -rn true 2>/dev/null; then
    exec unshare -rn bash -c 'ip link set lo up && export BOARDTERM_LOOPBACK_ONLY=1 && exec "$@"' netns "$@"
fi
echo "note: no network namespace could be made; relying on the test guard alone" >&2
exec "$@"
