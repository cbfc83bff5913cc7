#!/usr/bin/env bash
# Runs the console's browser tests: installs playwright-core with npm into the
# build folder (once; again when the lock file changes), then drives Debian's
# chromium against a real starpick-server. Exits 77, which CTest reports as
# skipped, only when no browser or no npm package can be had on this machine.
set -euo pipefail
server=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/browser-test.sh"

browser_test_find_browser "the console's browser tests"

browser_test_install "$here" "$work"

export STARPICK_SERVER="$server" STARPICK_CHROMIUM="$browser" STARPICK_NODE_MODULES="$work"
exec node --test "$here/console.test.mjs"
