#!/usr/bin/env bash
# Installs what building, testing, packaging and the demo need and this machine lacks (Debian 12),
# and makes the Tahoma of fonts-wine visible to fontconfig so the window looks as designed.
set -euo pipefail

packages=(cmake g++ make qt6-base-dev libgtest-dev googletest libbenchmark-dev xvfb xauth
          xdotool openbox x11-utils fonts-wine iproute2 util-linux nftables clang-14
          libclang-rt-14-dev imagemagick dpkg-dev lintian desktop-file-utils appstream man-db
          pkgconf libxcb1-dev)
# The formatting check of ./test.sh, and scripts/clang-tidy.sh.
packages+=(clang-format-14 clang-tidy-14)
# Qt's platform layer headers: the tests that stand in for a screen reader switch it on there.
packages+=(qt6-base-private-dev)
# A bold face heavier by itself, for the tests of bold text.
packages+=(fonts-dejavu-core)
# The tests of boardctl read its CSV back with Python's csv module.
packages+=(python3)

"$(dirname "$0")/install-packages.sh" "${packages[@]}"

fonts=/usr/local/share/fonts/boardterm
if [ ! -e "$fonts/tahoma.ttf" ] && [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$fonts"
    ln -sf /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
    fc-cache -f >/dev/null 2>&1 || true
fi
