#!/usr/bin/env bash
# Runs the web page's browser tests: installs playwright-core with npm into the
# build folder (once; again when the lock file changes), then drives Debian's
# chromium against the page in DIST served by the test itself. Exits 77, which
# CTest reports as skipped, when the page was not built or no browser or npm
# package can be had on this machine.
set -euo pipefail
dist=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../support/browser-test.sh"

if [ ! -f "$dist/index.html" ]; then
  echo "SKIPPED: the web page is not built ($dist/index.html; scripts/web-build.sh builds it)"
  exit 77
fi
browser_test_find_browser "the web page's browser tests"

browser_test_install "$here" "$work"

export STARPICK_WEB_DIST="$dist" STARPICK_CHROMIUM="$browser" STARPICK_NODE_MODULES="$work"
exec node --test "$here/page.test.mjs"
