#!/usr/bin/env bash
# Runs the app's web page in a real browser: installs playwright-core with npm
# into the build folder (once; again when the lock file changes), then drives
# Debian's chromium, as a phone, against a real starpick-server serving the
# built page. Exits 77, which CTest reports as skipped, when the page has not
# been built (scripts/web-build.sh) or no browser, node or npm package can be
# had on this machine.
#
#   run.sh SERVER NPM_DIR DIST_DIR OUT_DIR
set -euo pipefail
server=$1
work=$2
dist=$3
out=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/browser-test.sh"

if [ ! -f "$dist/index.html" ]; then
  echo "SKIPPED: the web page is not built ($dist/index.html is missing; scripts/web-build.sh builds it)"
  exit 77
fi
browser_test_find_browser "the web page's browser test"
if ! command -v sqlite3 >/dev/null; then
  echo "SKIPPED: the web page's browser test reads the server's database with sqlite3 (apt-get install sqlite3)"
  exit 77
fi

dist=$(cd "$dist" && pwd)
browser_test_install "$here" "$work"

mkdir -p "$out"
export STARPICK_SERVER="$server" STARPICK_CHROMIUM="$browser" STARPICK_NODE_MODULES="$work"
export STARPICK_WEB_DIST="$dist" STARPICK_WEB_OUT="$out"
exec node --test "$here/web.test.mjs"
