#!/usr/bin/env bash
# Screenshots of every page of the operator console, written to
# server/admin/screenshots/ (the pictures its README shows): builds the test
# tree like ./test and runs the console's browser test with
# STARPICK_CONSOLE_SCREENSHOTS pointing there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh >&2
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTARPICK_SANITIZE=ON >/dev/null
cmake --build build/test -j "$(nproc)" --target starpick-server >&2
STARPICK_CONSOLE_SCREENSHOTS="$(pwd)/server/admin/screenshots" \
  ctest --test-dir build/test -R console_browser_test --output-on-failure
ls server/admin/screenshots
