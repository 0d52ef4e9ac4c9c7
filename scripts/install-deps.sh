#!/usr/bin/env bash
# Installs what one use of the repository needs and this machine lacks (Debian 12, as root):
#   install-deps.sh demo      building boardterm and boardsim and running the demo (./run.sh)
#   install-deps.sh test      the demo's and the packaging's, and what the tests, benchmarks and
#                             fuzzers need (./test.sh, ./bench.sh, ./fuzz.sh)
#   install-deps.sh package   building the programs and their Debian package
# The demo and the tests also get the Tahoma of fonts-wine made visible to fontconfig, through
# links in /usr/local/share/fonts/boardterm, so that the window looks as designed.
set -euo pipefail

usage() {
    echo "usage: $0 demo|test|package" >&2
    exit 2
}
[ $# -eq 1 ] || usage

# Building the programs, boardctl's MQTT bridge among them: libmosquitto, which CMake finds through
# pkg-config.
build=(cmake g++ make qt6-base-dev pkgconf libmosquitto-dev)
# The demo: Xvfb without a display, its screenshot, and the window's font.
demo=("${build[@]}" xvfb xauth imagemagick fonts-wine)
# The Debian package, its checks and its hardening check.
package=("${build[@]}" dpkg-dev lintian devscripts desktop-file-utils appstream man-db)
# The tests: GoogleTest and Google Benchmark, the desktop tests' window manager, tools and the X
# server's core fonts (openbox frames windows only with them), the loopback-only namespace and
# its firewall, clang for the fuzzers, the formatting check and scripts/clang-tidy.sh, Qt's
# platform layer headers (the tests that stand in for a screen reader switch it on there), xcb
# for the desktop benchmark, a bold face heavier by itself for the tests of bold text, Python for
# reading boardctl's CSV back with its csv module, the MQTT broker, its clients and openssl for the
# bridge's tests (the last for their certificates), bash-completion, with and without whose
# helpers boardctl's completion is tested, systemd for systemd-analyze, which checks the bridge's
# unit, and RabbitMQ, the second broker the bridge is tested against, a node and a cluster of the
# tests' own. The package tests are part of the suite.
test=("${demo[@]}" "${package[@]}" libgtest-dev googletest libbenchmark-dev xdotool openbox
      x11-utils xfonts-base iproute2 util-linux nftables clang-14 libclang-rt-14-dev clang-format-14
      clang-tidy-14 qt6-base-private-dev pkgconf libxcb1-dev fonts-dejavu-core python3 mosquitto
      mosquitto-clients openssl bash-completion systemd rabbitmq-server)

# The tests start brokers of their own, on ports of their own: the system's brokers, which the
# mosquitto and rabbitmq-server packages would start at once and at every boot (on ports 1883 and
# 5672, with persistence), stay off, and so does the Erlang port mapper that RabbitMQ brings
# (epmd, of erlang-base, on port 4369 of every address): the tests' nodes use an epmd of their own.
no_start=()
case "$1" in
    demo) packages=("${demo[@]}") ;;
    test) packages=("${test[@]}"); no_start=(--no-start mosquitto --no-start rabbitmq-server --no-start erlang-base:epmd) ;;
    package) packages=("${package[@]}") ;;
    *) usage ;;
esac
# Each package once, in the order first named.
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
# What the packages merely recommend is left out: nothing here needs it, and it would double the
# demo's share.
"$(dirname "$0")/install-packages.sh" --no-recommends "${no_start[@]}" "${packages[@]}"

if [ "$1" != package ]; then
    fonts=/usr/local/share/fonts/boardterm
    if [ ! -e "$fonts/tahoma.ttf" ] && [ "$(id -u)" -eq 0 ]; then
        mkdir -p "$fonts"
        ln -sf /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
        fc-cache -f >/dev/null 2>&1 || true
    fi
fi
