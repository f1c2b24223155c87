#!/usr/bin/env bash
# Draws the window's icon, icon.png beside this script: a green download arrow
# over a strip of film, 48 x 48 pixels, 24 bits per pixel (no alpha channel).
# Needs ImageMagick. Run it again only to change the picture.
set -euo pipefail
out="$(dirname "$0")/icon.png"

# Film strip: a dark band with sprocket holes along both edges and two frames.
holes=()
for x in 4 12 20 28 36 44; do
  holes+=(-draw "rectangle $((x - 2)),8 $((x + 1)),11" -draw "rectangle $((x - 2)),36 $((x + 1)),39")
done

convert -size 48x48 xc:'#f2f2f2' \
  -fill '#262626' -draw 'rectangle 0,5 47,42' \
  -fill '#f2f2f2' "${holes[@]}" \
  -fill '#5b7fa8' -draw 'rectangle 3,15 22,32' -draw 'rectangle 25,15 44,32' \
  -fill '#1f9d3a' -stroke '#0b5c1e' -strokewidth 1 \
  -draw 'polygon 19,2 29,2 29,22 37,22 24,37 11,22 19,22' \
  -fill '#1f9d3a' -stroke none -draw 'rectangle 10,41 38,45' \
  -alpha off -strip -define png:color-type=2 -define png:bit-depth=8 "PNG24:$out"
