#!/usr/bin/env bash
# Renders the program's icons from boardterm.svg: boardterm-256.png for the window, and
# windows/boardterm.ico (16 to 256 pixels, each size drawn from the drawing itself) for the Windows
# programs and installer. Both are kept in the repository so that neither the build nor the
# running program needs an SVG renderer; run this after changing the drawing. Needs rsvg-convert
# (Debian's librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert --width 256 --height 256 boardterm.svg --output boardterm-256.png

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 20 24 32 40 48 64 128 256)
for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" boardterm.svg --output "$work/$size.png"
done
convert $(printf "$work/%s.png " "${sizes[@]}") windows/boardterm.ico
