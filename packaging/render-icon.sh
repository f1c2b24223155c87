#!/usr/bin/env bash
# Renders the 48x48 PNG icon from the scalable SVG icon. Run it after changing
# the SVG and commit both. ImageMagick reads SVG through rsvg-convert
# (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
id=io.github.sorvikdownloader.SorvikDownloader
convert -background none "scalable/$id.svg" -resize 48x48 -strip "PNG32:48x48/$id.png"
identify "48x48/$id.png"
