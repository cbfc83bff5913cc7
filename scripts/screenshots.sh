#!/usr/bin/env bash
# Screenshots of the first-run intro pages and of the night sky, for each screen
# profile, written to out/screenshots/ as PROFILE-intro-1.png, -intro-2.png,
# -intro-3.png and -sky.png.
#
# Builds the app and the reference content server like ./run (Release, in
# build/run), starts the server on a free port with the demo data, and runs the
# app headless on the virtual clock twice per profile on fresh storage: the
# first run goes through the intro page by page with swipes; the second run,
# with the intro already seen, comes straight to the sky, where a tilt sample
# must move the sky picture (checked in the display-tree dump).
#
#   scripts/screenshots.sh [WIDTHxHEIGHT ...]   (default: the three profiles)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
who=screenshots
. scripts/lib.sh

build_release
pick_profiles "$@"

out="$root/out/screenshots"
mkdir -p "$out"
make_work
start_server "$work/server.log" 0 "$work/db" --quiet

# Runs the app on one profile's storage with the script given on standard
# input. Screenshots land in $out.
app() { run_app "$1" "$work/events" --device "$1" --data "$2" --script -; }

for profile in "${profiles[@]}"; do
  data="$work/data-$profile"
  mkdir -p "$data"

  # First run. The splash waits 2 s after the update check, then the intro
  # plays into page 1 (about 2.6 s) and rests there 2 s. A swipe moves on at
  # once; the animation into page 2 takes about 3.6 s and into page 3 about
  # 4.8 s. Page 3 stays until it is tapped.
  app "$profile" "$data" <<SCRIPT
wait 5900
screenshot $profile-intro-1.png
swipe left
wait 4200
screenshot $profile-intro-2.png
swipe left
wait 5600
screenshot $profile-intro-3.png
quit
SCRIPT

  # Second run on the same storage: the intro has been seen, so the splash
  # hands over to the night sky (the menu and the main screen load into the
  # layers above it once they exist). A tilt of (0.3, 0.2) g then draws the
  # sky picture's holder 15 and 10 pixels away from the screen centre.
  app "$profile" "$data" <<SCRIPT
wait 6000
screenshot $profile-sky.png
accel 0.3 0.2 -0.9
wait 1000
dump $work/sky-dump.txt
quit
SCRIPT
  width=${profile%x*}
  height=${profile#*x}
  drifted="bgContainer container src=bg x=$((width / 2 - 15)) y=$((height / 2 - 10)) "
  if ! grep -q "$drifted" "$work/sky-dump.txt"; then
    echo "screenshots: on $profile the tilt did not move the sky picture (no \"$drifted\" in the dump):" >&2
    grep "bgContainer" "$work/sky-dump.txt" >&2 || true
    exit 1
  fi
  echo "screenshots: $profile done" >&2
done

ls "$out"/*.png
