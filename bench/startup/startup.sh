#!/usr/bin/env bash
# Whole-process figures of the Release app at 1080x1920, headless:
#   - start-up: process start to the first frame with content (the splash, as a
#     screenshot one frame in), in turn with plain_splash drawing the same
#     picture once and writing it the same way; the ratio pair by pair;
#   - memory: the peak resident size through the first run's intro and a minute
#     on the sky, against the reference server.
# Usage: bench/startup/startup.sh [BUILD_DIR] [RUNS]   (default build/rel, 11)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/rel}
runs=${2:-11}
app="$build/app/starpick"
plain="$build/bench/startup/plain_splash"
server="$build/server/starpick-server"
work=$(mktemp -d)
trap 'kill "${server_pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

"$server" --port 0 --db "$work/server.db" --seed demo --quiet >"$work/server.txt" &
server_pid=$!
for _ in $(seq 50); do grep -q http "$work/server.txt" 2>/dev/null && break; sleep 0.1; done
url=$(grep -o 'http[^ ]*' "$work/server.txt")

# The splash is placed on the second frame (its picture loads on a posted step).
printf 'wait 67\nscreenshot %s/first.png\nquit\n' "$work" >"$work/first.txt"
app_run() {
  rm -rf "$work/data"
  "$app" --headless --virtual-clock --device 1080x1920 --data "$work/data" --imei 860000000000001 \
    --server "$url" --script "$work/first.txt" >/dev/null 2>&1
}
plain_run() { "$plain" assets "$work/plain.png"; }
seconds() { local start end; start=$(date +%s%N); "$@"; end=$(date +%s%N); echo $(((end - start) / 1000)); }

app_run && plain_run # warm-up
ratios=()
for _ in $(seq "$runs"); do
  a=$(seconds app_run)
  p=$(seconds plain_run)
  ratios+=("$a $p")
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
app_ms=$(printf '%s\n' "${ratios[@]}" | awk '{ print $1 / 1000 }' | median)
plain_ms=$(printf '%s\n' "${ratios[@]}" | awk '{ print $2 / 1000 }' | median)
ratio=$(printf '%s\n' "${ratios[@]}" | awk '{ printf "%.3f\n", $1 / $2 }' | median)
if cmp -s "$work/first.png" "$work/plain.png"; then same="the same picture"; else same="DIFFERENT pictures"; fi
echo "start-up to the first frame ($same): app ${app_ms} ms, plain SDL ${plain_ms} ms (medians of ${runs}), app / plain = ${ratio} (median of the pairs)"

cat >"$work/sky.txt" <<'SCRIPT'
wait 4500
swipe left
wait 6000
swipe left
wait 6000
tap 540 960
wait 60000
quit
SCRIPT
rm -rf "$work/data"
/usr/bin/time -f '%M' -o "$work/peak.txt" "$app" --headless --virtual-clock --device 1080x1920 --data "$work/data" \
  --imei 860000000000001 --server "$url" --script "$work/sky.txt" >/dev/null 2>&1
echo "peak resident size through the intro and a minute on the sky: $(($(cat "$work/peak.txt") / 1024)) MB"
