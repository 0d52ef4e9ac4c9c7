#!/usr/bin/env bash
# Builds the ordinary build (build/) and runs every benchmark, printing one line per figure: the
# micro-benchmarks of the plain units, the end-to-end flood at 1,000,000 lines and at 10,000,000
# lines (memory after 10 million against after 1 million), boardctl record on a flood of the same
# sizes to CSV (lines a second, memory) and at 5 lines a second and idle (CPU, wake-ups), the
# click-to-wire latency, an idle command edit holding a megabyte, a recording of 1,000,000 rows
# read and plotted and boardctl plot of 1,000,000 and 10,000,000 rows (time, peak memory), the
# real programs under Xvfb (CPU of boardterm and of the X server at fixed report rates, and of
# boardctl plot --live with its own X server beside it in the same runs; start-up times, memory
# after start and after 18,000 and 36,000 lines; the live plot's memory after 1 and 10 minutes at
# 1,000 lines a second), and the
# MQTT bridge with 1, 10, 100 and 200 boards and upwards to one mosquitto (latency, the bridge's
# CPU and memory), 1, 2 and 4 bridges of 500 boards each to one mosquitto, and, where
# rabbitmq-server is installed, 200 and 1,000 boards to a RabbitMQ node and to a cluster of two.
# All of it runs in a network namespace that has loopback alone.
#   ./bench.sh                everything, CPU measured over 10 s per rate
#   ./bench.sh --quick        the flood at 1,000,000 lines only, no 10,000,000 run, CPU over 3 s,
#                             boardctl plot of 100,000 and 1,000,000 rows, the live plot's
#                             memory after 6 s and 1 minute
#   ./bench.sh --against REF  also builds the tree of the git revision REF (in build-against/)
#                             and measures its flood and desktop figures in the same run, each
#                             right after this tree's, for a before and after on the same machine
# BOARDTERM_BUILD names another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")"
build="${BOARDTERM_BUILD:-build}"

long_flood=10000000
plot_rows=10000000
live_run=600
cpu_window=10
against=""
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) long_flood=0; plot_rows=1000000; live_run=60; cpu_window=3 ;;
        --against) [ $# -ge 2 ] || { echo "$0: --against needs a revision" >&2; exit 2; }
                   against="$2"; shift ;;
        *) echo "usage: $0 [--quick] [--against REF]" >&2; exit 2 ;;
    esac
    shift
done

scripts/install-deps.sh test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target boardsim bt_netguard bench_telemetry bench_commands \
    bench_settings bench_statejson bench_recordingjson bench_flood bench_click bench_command_edit \
    bench_plot bench_desktop boardctl bench_record
# The bridge's benchmark exists where libmosquitto is found.
mqtt_bench=0
if cmake --build "$build" -j "$(nproc)" --target bench_mqtt_bridge >/dev/null 2>&1; then
    mqtt_bench=1
fi

export AGAINST="$against" AGAINST_BUILD=""
if [ -n "$against" ]; then
    AGAINST_BUILD="$PWD/build-against/build"
    rm -rf build-against/src
    mkdir -p build-against/src
    git archive "$against" | tar -x -C build-against/src
    cmake -S build-against/src -B "$AGAINST_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=ON >/dev/null
    cmake --build "$AGAINST_BUILD" -j "$(nproc)" --target boardterm boardsim bt_netguard \
        bench_flood bench_desktop
fi

export QT_QPA_PLATFORM=offscreen
export BOARDTERM_BIN_DIR="$PWD/$build"
export BOARDTERM_NETGUARD="$PWD/$build/tests/libbt_netguard.so"
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
bench="$PWD/$build/bench"

scripts/in-loopback-netns.sh bash -c '
    set -euo pipefail
    for micro in bench_telemetry bench_commands bench_settings bench_statejson bench_recordingjson; do
        "$0/$micro" --benchmark_min_time=0.2 2>/dev/null | grep "^BM_"
    done
    # The programs of the revision measured against, with its own guard, each figure prefixed.
    against() {
        BOARDTERM_BIN_DIR="$AGAINST_BUILD" BOARDTERM_NETGUARD="$AGAINST_BUILD/tests/libbt_netguard.so" \
            "$AGAINST_BUILD/bench/$1" "${@:2}" | sed "s/^/against $AGAINST: /"
    }
    "$0/bench_flood" 1000000
    if [ -n "$AGAINST" ]; then against bench_flood 1000000; fi
    if [ "$1" -gt 0 ]; then
        "$0/bench_flood" "$1"
    fi
    "$0/bench_record" 1000000 "$2"
    if [ "$1" -gt 0 ]; then
        "$0/bench_record" "$1" "$2"
    fi
    "$0/bench_click" 200
    "$0/bench_command_edit" 3
    "$0/bench_plot" 1000000 "$4"
    "$0/bench_desktop" "$2" "$5"
    if [ -n "$AGAINST" ]; then against bench_desktop "$2" "$5"; fi
    if [ "$3" -eq 1 ]; then
        "$0/bench_mqtt_bridge" "$2" 2>/dev/null
        for bridges in 1 2 4; do
            "$0/bench_mqtt_bridge" --bridges "$bridges" "$2" 500 2>/dev/null
        done
        if [ -x /usr/lib/rabbitmq/bin/rabbitmq-server ]; then
            for broker in rabbitmq rabbitmq-cluster; do
                "$0/bench_mqtt_bridge" --broker "$broker" "$2" 200 1000 2>/dev/null
            done
        fi
    fi
' "$bench" "$long_flood" "$cpu_window" "$mqtt_bench" "$plot_rows" "$live_run"
