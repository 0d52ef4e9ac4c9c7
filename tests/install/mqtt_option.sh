#!/usr/bin/env bash
# The MQTT bridge is part of every build unless switched off by name: configuring the tree where
# libmosquitto cannot be found fails, naming the Debian packages to install, and only
# -DBOARDTERM_MQTT=OFF configures without it. Guards the package that was built without the bridge
# where pkg-config was missing, with nothing said.
#   mqtt_option.sh CMAKE SOURCE_DIR
set -euo pipefail

cmake=$1
source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A pkg-config search path holding no library at all: libmosquitto's file is not found.
mkdir "$work/no-libraries"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# configure NAME ARGUMENT...: configures the tree into a folder of its own, without the tests;
# the output is in $work/NAME.log.
configure() {
    local name=$1
    shift
    PKG_CONFIG_LIBDIR=$work/no-libraries "$cmake" -S "$source" -B "$work/$name" -DBUILD_TESTING=OFF \
        "$@" >"$work/$name.log" 2>&1
}

# The configure's error, its lines joined, so that a wrapped message reads as one.
error_of() {
    sed -n '/CMake Error/,/^--/p' "$work/$1.log" | tr -s ' \n' ' '
}

expect_refusal() {
    local name=$1 says=$2
    shift 2
    if configure "$name" "$@"; then
        fail "$name: configured without libmosquitto"
    elif ! error_of "$name" | grep -qF -- "$says"; then
        fail "$name: the error does not say \"$says\": $(error_of "$name")"
    elif ! error_of "$name" | grep -qF -- "-DBOARDTERM_MQTT=OFF"; then
        fail "$name: the error does not name -DBOARDTERM_MQTT=OFF: $(error_of "$name")"
    else
        echo "refused as it should: $name"
    fi
}

expect_refusal "no libmosquitto" "install the package libmosquitto-dev"
expect_refusal "no libmosquitto, the bridge asked for by name" \
    "install the package libmosquitto-dev" -DBOARDTERM_MQTT=ON
expect_refusal "no pkg-config" "install the packages pkgconf and libmosquitto-dev" \
    -DPKG_CONFIG_EXECUTABLE="$work/no-such-pkg-config"

if configure without-bridge -DBOARDTERM_MQTT=OFF; then
    echo "configured without the bridge, as asked"
else
    fail "-DBOARDTERM_MQTT=OFF does not configure: $(error_of without-bridge)"
fi

((failures == 0)) || { echo "$failures failures"; exit 1; }
