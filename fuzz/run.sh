#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for the
# given number of seconds (default 5), seeded from the test fixtures; new inputs
# that reach new code are kept in build/fuzz/corpus/<target>. A crash stops the
# script with the failing input written beside the corpus (crash-*).
# Usage: fuzz/run.sh [SECONDS] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(settings_fuzz manifest_fuzz reply_fuzz layout_fuzz library_fuzz query_fuzz console_forms_fuzz framing_fuzz)
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz: no clang++, nothing fuzzed"
  exit 0
fi

build=build/fuzz
cmake --preset fuzz >/dev/null
if ! cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log"
  echo "fuzz: building the targets failed (see $build/build.log)"
  exit 1
fi

# The fixtures each target starts from (read only; new finds go to the corpus).
seeds_of() {
  case "$1" in
    settings_fuzz) echo fuzz/seeds/settings ;;
    manifest_fuzz) echo fuzz/seeds/manifest tests/update/data/not-well-formed-manifests ;;
    reply_fuzz) echo tests/protocol/data tests/protocol/data/server ;;
    layout_fuzz) echo assets/modules assets/library tests/platform/assets/data/package/library ;;
    library_fuzz) echo assets/library assets/library/dialogs tests/platform/assets/data/package/library ;;
    query_fuzz) echo fuzz/seeds/query ;;
    console_forms_fuzz) echo fuzz/seeds/console_forms ;;
    framing_fuzz) echo fuzz/seeds/request_heads ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  for d in $(seeds_of "$t"); do
    [ -d "$d" ] && seeds+=("$d")
  done
  log="$build/$t.log"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/corpus/$t-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz: $t failed (see $log)"
    exit 1
  fi
  done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1)
  echo "fuzz: $t: $done_line, $cov, corpus $(ls "$corpus" | wc -l) inputs"
done
