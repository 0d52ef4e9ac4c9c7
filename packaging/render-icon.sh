#!/usr/bin/env bash
# Renders the window icon, boardterm-256.png, from boardterm.svg. The PNG is kept in the
# repository so that neither the build nor the running program needs an SVG renderer; run this
# after changing the drawing. Needs rsvg-convert (Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert --width 256 --height 256 boardterm.svg --output boardterm-256.png
