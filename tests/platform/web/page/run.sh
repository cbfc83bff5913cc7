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

if [ ! -f "$dist/index.html" ]; then
  echo "SKIPPED: the web page is not built ($dist/index.html; scripts/web-build.sh builds it)"
  exit 77
fi
browser=${STARPICK_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "SKIPPED: the web page's browser tests need chromium (apt-get install chromium, or set STARPICK_CHROMIUM)"
  exit 77
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIPPED: the web page's browser tests need node and npm"
  exit 77
fi

mkdir -p "$work"
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/playwright-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  if ! (cd "$work" && npm ci --no-audit --no-fund --loglevel=error); then
    rm -f "$work/package-lock.json"
    echo "SKIPPED: npm could not install playwright-core"
    exit 77
  fi
fi

export STARPICK_WEB_DIST="$dist" STARPICK_CHROMIUM="$browser" STARPICK_NODE_MODULES="$work"
exec node --test "$here/page.test.mjs"
