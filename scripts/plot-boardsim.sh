#!/usr/bin/env bash
# Makes docs/plot.png: records the real boardsim for about forty seconds over loopback (pins
# switched along the way, the session closed and opened again after a pause), writes the
# recording's CSV, reads it back and plots it at 1600 x 900.
# Runs inside the loopback-only network namespace, with the network guard.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BOARDTERM_BUILD:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 6 --target plot_boardsim boardsim bt_netguard
export QT_QPA_PLATFORM=offscreen
export BOARDTERM_BIN_DIR="$PWD/$build"
export BOARDTERM_NETGUARD="$PWD/$build/tests/libbt_netguard.so"
scripts/in-loopback-netns.sh "$build/tests/recording/plot_boardsim" docs/plot.png
