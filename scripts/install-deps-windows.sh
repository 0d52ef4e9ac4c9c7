#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need and this machine lacks (Debian 12).
set -euo pipefail

packages=(cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 pkgconf
          qt6-base-dev qt6-base-dev-tools googletest zip nsis wine wine64 fonts-wine
          xvfb xauth xdotool imagemagick iproute2 util-linux python3 libmosquitto-dev
          mosquitto mosquitto-clients)

"$(dirname "$0")/install-packages.sh" "${packages[@]}"
