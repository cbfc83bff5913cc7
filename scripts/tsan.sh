#!/usr/bin/env bash
# Builds the content server and its tests with ThreadSanitizer (build/tsan) and
# runs them: the server is the one part of the system with threads (workers,
# the draw queue, connection pools). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset tsan >/dev/null
# The server's test programs and the server itself; the app is not built.
targets=(starpick-server)
while IFS= read -r t; do targets+=("$t"); done < <(
  sed -n 's/^starpick_\(pg_\)\{0,1\}test(\(server_[a-z_]*\)$/\2/p' tests/server/CMakeLists.txt)
cmake --build build/tsan -j "$jobs" --target "${targets[@]}"
# Halt on the first report, so a race fails the test that found it.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The cluster test starts nginx and PostgreSQL around the program: the
# first run is enough.
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L server -E server_cluster_test "$@"
