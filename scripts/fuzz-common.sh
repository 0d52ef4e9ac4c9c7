# Shared by fuzz.sh and scripts/fuzz-smoke.sh: builds the fuzz targets with clang 14 in
# build-fuzz and runs one of them for a time on a scratch copy of its seed corpus, so the
# repository's corpus never changes during a run. Sourced, not run.

fuzz_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_build="$fuzz_root/build-fuzz"
fuzz_targets=(token_reader record_loop line_framer line_encoding text_to_int ini_store board_model
              recording_csv recording_jsonl recording_file replay_schedule boardctl_values
              bridge_commands bridge_options bridge_config)

build_fuzz_targets() {
    CC=clang-14 CXX=clang++-14 cmake -S "$fuzz_root" -B "$fuzz_build" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOARDTERM_FUZZ=ON -DBUILD_TESTING=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
        "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
        >/dev/null
    cmake --build "$fuzz_build" --target fuzz_targets -j "${FUZZ_BUILD_JOBS:-6}"
}

# run_fuzz_target NAME SECONDS SCRATCH: prints "NAME: N executions in S s, corpus C inputs"; fails
# on a finding, leaving the input that caused it in SCRATCH. A target this build leaves out (the
# bridge's, without libmosquitto) is said to be skipped.
run_fuzz_target() {
    local name=$1 seconds=$2 scratch=$3
    local work="$scratch/$name"
    local binary="$fuzz_build/fuzz/fuzz_$name"
    if [ ! -x "$binary" ]; then
        echo "$name: skipped, not built here"
        return 0
    fi
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$fuzz_root/fuzz/corpus/$name/." "$work/corpus/" -R
    local status=0
    (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$binary" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" corpus >"$work/log" 2>&1) || status=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    if ((status != 0)); then
        echo "$name: FAILED after ${runs:-?} executions (exit $status)" >&2
        grep -E 'property failed|ERROR: |SUMMARY: |runtime error|Test unit written' "$work/log" >&2 || tail -20 "$work/log" >&2
        return 1
    fi
    echo "$name: ${runs:-?} executions in ${seconds} s, corpus $(ls "$work/corpus" | wc -l) inputs"
}

# run_all_fuzz_targets SECONDS SCRATCH [JOBS]: runs every target, JOBS of them at once (1 by
# default); on findings names them and where their inputs are kept, and fails; otherwise removes
# SCRATCH.
run_all_fuzz_targets() {
    local seconds=$1 scratch=$2 jobs=${3:-1} failed=() name
    mkdir -p "$scratch/status"
    for name in "${fuzz_targets[@]}"; do
        while (($(jobs -rp | wc -l) >= jobs)); do
            wait -n || true
        done
        (run_fuzz_target "$name" "$seconds" "$scratch" || touch "$scratch/status/$name") &
    done
    wait
    for name in "${fuzz_targets[@]}"; do
        [ ! -e "$scratch/status/$name" ] || failed+=("$name")
    done
    if ((${#failed[@]})); then
        echo "findings in: ${failed[*]}; inputs kept in $scratch/<target>/artifacts" >&2
        return 1
    fi
    rm -rf "$scratch"
}
