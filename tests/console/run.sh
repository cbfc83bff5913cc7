#!/usr/bin/env bash
# Runs the console's browser tests: installs playwright-core with npm into the
# build folder (once; again when the lock file changes), then drives Debian's
# chromium against a real starpick-server. Exits 77, which CTest reports as
# skipped, only when no browser or no npm package can be had on this machine.
set -euo pipefail
server=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)

browser=${STARPICK_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "SKIPPED: the console's browser tests need chromium (apt-get install chromium, or set STARPICK_CHROMIUM)"
  exit 77
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIPPED: the console's browser tests need node and npm"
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

export STARPICK_SERVER="$server" STARPICK_CHROMIUM="$browser" STARPICK_NODE_MODULES="$work"
exec node --test "$here/console.test.mjs"
