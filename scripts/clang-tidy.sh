#!/usr/bin/env bash
# Runs clang-tidy, with the checks in .clang-tidy, over every source file of ours in the compile
# database of a build folder (build/ unless one is named), our headers along with the sources
# that include them; prints each finding once and fails when there is any.
#   scripts/clang-tidy.sh [BUILD_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The moc and autogen files are generated; they are not ours to tidy.
ours="^$root/(app|bench|ctl|fuzz|link|pins|platform|recording|sim|telemetry|tests)/"
findings="$(mktemp)"
trap 'rm -f "$findings"' EXIT
# run-clang-tidy colours its output whatever it writes to; the colour codes are taken out.
run-clang-tidy-14 -p "$build" -quiet -j "${TIDY_JOBS:-6}" -header-filter="$ours" "$ours.*\.cpp$" \
    2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' | grep -E '^/.*: (warning|error): ' | sort -u \
    >"$findings" || true
count=$(wc -l <"$findings")
cat "$findings"
echo "clang-tidy: $count findings"
[ "$count" -eq 0 ]
