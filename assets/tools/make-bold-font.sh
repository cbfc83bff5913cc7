#!/bin/sh
# Writes fonts/bold.otf, the app's bold face: Noto Sans CJK SC Bold from the
# Debian package fonts-noto-cjk, cut down (with pyftsubset, Debian's fonttools)
# to the characters the app can show in bold: every text of the layouts and
# library clips, every non-ASCII character of the app's own string literals,
# printable ASCII and the CJK and full-width punctuation. Bold text with any
# other character is drawn in the regular face, so nothing is ever missing.
# Needs python3, fonts-noto-cjk and fonttools.
set -eu
cd "$(dirname "$0")/.."
source_font=${NOTO_BOLD:-/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc}
# Face 2 of the collection is the Simplified Chinese one.
face=2
[ -f "$source_font" ] || { echo "make-bold-font: $source_font missing (apt-get install fonts-noto-cjk)" >&2; exit 1; }
command -v pyftsubset >/dev/null || { echo "make-bold-font: pyftsubset missing (apt-get install fonttools)" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
python3 tools/bold_font_chars.py > "$TMP/chars.txt"
mkdir -p fonts
pyftsubset "$source_font" --font-number=$face --text-file="$TMP/chars.txt" \
    --layout-features='kern,vert,locl' --name-IDs='*' --output-file=fonts/bold.otf
echo "fonts/bold.otf: $(wc -c < fonts/bold.otf) bytes, $(wc -m < "$TMP/chars.txt") characters"
