#!/usr/bin/env bash
# Builds boardterm and boardsim for 64-bit Windows on this Debian machine, with MinGW-w64 and a
# Qt for Windows built here once from Debian's own qt6-base source, and zips a folder that runs
# on Windows as it is, and an installer.
#   ./build-windows.sh         the programs, boardterm-<version>-windows-x64.zip and
#                              boardterm-<version>-setup-x64.exe (build-windows/)
#   ./build-windows.sh --test  also the test programs, run under Wine in a loopback-only network
# BOARDTERM_WINDOWS_QT names the folder of the Qt build that later runs reuse;
# BOARDTERM_WINDOWS_JOBS the jobs to build with (default 8).
set -euo pipefail
cd "$(dirname "$0")"

testing=OFF
case "${1:-}" in
    --test) testing=ON ;;
    "") ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

qt=${BOARDTERM_WINDOWS_QT:-$HOME/.cache/boardterm/qt6-windows-6.4.2}
jobs=${BOARDTERM_WINDOWS_JOBS:-8}
build=build-windows

step() {
    local name=$1 started=$SECONDS
    shift
    "$@"
    echo "windows: $name took $((SECONDS - started)) s"
}
# A step's own output, but for its warnings and errors.
quietly() { "$@" >/dev/null; }

version=$(sed -n 's/^project(boardterm[^)]*VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
package=boardterm-${version:-1.0.0}-windows-x64
setup=boardterm-${version:-1.0.0}-setup-x64

# Only the tests' configuration reads where the laid-out folder and the installer are, and how
# to run a Windows program.
test_options=()
if [ "$testing" = ON ]; then
    test_options=(-DBOARDTERM_WINDOWS_PACKAGE="$package" -DBOARDTERM_WINDOWS_SETUP="$setup.exe"
                  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/wine-run-windows.sh")
fi

step "installing what is missing" scripts/install-deps-windows.sh
step "Qt for Windows" env BOARDTERM_WINDOWS_JOBS="$jobs" scripts/windows-qt.sh "$qt"
# CMake reads the toolchain file at the first configure only, and calls it unused after that.
toolchain=()
if [ ! -e "$build/CMakeCache.txt" ]; then
    toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
fi
# boardctl.exe is built without its MQTT bridge: Debian has no libmosquitto for MinGW.
step "configure" quietly cmake -G Ninja -S . -B "$build" "${toolchain[@]}" \
    -DBOARDTERM_WINDOWS_QT="$qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$testing" \
    -DBOARDTERM_MQTT=OFF \
    "${test_options[@]}"
step "build ($jobs jobs)" cmake --build "$build" -j "$jobs" -- --quiet

step "laying out $package.zip" scripts/windows-package.sh "$qt" "$build" "$package"
step "the installer $setup.exe" scripts/windows-installer.sh "$build" "$package" "$setup"

if [ "$testing" = ON ]; then
    step "tests under Wine" scripts/test-windows.sh "$qt" "$build"
fi
