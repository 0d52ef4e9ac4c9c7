#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need and this machine lacks (Debian 12);
# the tests' X tools include a window manager (openbox), its X tools and the X server's core fonts
# (openbox frames windows only with them). libmosquitto-dev names the version of Debian's mosquitto
# source that the Windows libmosquitto is built from; mosquitto and its clients are the broker
# and the subscriber of boardctl.exe's bridge test (openssl makes its certificates), whose system
# service stays off.
set -euo pipefail

packages=(cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 pkgconf
          qt6-base-dev qt6-base-dev-tools googletest zip nsis wine wine64 fonts-wine
          xvfb xauth xdotool imagemagick openbox x11-utils xfonts-base iproute2 util-linux python3
          libmosquitto-dev mosquitto mosquitto-clients openssl)

"$(dirname "$0")/install-packages.sh" --no-start mosquitto "${packages[@]}"
