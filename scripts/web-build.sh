#!/usr/bin/env bash
# Builds the app for the browser: installs emscripten, builds SDL2, SDL2_image,
# SDL2_ttf with FreeType, SDL2_mixer and pugixml for WebAssembly from Debian's
# source packages into build/web/deps (kept: a second run reuses them), then
# the app, and leaves the page in build/web/dist: index.html, starpick.js,
# starpick.wasm, starpick.data, each also as NAME.gz.
#
# Exit status: 0 built, 1 failed, 77 cannot build here (emscripten or the
# libraries' Debian sources cannot be had).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

web=$root/build/web
deps=$web/deps
prefix=$deps/prefix
jobs=${WEB_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}

say() { echo "web-build: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$@"
}
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The toolchain. A machine where it cannot be installed cannot build the page.
missing=()
for p in emscripten dpkg-dev nodejs; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing: ${missing[*]}"
  if ! { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq \
    && "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}"; }; then
    say "emscripten could not be installed here; the web page cannot be built"
    exit 77
  fi
fi
if ! command -v emcc >/dev/null; then
  say "emscripten is not on PATH; the web page cannot be built"
  exit 77
fi

# emscripten's JS tools need acorn, which Debian keeps where its node does not
# look; the packaged cache is read-only, so a writable copy is used.
export NODE_PATH=/usr/share/nodejs
export EM_CACHE=$deps/em-cache
export EM_FROZEN_CACHE=
if [ ! -f "$EM_CACHE/.copied" ]; then
  rm -rf "$EM_CACHE"
  mkdir -p "$deps"
  cp -r /usr/share/emscripten/cache "$EM_CACHE"
  chmod -R u+w "$EM_CACHE"
  touch "$EM_CACHE/.copied"
fi

# The libraries' sources: Debian's source packages, which need a deb-src entry
# for the archive the machine installs from.
sources=$deps/src
# A deb-src entry for the archive and suites the machine installs from, in
# the format its own entry has.
add_deb_src() {
  local list=/etc/apt/sources.list.d
  if [ -f "$list/debian.sources" ] && [ ! -f "$list/starpick-src.sources" ]; then
    say "adding a deb-src entry for the machine's archive"
    sed 's/^Types: deb$/Types: deb-src/' "$list/debian.sources" | "${sudo_cmd[@]}" tee "$list/starpick-src.sources" >/dev/null
  elif [ -f /etc/apt/sources.list ] && [ ! -f "$list/starpick-src.list" ]; then
    say "adding a deb-src entry for the machine's archive"
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list | "${sudo_cmd[@]}" tee "$list/starpick-src.list" >/dev/null
  fi
}
fetch_sources() {
  local name
  for name in libsdl2 libsdl2-image libsdl2-ttf libsdl2-mixer freetype pugixml; do
    if ! ls -d "$sources/$name".dir >/dev/null 2>&1; then
      if ! apt-get source --print-uris -qq "$name" >/dev/null 2>&1; then
        add_deb_src
        "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq || true
      fi
      local work=$sources/$name.tmp
      rm -rf "$work"
      mkdir -p "$work"
      if ! (cd "$work" && apt-get source -qq "$name" >/dev/null); then
        say "the Debian source package $name cannot be fetched here (no deb-src entry or no archive); the web page cannot be built"
        exit 77
      fi
      local dir
      dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
      [ -n "$dir" ] || fail "no source folder for $name"
      mv "$dir" "$sources/$name.dir"
      rm -rf "$work"
    fi
  done
}

# Builds one library with its own CMake into the prefix, once: a stamp holding
# the configure line marks it done.
build_lib() {
  local name=$1
  shift
  local stamp=$deps/$name.done
  local line="$*"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$line" ]; then return 0; fi
  say "building $name for WebAssembly"
  local b=$deps/build-$name
  rm -rf "$b"
  emcmake cmake -S "$sources/$name.dir" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    "$@" >"$deps/$name.log" 2>&1 || {
    tail -n 40 "$deps/$name.log" >&2
    fail "configuring $name failed ($deps/$name.log)"
  }
  cmake --build "$b" -j "$jobs" >>"$deps/$name.log" 2>&1 || {
    tail -n 40 "$deps/$name.log" >&2
    fail "building $name failed ($deps/$name.log)"
  }
  cmake --install "$b" >>"$deps/$name.log" 2>&1 || fail "installing $name failed ($deps/$name.log)"
  rm -rf "$b"
  echo "$line" >"$stamp"
}

mkdir -p "$sources" "$prefix"
fetch_sources
build_lib libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
build_lib freetype -DBUILD_SHARED_LIBS=OFF -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_ZLIB=ON
build_lib libsdl2-ttf -DBUILD_SHARED_LIBS=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_SAMPLES=OFF
build_lib libsdl2-image -DBUILD_SHARED_LIBS=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_VENDORED=OFF \
  -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF
build_lib libsdl2-mixer -DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_VORBIS=STB \
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_WAVPACK=OFF
build_lib pugixml -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
say "libraries ready in $prefix"

# The app, configured for the browser.
app=$web/app
emcmake cmake -S "$root" -B "$app" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTARPICK_WEB_PREFIX="$prefix" \
  -DSTARPICK_BUILD_TESTS=OFF -DSTARPICK_BUILD_BENCH=OFF >"$web/app-configure.log" 2>&1 || {
  tail -n 40 "$web/app-configure.log" >&2
  fail "configuring the app failed ($web/app-configure.log)"
}
say "building the app"
cmake --build "$app" -j "$jobs" --target starpick || fail "building the app failed"

# The page: our own index.html beside the module, each file also compressed.
dist=$web/dist
rm -rf "$dist.tmp"
mkdir -p "$dist.tmp"
cp "$root/platform/web/index.html" "$dist.tmp/index.html"
cp "$app/app/starpick.js" "$app/app/starpick.wasm" "$app/app/starpick.data" "$dist.tmp/"
for f in index.html starpick.js starpick.wasm starpick.data; do
  gzip -9 -n -c "$dist.tmp/$f" >"$dist.tmp/$f.gz"
done
rm -rf "$dist"
mv "$dist.tmp" "$dist"
say "page ready in $dist"
