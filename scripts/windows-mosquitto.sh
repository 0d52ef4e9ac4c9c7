#!/usr/bin/env bash
# Builds libmosquitto, and OpenSSL for its TLS, for 64-bit Windows with MinGW-w64, once, from
# Debian's own source packages: mosquitto of the version the host's libmosquitto-dev has, and
# OpenSSL of the newest version Debian 12's sources offer. Only the libraries: the DLLs, their
# import libraries and headers, libmosquitto.pc, and the licences and copyright files of both
# (share/licenses, for the Windows zip). The result lives outside the repository and later runs
# reuse it, as the Qt for Windows build does.
#   scripts/windows-mosquitto.sh PREFIX    builds into PREFIX unless a complete build is there
set -euo pipefail

prefix=${1:?usage: $0 PREFIX}
jobs=${BOARDTERM_WINDOWS_JOBS:-8}
. "$(dirname "$0")/windows-cache.sh"
claim_cache "$prefix" "libmosquitto for Windows"

mosquitto_version=$(dpkg-query -W -f='${Version}' libmosquitto-dev)
openssl_version=$(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -V | tail -n1)
[ -n "$openssl_version" ] || { echo "apt knows no source of openssl" >&2; exit 1; }
work=$prefix.work
mkdir -p "$work"

# The deb-src entries are the Qt build's (scripts/windows-qt.sh), which runs first. As there, only
# the unpacked tree goes, and apt-get source reuses the files downloaded before.
fetch_source() {
    local package=$1 version=$2
    mkdir -p "$work/$package"
    find "$work/$package" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
    (cd "$work/$package" && flock /tmp/apt.lock apt-get source -qq "$package=$version" >/dev/null)
}

source_of() {
    find "$work/$1" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1
}

# Shared libraries alone, with no programs or tests; the compilers named one by one, as
# OpenSSL's --cross-compile-prefix would take the default MinGW flavour instead of the POSIX one.
build_openssl() {
    local source
    source=$(source_of openssl)
    (cd "$source" && ./Configure mingw64 shared no-tests --prefix="$prefix" \
        --libdir=lib CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
        AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib RC=x86_64-w64-mingw32-windres \
        >"$work/openssl-configure.log" 2>&1 \
        && make -j "$jobs" build_libs >"$work/openssl-build.log" 2>&1 \
        && make install_dev install_runtime_libs >"$work/openssl-install.log" 2>&1) \
        || { tail -n 40 "$work"/openssl-*.log >&2; exit 1; }
}

# The client library alone. No threads of its own: boardctl drives its loop from Qt's event loop,
# and libmosquitto's threads on Windows would need a pthreads library of their own.
build_mosquitto() {
    local source
    source=$(source_of mosquitto)
    rm -rf "$work/mosquitto-build"
    cmake -S "$source" -B "$work/mosquitto-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
        -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
        -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
        -DCMAKE_FIND_ROOT_PATH="/usr/x86_64-w64-mingw32;$prefix" \
        -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
        -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DOPENSSL_ROOT_DIR="$prefix" \
        -DWITH_TLS=ON -DWITH_TLS_PSK=ON -DWITH_THREADING=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF \
        -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF -DWITH_LIB_CPP=OFF -DWITH_CJSON=OFF \
        -DWITH_SRV=OFF -DWITH_STATIC_LIBRARIES=OFF -DDOCUMENTATION=OFF \
        >"$work/mosquitto-configure.log" 2>&1 \
        && cmake --build "$work/mosquitto-build" -j "$jobs" >"$work/mosquitto-build.log" 2>&1 \
        && cmake --install "$work/mosquitto-build" >"$work/mosquitto-install.log" 2>&1 \
        || { tail -n 40 "$work"/mosquitto-*.log >&2; exit 1; }
    # Its install leaves out the import library that a MinGW program links against, and names a
    # C++ library that was not built.
    cp "$work/mosquitto-build/lib/libmosquitto.dll.a" "$prefix/lib/"
    rm -f "$prefix/lib/pkgconfig/libmosquittopp.pc"
}

# What the zip ships beside the DLLs: each one's licence and Debian's copyright file.
keep_licences() {
    local openssl mosquitto licences=$prefix/share/licenses
    openssl=$(source_of openssl)
    mosquitto=$(source_of mosquitto)
    mkdir -p "$licences"
    cp "$openssl/LICENSE.txt" "$licences/OpenSSL-LICENSE.txt"
    cp "$openssl/debian/copyright" "$licences/OpenSSL-copyright.txt"
    cp "$mosquitto/epl-v20" "$licences/mosquitto-EPL-2.0.txt"
    cp "$mosquitto/edl-v10" "$licences/mosquitto-EDL-1.0.txt"
    cp "$mosquitto/debian/copyright" "$licences/mosquitto-copyright.txt"
}

timed "fetching openssl $openssl_version" fetch_source openssl "$openssl_version"
timed "fetching mosquitto $mosquitto_version" fetch_source mosquitto "$mosquitto_version"
timed "OpenSSL ($jobs jobs)" build_openssl
timed "libmosquitto" build_mosquitto
keep_licences
# The versions, for the licences' README: mosquitto's first line, OpenSSL's second.
printf '%s\n%s\n' "$mosquitto_version" "$openssl_version" >"$stamp"
rm -rf "$work"
