#!/usr/bin/env bash
# A scripted game session on the night sky against the reference content
# server: sky taps, shakes and a ten-minute wait (app/tour-game.txt), after a
# first run through the intro (app/tour.txt). Screenshots and display-tree
# dumps go to out/game-session/, the app's event lines to
# out/game-session/events.txt.
#
# Checks: on 720x1280, for which the waits are set, one draw for each pick of
# the script (two taps, one shake that starts the flight, one timer firing; on
# other profiles a tap may fall while a star still flies, when the sky takes
# none); on every profile, the bag's number rising only when a
# thrown star has landed: no dump shows a star in flight together with a number
# above the one of the dump before the throw.
#
#   scripts/game-session.sh [WIDTHxHEIGHT]   (default 720x1280)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
profile=${1:-720x1280}
who=game-session
. scripts/lib.sh

build_release

out="$root/out/game-session"
rm -rf "$out"
mkdir -p "$out"
make_work
start_server "$work/server.log" 0 "$work/db" --quiet

# Runs one script of app/ on the session's storage; its event lines go to $2.
run() { run_app "$1" "$2" --device "$profile" --data "$work/data" --script "$root/app/$1"; }
run tour.txt "$work/first-run.txt"
run tour-game.txt "$out/events.txt"

draws=$(grep -c '^http GET .*star!draw' "$out/events.txt" || true)
echo "game-session: $draws draws" >&2
if [ "$profile" = 720x1280 ] && [ "$draws" != 4 ]; then
  echo "game-session: expected 4 draws (two taps, one shake, one timer firing)" >&2
  exit 1
fi
# The bag's number in each dump, with whether a thrown star is in flight.
previous=
for dump in "$out"/1*.txt; do
  bag=$(grep -A12 '^      bagBtn ' "$dump" | grep -o 'text="[0-9]*"' | head -n 1 | tr -dc 0-9)
  flying=$(grep -c ' throwMC ' "$dump" || true)
  echo "game-session: $(basename "$dump") bag=$bag in-flight=$flying" >&2
  if [ -n "$previous" ] && [ "$flying" != 0 ] && [ "$bag" -gt "$previous" ]; then
    echo "game-session: the bag rose to $bag while a star was still flying" >&2
    exit 1
  fi
  previous=$bag
done
ls "$out"/*.png
