#!/usr/bin/env bash
# The fuzz step of the test run: where clang 14 is installed, builds the fuzz targets and runs
# each briefly (FUZZ_SMOKE_SECONDS, 10 by default; FUZZ_SMOKE_JOBS at once, 4 by default) on a
# scratch copy of its seed corpus, failing on any finding. Without clang it says so and passes. The seed corpora themselves are replayed
# by the ordinary tests (tests/fuzzreplay).
set -euo pipefail

if ! command -v clang++-14 >/dev/null 2>&1; then
    echo "fuzz smoke run skipped: clang++-14 is not installed"
    exit 0
fi

source "$(dirname "$0")/fuzz-common.sh"
seconds=${FUZZ_SMOKE_SECONDS:-10}
build_fuzz_targets >/dev/null

if ! run_all_fuzz_targets "$seconds" "$(mktemp -d)" "${FUZZ_SMOKE_JOBS:-4}"; then
    echo "fuzz smoke run failed" >&2
    exit 1
fi
echo "fuzz smoke run passed"
