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

# overscan SOURCE WIDTH HEIGHT MARGIN OUTPUT QUALITY
# The sky drifts up to 50 stage units against the phone's tilt, so its picture
# reaches MARGIN beyond every edge of the screen: the source is scaled to cover
# the larger area and centre-cropped, so no edge ever shows.
overscan() {
    w=$(($2 + 2 * $4)); h=$(($3 + 2 * $4))
    sw=$w; sh=$((w * $3 / $2))
    if [ "$sh" -lt "$h" ]; then sh=$h; sw=$((h * $2 / $3)); fi
    rsvg-convert -w "$sw" -h "$sh" "$1" -o "$TMP/big.png"
    convert "$TMP/big.png" -gravity center -crop "${w}x${h}+0+0" +repage "$TMP/frame.png"
    convert "$TMP/frame.png" -seed 7 -attenuate 0.5 +noise Uniform -strip \
        -sampling-factor 4:2:0 -interlace none -quality "$6" "$TMP/out.jpg"
    mv "$TMP/out.jpg" "$5"
    echo "$5: $(identify -format '%wx%h' "$5"), $(($(wc -c < "$5") / 1024)) KB"
}

mkdir -p "$ROOT/pic" "$ROOT/server"
render "src/index.svg" 720 1280 "$ROOT/pic/index-720-1280.jpg" 85
render "src/index-480-800.svg" 480 800 "$ROOT/pic/index-480-800.jpg" 85
render "src/index.svg" 1080 1920 "$ROOT/pic/index-1080-1920.jpg" 82
overscan "src/bg.svg" 720 1280 50 "$ROOT/pic/bg-720-1280.jpg" 85
overscan "src/bg-480-800.svg" 480 800 50 "$ROOT/pic/bg-480-800.jpg" 85
overscan "src/bg.svg" 1080 1920 50 "$ROOT/pic/bg-1080-1920.jpg" 82

for src in src/server/*.svg; do
    [ -e "$src" ] || continue
    name=$(basename "$src" .svg)
    render "$src" 600 400 "$ROOT/server/$name.jpg" 86
done
