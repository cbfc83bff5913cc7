#!/usr/bin/env bash
# A headless tour of the navigation menu and the pages it opens, for each screen
# profile: screenshots in out/side-pages/ and checks on the display-tree dumps.
#
# Each run starts on fresh storage whose settings file says the intro was seen,
# so the splash hands over to the sky with the menu and the main screen. Per
# profile: the menu closed and open; each entry opened from the main screen and
# left by its back button (settings, the two information pages, the intro by
# its close button); the settings page switching `rock` off, after which a shake
# on the fresh main screen sends no draw; the demo played to its end (with the
# emulated accelerometer, and once more on a device without one, where a tap on
# the shake mascot after the wait stands in for the shake).
#
#   scripts/side-pages.sh [WIDTHxHEIGHT ...]   (default: the three profiles)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
who=side-pages
. scripts/lib.sh

build_release
pick_profiles "$@"

out="$root/out/side-pages"
mkdir -p "$out"
make_work
start_server "$work/server.log" 0 "$work/db" --quiet

# Fresh storage whose settings say the intro was seen.
fresh() {
  local data=$1
  rm -rf "$data"
  mkdir -p "$data/private/star"
  printf '<?xml version="1.0" encoding="utf-8"?>\n<detail>\n  <setting>\n    <rock>1</rock>\n    <sound>1</sound>\n    <vibrate>0</vibrate>\n    <sensitive>0</sensitive>\n    <deactivates>0</deactivates>\n    <intro>0</intro>\n  </setting>\n</detail>' \
    >"$data/private/star/setting.xml"
}

# Runs the app with the script on standard input; its event lines go to $work/events.
app() {
  local profile=$1 data=$2
  shift 2
  run_app "$profile" "$work/events" --device "$profile" --data "$data" "$@" --script -
}

# Whether the page layer of a dump holds the profile's main screen.
main_after() { grep -A1 "^  pageContainer container" "$1" | grep -q "^    - clip src=main-$width-$height "; }

fail() {
  echo "side-pages: $*" >&2
  exit 1
}

# A point given in 720-profile units, scaled to the profile: "x y".
at() { awk -v s="$scale" -v x="$1" -v y="$2" 'BEGIN { printf "%d %d", x * s + 0.5, y * s + 0.5 }'; }

for profile in "${profiles[@]}"; do
  width=${profile%x*}
  height=${profile#*x}
  scale=$(awk -v w="$width" 'BEGIN { print w / 720 }')
  data="$work/data-$profile"
  set_btn=$(at 58 58)
  entry() { at 148 $((150 + $1 * 84)); }
  back=$(at 64 120)

  # The menu, and each page that returns by its back button.
  fresh "$data"
  # Entry, name, and where its way back is (the intro's close button).
  pages=("0 settings 64 120" "1 intro 652 84" "3 rules 64 120" "4 about 64 120")
  script="wait 6000
screenshot $profile-sky.png
tap $set_btn
wait 700
screenshot $profile-menu.png
"
  for p in "${pages[@]}"; do
    read -r id name back_x back_y <<<"$p"
    script+="tap $(entry "$id")
wait 1200
screenshot $profile-$name.png
dump $work/$name.txt
tap $(at "$back_x" "$back_y")
wait 3000
dump $work/$name-back.txt
tap $set_btn
wait 700
"
  done
  # The scrolling page once more, its text dragged to the end.
  script+="tap $(entry 3)
wait 1200
press $(at 360 700)
move $(at 360 400)
move $(at 360 -900)
release $(at 360 -900)
wait 200
screenshot $profile-rules-end.png
tap $back
wait 2000
quit
"
  app "$profile" "$data" <<<"$script"
  for p in "${pages[@]}"; do
    read -r id name _ _ <<<"$p"
    grep -q "^    \(p2_[124]\|intro\) clip src=\(pages/p2_[124]\|intro\)-$width-$height" "$work/$name.txt" ||
      fail "on $profile the $name page did not open"
    grep -q "^  navContainer container .* v=0" "$work/$name.txt" || fail "on $profile the menu stayed shown over $name"
    grep -q "^  navContainer container .* v=1" "$work/$name-back.txt" || fail "on $profile the menu did not come back after $name"
    main_after "$work/$name-back.txt" || fail "on $profile no fresh main screen after $name"
  done
  echo "side-pages: $profile menu and pages done" >&2

  # With rock on, the same shake on the main screen draws: the check below
  # that it does not with rock off then means something.
  fresh "$data"
  app "$profile" "$data" <<SCRIPT
wait 6000
shake
wait 3000
quit
SCRIPT
  grep -q "star!draw" "$work/events" || fail "on $profile a shake drew nothing with rock on"

  # The settings page turns rock off; on the fresh main screen a shake sends no draw.
  fresh "$data"
  app "$profile" "$data" <<SCRIPT
wait 6000
tap $set_btn
wait 700
tap $(entry 0)
wait 1200
tap $(at 580 312)
wait 300
screenshot $profile-settings-rock-off.png
tap $back
wait 4000
shake
wait 3000
dump $work/after-rock-off.txt
quit
SCRIPT
  grep -q "<rock>0</rock>" "$data/private/star/setting.xml" || fail "on $profile the switch did not store rock 0"
  grep -q "statusArr=0,1,0,0,0,0" "$work/after-rock-off.txt" || fail "on $profile statusArr is not 0,1,0,0,0,0"
  main_after "$work/after-rock-off.txt" || fail "on $profile no fresh main screen after the settings"
  if grep -q "star!draw" "$work/events"; then
    fail "on $profile a shake drew with rock off"
  fi
  echo "side-pages: $profile rock off done" >&2

  # The demo, played to its end. The tap pick at step A (11 s in), the shake
  # at step C, then a tap to go on and the four buttons.
  button=$(at 360 1010)
  demo_script() {
    local shake_line=$1 suffix=$2
    cat <<SCRIPT
wait 6000
tap $set_btn
wait 700
tap $(entry 2)
wait 11600
screenshot $profile-demo-a$suffix.png
tap $(at 200 640)
wait 400
screenshot $profile-demo-b$suffix.png
wait 2500
screenshot $profile-demo-c$suffix.png
$shake_line
wait 600
screenshot $profile-demo-bounce$suffix.png
wait 4200
screenshot $profile-demo-d$suffix.png
tap $(at 360 900)
wait 2600
screenshot $profile-demo-e$suffix.png
SCRIPT
    # The four buttons, each with the wait for its step's animation.
    local step
    for step in "f 2000" "g 1400" "h 2000" "end 3000"; do
      printf 'tap %s\nwait %s\nscreenshot %s\n' "$button" "${step#* }" "$profile-demo-${step% *}$suffix.png"
    done
    cat <<SCRIPT
wait 4000
dump $work/demo-end.txt
quit
SCRIPT
  }
  fresh "$data"
  app "$profile" "$data" <<<"$(demo_script shake "")"
  grep -q "isDemo=1" "$work/demo-end.txt" || fail "on $profile the demo did not set isDemo"
  if grep -q "^    demo clip" "$work/demo-end.txt"; then
    grep -q "^    demo clip .* f=\(823/823\|826/826\)" "$work/demo-end.txt" ||
      fail "on $profile the demo did not reach its end: $(grep '^    demo clip' "$work/demo-end.txt")"
  fi
  grep -q "^  navContainer container .* v=1" "$work/demo-end.txt" || fail "on $profile the menu did not come back after the demo"
  main_after "$work/demo-end.txt" || fail "on $profile no fresh main screen after the demo"
  echo "side-pages: $profile demo done" >&2
done

# The demo on a device without an accelerometer (720x1280): the tip boxes say
# so after the wait, and a tap on the shake mascot stands in for the shake. The
# mascot starts at the tap point (200, 640) plus (64.5, 104.5), 168 px across.
profile=720x1280
scale=1
set_btn=$(at 58 58)
button=$(at 360 1010)
data="$work/data-no-sensor"
fresh "$data"
app "$profile" "$data" --no-accelerometer <<<"$(demo_script "wait 3200
screenshot $profile-demo-c-tap-no-sensor.png
tap 348 828" -no-sensor)"
width=720 height=1280
main_after "$work/demo-end.txt" || fail "without an accelerometer the demo did not end"
echo "side-pages: demo without an accelerometer done" >&2

ls "$out"/*.png
