#!/usr/bin/env bash
# Builds the ordinary build (build/) and runs every benchmark, printing one line per figure: the
# micro-benchmarks of the plain units, the end-to-end flood at 1,000,000 lines and at 10,000,000
# lines (memory after 10 million against after 1 million), boardctl record on a flood of the same
# sizes to CSV (lines a second, memory) and at 5 lines a second and idle (CPU, wake-ups), the
# click-to-wire latency, an idle
# command edit holding a megabyte, and the real programs under Xvfb (CPU of boardterm and of the
# X server at fixed report rates, start-up times, memory after start and after 18,000 and 36,000
# lines). All of it runs in a network namespace that has loopback alone.
#   ./bench.sh            everything, CPU measured over 10 s per rate
#   ./bench.sh --quick    the flood at 1,000,000 lines only, no 10,000,000 run, CPU over 3 s
# BOARDTERM_BUILD names another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")"
build="${BOARDTERM_BUILD:-build}"

long_flood=10000000
cpu_window=10
case "${1:-}" in
    --quick) long_flood=0; cpu_window=3 ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target boardsim bt_netguard bench_telemetry bench_commands \
    bench_settings bench_statejson bench_flood bench_click bench_command_edit bench_desktop boardctl bench_record

export QT_QPA_PLATFORM=offscreen
export BOARDTERM_BIN_DIR="$PWD/$build"
export BOARDTERM_NETGUARD="$PWD/$build/tests/libbt_netguard.so"
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
bench="$PWD/$build/bench"

scripts/in-loopback-netns.sh bash -c '
    set -euo pipefail
    for micro in bench_telemetry bench_commands bench_settings bench_statejson; do
        "$0/$micro" --benchmark_min_time=0.2 2>/dev/null | grep "^BM_"
    done
    "$0/bench_flood" 1000000
    if [ "$1" -gt 0 ]; then
        "$0/bench_flood" "$1"
    fi
    "$0/bench_record" 1000000 "$2"
    if [ "$1" -gt 0 ]; then
        "$0/bench_record" "$1" "$2"
    fi
    "$0/bench_click" 200
    "$0/bench_command_edit" 3
    "$0/bench_desktop" "$2"
' "$bench" "$long_flood" "$cpu_window"
