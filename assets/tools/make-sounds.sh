#!/bin/sh
# Synthesises the two sound effects with sox and encodes them with lame.
#   rock.mp3     a light whoosh that ends in a soft bounce (~0.35 s)
#   winning.mp3  a bright rising chime (~1.2 s)
# Both are normalised to a peak of -3 dBFS. sox runs with -R (repeatable
# noise), so every run writes the same files.
set -eu
cd "$(dirname "$0")"
ROOT=$(cd .. && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
RATE=44100
SOX="sox -R -V1"

# --- rock: band-passed noise swelling and falling, then a short upward "boing".
$SOX -n -r $RATE -c 1 "$TMP/whoosh.wav" synth 0.24 pinknoise \
    sinc 500-2600 fade h 0.11 0.24 0.12 gain -4
$SOX -n -r $RATE -c 1 "$TMP/boing.wav" synth 0.16 sine 260:620 sine 520:1240 \
    remix 1,2 fade l 0.004 0.16 0.13 gain -8
$SOX "$TMP/boing.wav" "$TMP/boing-late.wav" pad 0.19 0
$SOX -m "$TMP/whoosh.wav" "$TMP/boing-late.wav" "$TMP/rock.wav" \
    trim 0 0.35 fade 0 0.35 0.04 gain -n -3

# --- winning: four bell-like notes (C6 E6 G6 C7) rising, each with an
# inharmonic partial, staggered by 70 ms, with a little room. The notes run
# past 1.2 s so the reverb has material for its tail before the final trim.
i=0
for f in 1046.5 1318.5 1568 2093; do
    $SOX -n -r $RATE -c 1 "$TMP/note$i.wav" synth 1.3 sine $f sine "$(echo "$f * 2.76" | bc)" \
        sine "$(echo "$f * 2" | bc)" remix 1v0.7,2v0.15,3v0.25 fade l 0.003 1.3 1.25
    $SOX "$TMP/note$i.wav" "$TMP/late$i.wav" pad "$(echo "$i * 0.07 + 0.001" | bc)" 0
    i=$((i + 1))
done
$SOX -m "$TMP/late0.wav" "$TMP/late1.wav" "$TMP/late2.wav" "$TMP/late3.wav" "$TMP/notes.wav"
$SOX "$TMP/notes.wav" "$TMP/chime.wav" reverb 25 50 60 remix 1 \
    trim 0 1.2 fade 0 1.2 0.3 gain -n -3

# Mono, constant bit rate, no tags: small and byte-for-byte repeatable.
for name in rock winning; do
    src="$TMP/$name.wav"
    [ "$name" = winning ] && src="$TMP/chime.wav"
    lame --silent --noreplaygain -m m -b 64 -q 2 "$src" "$TMP/$name.mp3"
    mv "$TMP/$name.mp3" "$ROOT/$name.mp3"
    echo "$name.mp3: $(soxi -D "$ROOT/$name.mp3") s, $(($(wc -c < "$ROOT/$name.mp3") / 1024)) KB"
done
