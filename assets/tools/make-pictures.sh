#!/bin/sh
# Renders the sky, splash and server demo pictures from their SVG sources.
# Re-runnable and deterministic: the sources are written by make-sky.py from
# fixed seeds, and the JPEG encoder is given fixed settings with no metadata.
set -eu
cd "$(dirname "$0")"
ROOT=$(cd .. && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

python3 make-sky.py
python3 make-server-art.py

# render SOURCE WIDTH HEIGHT OUTPUT QUALITY
render() {
    rsvg-convert -w "$2" -h "$3" "$1" -o "$TMP/frame.png"
    # A faint fixed-seed grain keeps the dark gradients from banding in JPEG.
    convert "$TMP/frame.png" -seed 7 -attenuate 0.5 +noise Uniform -strip \
        -sampling-factor 4:2:0 -interlace none -quality "$5" "$TMP/out.jpg"
    mv "$TMP/out.jpg" "$4"
    echo "$4: $(identify -format '%wx%h' "$4"), $(($(wc -c < "$4") / 1024)) KB"
}

mkdir -p "$ROOT/pic" "$ROOT/server"
for kind in bg index; do
    render "src/$kind.svg" 720 1280 "$ROOT/pic/$kind-720-1280.jpg" 85
    render "src/$kind-480-800.svg" 480 800 "$ROOT/pic/$kind-480-800.jpg" 85
    render "src/$kind.svg" 1080 1920 "$ROOT/pic/$kind-1080-1920.jpg" 82
done

for src in src/server/*.svg; do
    [ -e "$src" ] || continue
    name=$(basename "$src" .svg)
    render "$src" 600 400 "$ROOT/server/$name.jpg" 86
done
