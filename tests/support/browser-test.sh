# Shell functions for the browser tests' runners (sourced): each drives
# Debian's chromium with playwright-core from npm. Both functions exit 77,
# which CTest reports as skipped, when what they need cannot be had here.

# Sets `browser` to chromium (or STARPICK_CHROMIUM) and checks for node and
# npm; WHAT names the tests in the message.
browser_test_find_browser() {
  local what=$1
  browser=${STARPICK_CHROMIUM:-$(command -v chromium || true)}
  if [ -z "$browser" ] || [ ! -x "$browser" ]; then
    echo "SKIPPED: $what need chromium (apt-get install chromium, or set STARPICK_CHROMIUM)"
    exit 77
  fi
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "SKIPPED: $what need node and npm"
    exit 77
  fi
}

# Installs the npm packages of HERE's package-lock.json into WORK, once and
# again when the lock file changes.
browser_test_install() {
  local here=$1 work=$2
  mkdir -p "$work"
  if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/playwright-core" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$work/"
    if ! (cd "$work" && npm ci --no-audit --no-fund --loglevel=error); then
      rm -f "$work/package-lock.json"
      echo "SKIPPED: npm could not install playwright-core"
      exit 77
    fi
  fi
}
