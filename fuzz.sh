#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (libFuzzer, clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer), JOBS of them at once (1 by default), and prints the executions and
# the corpus size per target. New inputs go to a scratch folder in build-fuzz; the inputs behind a
# finding are kept there and named in the output.
#   ./fuzz.sh SECONDS [JOBS]
set -euo pipefail
cd "$(dirname "$0")"

if [[ ! "${1:-}" =~ ^[1-9][0-9]*$ ]] || [[ ! "${2:-1}" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 SECONDS [JOBS]" >&2
    exit 2
fi
seconds=$1
jobs=${2:-1}

scripts/install-deps.sh test
source scripts/fuzz-common.sh
build_fuzz_targets

mkdir -p "$fuzz_build"
run_all_fuzz_targets "$seconds" "$(mktemp -d "$fuzz_build/run.XXXXXX")" "$jobs"
