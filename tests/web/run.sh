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

if [ ! -f "$dist/index.html" ]; then
  echo "SKIPPED: the web page is not built ($dist/index.html is missing; scripts/web-build.sh builds it)"
  exit 77
fi
browser=${STARPICK_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "SKIPPED: the web page's browser test needs chromium (apt-get install chromium, or set STARPICK_CHROMIUM)"
  exit 77
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIPPED: the web page's browser test needs node and npm"
  exit 77
fi
if ! command -v sqlite3 >/dev/null; then
  echo "SKIPPED: the web page's browser test reads the server's database with sqlite3 (apt-get install sqlite3)"
  exit 77
fi

dist=$(cd "$dist" && pwd)
mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/playwright-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  if ! (cd "$work" && npm ci --no-audit --no-fund --loglevel=error); then
    rm -f "$work/package-lock.json"
    echo "SKIPPED: npm could not install playwright-core"
    exit 77
  fi
fi

mkdir -p "$out"
export STARPICK_SERVER="$server" STARPICK_CHROMIUM="$browser" STARPICK_NODE_MODULES="$work"
export STARPICK_WEB_DIST="$dist" STARPICK_WEB_OUT="$out"
exec node --test "$here/web.test.mjs"
