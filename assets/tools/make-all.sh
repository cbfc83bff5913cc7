#!/bin/sh
# Regenerates every artwork file from the scripts and sources here, then checks it.
#   symbols  make-art.py        -> assets/art/**.svg
#   layouts  intro/make_intro.py, main/make_main.py, main/make_starman.py, side/make_side.py
#                               -> assets/modules/**.xml, assets/library/main/*.xml
#   pictures make-pictures.sh   -> assets/pic/*.jpg, assets/server/*.jpg
#   sounds   make-sounds.sh     -> assets/rock.mp3, assets/winning.mp3
#   font     make-bold-font.sh  -> assets/fonts/bold.otf
# Needs python3, rsvg-convert, ImageMagick, sox, lame, bc, g++, SDL2_image,
# fonts-noto-cjk and fonttools.
set -eu
cd "$(dirname "$0")"
python3 make-art.py
python3 intro/make_intro.py
python3 main/make_main.py
python3 main/make_starman.py
python3 side/make_side.py
./make-pictures.sh
./make-sounds.sh
./make-bold-font.sh
./check-art.sh
