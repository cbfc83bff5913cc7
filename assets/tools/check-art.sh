#!/bin/sh
# Checks the artwork against the limits the app and the package rely on:
#   - run-time SVG symbols use only what the app's rasteriser reads (no text,
#     filters, masks, clip paths, references, CSS or patterns), carry a
#     viewBox, stay under 40 KB and actually draw something when rasterised
#     by SDL_image, the same rasteriser the app uses;
#   - pictures have their exact sizes and stay within their byte limits;
#   - sounds stay small.
# Prints one line per problem and exits non-zero if there was any.
# Optional: PREVIEW_DIR=dir keeps the rasterised symbols there for viewing.
set -eu
cd "$(dirname "$0")/.."
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
problems=0
fail() { echo "FAIL $*"; problems=$((problems + 1)); }

g++ -std=c++20 -O1 -Wall -Wextra -Wpedantic tools/svg-preview.cpp -o "$TMP/svg-preview" \
    $(pkg-config --cflags --libs SDL2_image)
out=${PREVIEW_DIR:-$TMP/png}
mkdir -p "$out"

count=0
for svg in art/*/*.svg; do
    count=$((count + 1))
    for bad in '<text' '<filter' 'filter=' '<mask' 'mask=' '<clipPath' 'clip-path' '<use' \
               '<symbol' '<style' 'style=' '<pattern' 'xlink:href' '<image' '<foreignObject'; do
        if grep -q -- "$bad" "$svg"; then fail "$svg: contains $bad"; fi
    done
    grep -q 'viewBox="' "$svg" || fail "$svg: no viewBox"
    size=$(wc -c < "$svg")
    [ "$size" -lt 40960 ] || fail "$svg: $size bytes (limit 40 KB)"
    if "$TMP/svg-preview" 1 "$out" "$svg"; then
        png="$out/$(basename "$svg" .svg).png"
        # Highest alpha in the picture: 0 would mean nothing was drawn.
        peak=$(convert "$png" -alpha extract -format '%[fx:maxima]' info:)
        [ "$peak" != 0 ] || fail "$svg: rasterises to an empty picture"
    else
        fail "$svg: SDL_image cannot rasterise it"
    fi
done
echo "checked $count symbols"

# check_jpeg FILE WIDTH HEIGHT MAX_KB
check_jpeg() {
    [ -f "$1" ] || { fail "$1: missing"; return; }
    dims=$(identify -format '%m %wx%h' "$1")
    [ "$dims" = "JPEG $2x$3" ] || fail "$1: $dims, want JPEG $2x$3"
    kb=$(($(wc -c < "$1") / 1024))
    [ "$kb" -lt "$4" ] || fail "$1: $kb KB (limit $4 KB)"
}
# The sky pictures reach 50 units beyond each edge of the screen (the tilt drift).
check_jpeg "pic/bg-720-1280.jpg" 820 1380 300
check_jpeg "pic/bg-480-800.jpg" 580 900 300
check_jpeg "pic/bg-1080-1920.jpg" 1180 2020 300
for kind in index; do
    check_jpeg "pic/$kind-720-1280.jpg" 720 1280 300
    check_jpeg "pic/$kind-480-800.jpg" 480 800 300
    check_jpeg "pic/$kind-1080-1920.jpg" 1080 1920 300
done
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do check_jpeg "server/content-$i.jpg" 600 400 120; done
for i in 1 2 3 4 5 6; do check_jpeg "server/prize-$i.jpg" 600 400 120; done

for snd in rock.mp3 winning.mp3; do
    [ -f "$snd" ] || { fail "$snd: missing"; continue; }
    kb=$(($(wc -c < "$snd") / 1024))
    [ "$kb" -lt 30 ] || fail "$snd: $kb KB (limit 30 KB)"
done

if [ "$problems" -eq 0 ]; then echo "artwork OK"; else echo "$problems problem(s)"; exit 1; fi
