#!/usr/bin/env bash
# Builds Qt's base modules for 64-bit Windows with MinGW-w64, once, from Debian's own source package
# of qt6-base (the same version as the host Qt, whose tools the cross build runs). The result lives
# outside the repository and later runs reuse it.
#   scripts/windows-qt.sh PREFIX    builds into PREFIX unless a complete build is there
set -euo pipefail

prefix=${1:?usage: $0 PREFIX}
jobs=${BOARDTERM_WINDOWS_JOBS:-8}
. "$(dirname "$0")/windows-cache.sh"
claim_cache "$prefix" "Qt for Windows"

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
work=$prefix.work
mkdir -p "$work"

# A deb-src entry for every Debian entry the machine has, so that apt can fetch the source package.
add_source_entries() {
    local sources=/etc/apt/sources.list.d/boardterm-deb-src.sources
    local list=/etc/apt/sources.list.d/boardterm-deb-src.list
    if apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx Sources; then
        return
    fi
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] && [ "$file" != "$sources" ] || continue
        # Each stanza whose URIs are Debian's, with deb-src as its type.
        awk -v RS= -v ORS='\n\n' '/URIs:[^\n]*debian\.org/ && /Types:[^\n]*deb/ {
            sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
    done >"$sources"
    if [ -e /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian\.org.*\)/deb-src \1/p' /etc/apt/sources.list
    fi >"$list"
    if ! grep -qs deb-src "$sources" "$list"; then
        echo "No Debian entry in the apt sources to make a deb-src entry from." >&2
        exit 1
    fi
    flock /tmp/apt.lock apt-get update -qq
}

# Only the unpacked tree goes: apt-get source reuses the files that an earlier fetch downloaded
# (it checks their hashes), so a fetch made beforehand lets the build run with no network.
fetch_source() {
    mkdir -p "$work/source"
    find "$work/source" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
    (cd "$work/source" && flock /tmp/apt.lock apt-get source -qq "qt6-base=$host_version" >/dev/null)
}

configure_qt() {
    local source
    source=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    rm -rf "$work/build"
    mkdir -p "$work/build"
    (cd "$work/build" && "$source/configure" -prefix "$prefix" -xplatform win32-g++ \
        -device-option CROSS_COMPILE=x86_64-w64-mingw32- -qt-host-path /usr -release \
        -nomake examples -nomake tests -no-feature-sql -no-opengl -no-dbus -no-feature-vulkan \
        -no-feature-tabletevent -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-pcre \
        -qt-harfbuzz -no-icu -- \
        -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 \
        -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
        -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_SYSTEM_NAME=Windows \
        -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
        -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
        -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >configure.log 2>&1) \
        || { tail -n 40 "$work/build/configure.log" >&2; exit 1; }
}

build_qt() {
    cmake --build "$work/build" --parallel "$jobs" >"$work/build/build.log" 2>&1 \
        || { tail -n 40 "$work/build/build.log" >&2; exit 1; }
}

install_qt() {
    cmake --install "$work/build" >"$work/build/install.log" 2>&1 \
        || { tail -n 40 "$work/build/install.log" >&2; exit 1; }
}

timed "adding deb-src entries" add_source_entries
timed "fetching qt6-base $host_version" fetch_source
timed "configure" configure_qt
timed "build ($jobs jobs)" build_qt
timed "install" install_qt
echo "$host_version" >"$stamp"
rm -rf "$work"
