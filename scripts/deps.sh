#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the app need, and only
# those that are missing, so a second run does no network work.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev
  libcurl4-openssl-dev ca-certificates libpugixml-dev
  libsqlite3-dev libpq-dev libcpp-httplib-dev libssl-dev libargon2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
)

# The artwork scripts (assets/tools/make-all.sh) need more; they are installed
# only when asked for with STARPICK_ART_TOOLS=1, as the build uses their
# outputs, which are kept in the repository.
if [ "${STARPICK_ART_TOOLS:-0}" = 1 ]; then
  packages+=(librsvg2-bin imagemagick sox lame bc fonts-noto-cjk fonttools)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  # Another install may hold the package manager's locks: wait for it (up to
  # ten minutes) rather than fail at once.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The PostgreSQL server, for the tests of the server's PostgreSQL storage: a
# machine that cannot install it still builds and runs every other test, and
# those tests say why they were skipped.
if ! dpkg-query -W -f='${Status}' postgresql 2>/dev/null | grep -q "install ok installed"; then
  echo "installing: postgresql"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  if ! { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq \
      && "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends postgresql; }; then
    echo "deps: postgresql could not be installed; the PostgreSQL storage tests will be skipped" >&2
  fi
fi

# The operator console's browser tests drive Debian's chromium with
# playwright-core from npm. Where either cannot be installed those tests
# report themselves skipped, so a failure here does not stop the build.
optional=()
if ! command -v chromium >/dev/null; then optional+=(chromium); fi
if ! command -v npm >/dev/null; then optional+=(nodejs npm); fi
if ((${#optional[@]})); then
  echo "installing: ${optional[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  if ! { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq \
      && "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${optional[@]}"; }; then
    echo "deps: ${optional[*]} could not be installed; the console's browser tests will be skipped" >&2
  fi
fi
