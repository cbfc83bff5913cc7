# shellcheck shell=bash disable=SC2154  # root, who and out are the caller's
# Shared by ./run and the scripts here that build the app and run it against the
# reference content server. Sourced, not run: the caller has `set -euo
# pipefail`, stands in the repository's top folder and sets `root` to it and
# `who` to the name its messages start with.
#
#   build_release               installs missing packages, builds the app and the server (Release, build/run)
#   start_server LOG PORT DB [ARG ...]
#                               starts the server with the demo data (port 0: a free one) and waits
#                               until it listens; sets server_pid and server_url
#   stop_server                 stops the server if it runs
#   make_work                   a temporary folder in $work; at exit the server is stopped and the
#                               folder removed (kept, and named, with KEEP=1)
#   pick_profiles [WxH ...]     sets profiles to the ones given, or to the three screen profiles
#   run_app WHAT EVENTS [ARG ...]
#                               runs the app headless on the virtual clock (seed 7) in $out against
#                               the server, with ARGs; event lines go to EVENTS, errors to
#                               $work/app.log, shown when the app fails on WHAT

server_pid=
server_url=

# Standard output is left to the caller's results; building talks on stderr.
build_release() {
  scripts/deps.sh >&2
  cmake --preset run >/dev/null
  cmake --build --preset run -j "$(nproc)" >&2
}

# Without a server the app's update check fails and it stays on its error
# dialog, so the server comes first. It prints "listening on http://HOST:PORT"
# once it takes connections.
start_server() {
  local log=$1 port=$2 db=$3
  shift 3
  "$root/build/run/server/starpick-server" --port "$port" --db "$db" --seed demo --pictures "$root/assets/server" \
    "$@" >"$log" 2>&1 &
  server_pid=$!
  local _
  for _ in $(seq 1 100); do
    server_url=$(grep -o 'listening on http://[^ ]*' "$log" 2>/dev/null | head -n 1 | cut -d' ' -f3 || true)
    if [ -n "$server_url" ]; then return 0; fi
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "$who: the content server did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "$who: the content server did not start listening within 10 s" >&2
  exit 1
}

stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}

make_work() {
  work=$(mktemp -d)
  trap remove_work EXIT
}

remove_work() {
  stop_server
  if [ -n "${KEEP:-}" ]; then
    echo "kept $work" >&2
  else
    rm -rf "$work"
  fi
}

pick_profiles() {
  profiles=("$@")
  if ((${#profiles[@]} == 0)); then
    profiles=(720x1280 480x800 1080x1920)
  fi
}

# Screenshots the script asks for land in $out, the folder the app runs in.
run_app() {
  local what=$1 events=$2
  shift 2
  (cd "$out" && "$root/build/run/app/starpick" --headless --virtual-clock --seed 7 --server "$server_url" "$@") \
    >"$events" 2>"$work/app.log" || {
    echo "$who: the app failed on $what:" >&2
    cat "$work/app.log" >&2
    exit 1
  }
}
