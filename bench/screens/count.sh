#!/bin/sh
# Counts the instructions of one frame of a real screen with callgrind, the
# renderer's beside the fair plain-SDL loop's (see --count in screens_bench.cpp).
#   bench/screens/count.sh [BUILD_DIR] [SIZE/SCREEN ...]
# With no screens: the sky, the basket and the demo at 720x1280 and 1080x1920.
set -eu
build=${1:-build/rel}
[ $# -gt 0 ] && shift
bench=$build/bench/screens/screens_bench
[ -x "$bench" ] || { echo "count.sh: no $bench (cmake --build $build --target screens_bench)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "count.sh: valgrind is needed" >&2; exit 1; }
[ $# -gt 0 ] || set -- 720x1280/sky 720x1280/basket 720x1280/demo 1080x1920/sky 1080x1920/basket 1080x1920/demo
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
instructions() { # FUNCTION WHAT
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="*$1*" "$bench" --count="$2" \
        >/dev/null 2>&1 || { echo "count.sh: $2 failed" >&2; exit 1; }
    sed -n 's/^totals: *//p' "$out/cg"
}
printf '%-18s %14s %14s %8s\n' screen renderer fair ratio
for what in "$@"; do
    ours=$(instructions counted_renderer_frame "$what")
    fair=$(instructions counted_fair_frame "$what")
    printf '%-18s %14s %14s %8s\n' "$what" "$ours" "$fair" "$(awk "BEGIN { printf \"%.4f\", $ours / $fair }")"
done
