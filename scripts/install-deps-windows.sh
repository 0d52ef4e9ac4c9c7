#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need and this machine lacks (Debian 12);
# the tests' X tools include a window manager (openbox), its X tools and the X server's core fonts
# (openbox frames windows only with them).
set -euo pipefail

packages=(cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          qt6-base-dev qt6-base-dev-tools googletest zip nsis wine wine64 fonts-wine
          xvfb xauth xdotool imagemagick openbox x11-utils xfonts-base iproute2 util-linux python3)

"$(dirname "$0")/install-packages.sh" "${packages[@]}"
