#!/usr/bin/env bash
# Builds boardterm and boardsim and runs every test, on Qt's offscreen platform, in a network
# namespace that has loopback alone; the bridge against RabbitMQ where rabbitmq-server is installed.
#   ./test.sh             the ordinary build (build/)
#   ./test.sh --sanitize  AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
set -euo pipefail
cd "$(dirname "$0")"

build=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOARDTERM_WERROR=ON -DBUILD_TESTING=ON)
case "${1:-}" in
    --sanitize) build=build-sanitize; options=(-DCMAKE_BUILD_TYPE=Debug -DBOARDTERM_SANITIZE=ON -DBOARDTERM_WERROR=ON -DBUILD_TESTING=ON) ;;
    "") ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

scripts/install-deps.sh test
# The formatting first: a tracked source that clang-format would change fails the run at once.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
else
    echo "formatting check skipped: not a git checkout"
fi
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
# The bridge against RabbitMQ (label rabbitmq: a node and a cluster of their own, which take seconds
# to boot) runs apart, its tests side by side, where rabbitmq-server is installed (the test list
# installs it).
scripts/in-loopback-netns.sh ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE rabbitmq
if [ -x /usr/lib/rabbitmq/bin/rabbitmq-server ]; then
    scripts/in-loopback-netns.sh ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L rabbitmq
else
    echo "the bridge against RabbitMQ skipped: rabbitmq-server is not installed"
fi
# The fuzz targets run briefly once, in the ordinary run; the sanitizer run replays their corpora.
if [ "$build" = build ]; then
    scripts/fuzz-smoke.sh
fi
