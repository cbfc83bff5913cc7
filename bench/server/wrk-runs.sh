#!/usr/bin/env bash
# The content server (SQLite) under load from outside its process: wrk drives
# it over loopback keep-alive connections, and nginx serves the same bytes in
# the same run as a second reference. Sites: the demo catalogue (its stock
# runs out), 1000 items with a prize that never runs out (28 %), and a
# million items with the same prize. Each row is one wrk run right after a
# run of the server's own static file of the same bytes and one of nginx's;
# its ratios are to those two, and the static file's p99 stands beside the row's.
#
#   bench/server/wrk-runs.sh [BUILD_DIR] [SECONDS_PER_RUN]
#
# BUILD_DIR holds a Release build of starpick-server (default build/rel);
# ROWS=REGEX runs only the rows whose names match.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/rel}
seconds=${2:-5}
bin=$build/server/starpick-server
[ -x "$bin" ] || { echo "wrk-runs: no $bin (build the starpick-server target)" >&2; exit 1; }

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || need+=(nginx-light)
command -v sqlite3 >/dev/null || need+=(sqlite3)
if ((${#need[@]})); then
  echo "wrk-runs: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi

work=$(mktemp -d /tmp/wrk-runs.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Starts a server on DB FILE; sets started_pid and started_port once it listens.
start_server() {
  local db=$1
  shift
  local log=$work/$(basename "$db").log
  "$bin" --db "$db" --port 0 --quiet --pictures "$work/pictures" "$@" >"$log" 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
  for _ in $(seq 1 600); do
    if grep -q '^listening on' "$log"; then
      started_port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$log")
      return
    fi
    sleep 0.1
  done
  echo "wrk-runs: the server on $db did not start" >&2
  cat "$log" >&2
  exit 1
}

# A catalogue of N items over the five groups, a prize that never runs out
# at 28 %, and 64 listers with 20 basket entries and 3 prizes each.
fill() {
  local db=$1 items=$2
  start_server "$db"
  kill "$started_pid"
  wait "$started_pid" 2>/dev/null || true
  sqlite3 "$db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $items)
INSERT INTO content_items(grp, title, source, body, kind, picture)
SELECT 1 + i % 5, '条目 ' || i, '来源', '一段正文，长短和演示的条目相近。' || i, 1, 'content-1.jpg' FROM n;
INSERT INTO prizes(description, picture, delivery_kind, stock, probability, expires_at)
VALUES ('不会抽完的奖品', 'prize-1.jpg', 1, 1000000000, 0.28, strftime('%s', 'now') + 31536000);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1279)
INSERT INTO basket_entries(user, content_id, created_at)
SELECT 'lister-' || (i % 64), 1 + (i * 7919) % 1000, strftime('%s', 'now') FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 191)
INSERT INTO prize_entries(user, prize_id, created_at, expires_at)
SELECT 'lister-' || (i % 64), 1, strftime('%s', 'now'), strftime('%s', 'now') + 86400 FROM n;
COMMIT;
SQL
}

mkdir -p "$work/pictures" "$work/nginx"
chmod 755 "$work" # nginx's workers read its files as another user
echo "wrk-runs: filling the catalogues (a million items takes a while)" >&2
fill "$work/small.db" 1000
fill "$work/million.db" 1000000

start_server "$work/demo.db" --seed demo
demo_pid=$started_pid demo_port=$started_port
start_server "$work/small.db"
small_pid=$started_pid small_port=$started_port
start_server "$work/million.db"
million_pid=$started_pid million_port=$started_port

op=/officialadmin/contentInterface/contentOperation
draw_path=/officialadmin/activity/star!draw
# The static references: the bytes of a losing draw and of a lister's basket.
until curl -sf "http://127.0.0.1:$small_port$draw_path?userIdentifying=probe&r=1" -o "$work/pictures/loss.xml" \
  && grep -q '<status>0<' "$work/pictures/loss.xml"; do :; done
curl -sf "http://127.0.0.1:$small_port$op!getAdvInfoByFlag?flag=all&userIdentifying=lister-1&r=1" \
  -o "$work/pictures/list.xml"
cp "$work/pictures/loss.xml" "$work/pictures/list.xml" "$work/nginx/"

nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx-tmp;
  proxy_temp_path $work/nginx-tmp;
  fastcgi_temp_path $work/nginx-tmp;
  uwsgi_temp_path $work/nginx-tmp;
  scgi_temp_path $work/nginx-tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    location /pictures/ { alias $work/nginx/; default_type text/xml; }
  }
}
CONF
mkdir -p "$work/nginx-tmp"
nginx -c "$work/nginx.conf" -g 'daemon off;' &
pids+=("$!")
sleep 0.5

# wrk scripts: every one builds its requests in Lua and looks at each
# response, so that wrk's own cost is the same for every row.
cat >"$work/fixed.lua" <<'LUA'
function init(args) path = args[1] end
function request() return wrk.format("GET", path) end
function response(status, headers, body) end
LUA
# PATH with the user appended: one of 64 per thread.
cat >"$work/users.lua" <<'LUA'
local threads = 0
function setup(thread) thread:set("tid", threads); threads = threads + 1 end
function init(args) path = args[1]; prefix = args[2]; n = 0 end
function request()
  n = n + 1
  return wrk.format("GET", path .. prefix .. (n % 64) .. "&r=" .. n)
end
function response(status, headers, body) end
LUA
# Whole picks: a draw, and after every losing one the random fallback.
cat >"$work/picks.lua" <<'LUA'
local threads = 0
function setup(thread) thread:set("tid", threads); threads = threads + 1 end
function init(args) draw = args[1]; fallback = args[2]; n = 0; owed = 0 end
function request()
  n = n + 1
  local user = "picker-" .. tid .. "-" .. (n % 64)
  if owed > 0 then
    owed = owed - 1
    return wrk.format("GET", fallback .. user .. "&r=" .. n)
  end
  return wrk.format("GET", draw .. user .. "&r=" .. n)
end
function response(status, headers, body)
  if body:find("<status>0<", 1, true) then owed = owed + 1 end
end
LUA

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
to_ms() { awk -v v="$1" 'BEGIN { if (v ~ /us$/) print v / 1000; else if (v ~ /ms$/) print v + 0; else print v * 1000 }'; }

# measure PID CONNECTIONS SCRIPT URL ARGS...: one wrk run; sets rate, p50,
# p99 and cpu (the server's processor time per request, µs; "-" for nginx).
measure() {
  local pid=$1 connections=$2 script=$3 url=$4
  shift 4
  local before=0 after=0 out requests
  [ "$pid" = 0 ] || before=$(cpu_ticks "$pid")
  out=$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -s "$work/$script" "$url" -- "$@")
  [ "$pid" = 0 ] || after=$(cpu_ticks "$pid")
  if grep -q 'Non-2xx' <<<"$out"; then echo "wrk-runs: $url $*: $(grep 'Non-2xx' <<<"$out")" >&2; fi
  rate=$(awk '/^Requests\/sec/ { print $2 }' <<<"$out")
  requests=$(awk '/requests in/ { print $1 }' <<<"$out")
  p50=$(to_ms "$(awk '$1 == "50%" { print $2 }' <<<"$out")")
  p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")
  cpu="-"
  if [ "$pid" != 0 ]; then
    cpu=$(awk -v t=$((after - before)) -v n="$requests" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", t / hz * 1e6 / n }')
  fi
}

printf '| %-30s | %9s | %6s | %6s | %9s | %9s | %9s | %8s | %8s | %8s | %8s |\n' run req/s "p50 ms" "p99 ms" \
  "static/s" "static p99" "nginx/s" "÷ static" "÷ nginx" "CPU µs" "÷ static"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' -------------------------------- ----------- -------- -------- \
  ----------- ----------- ----------- ---------- ---------- ---------- ----------
# run NAME PID CONNECTIONS SCRIPT URL ARGS...: the row, each right after the
# same server's static file and nginx's of the same bytes (the list's bytes
# for lists), at the same connections, so that all three meet the same load
# on the machine; the last column is processor time per request ÷ the
# static file's.
run() {
  local name=$1 pid=$2 connections=$3 script=$4 url=$5
  shift 5
  # ROWS (a regular expression) picks the rows to run.
  [[ $name =~ ${ROWS:-.} ]] || return 0
  local file=/pictures/loss.xml
  [[ $name == *list* ]] && file=/pictures/list.xml
  measure "$pid" "$connections" fixed.lua "http://127.0.0.1:$(port_of "$pid")" "$file"
  local static_rate=$rate static_cpu=$cpu static_p99=$p99
  measure 0 "$connections" fixed.lua "http://127.0.0.1:$nginx_port" "$file"
  local nginx_rate=$rate
  measure "$pid" "$connections" "$script" "$url" "$@"
  printf '| %-30s | %9.0f | %6.2f | %6.2f | %9.0f | %10.2f | %9.0f | %8.2f | %8.2f | %8s | %8.2f |\n' "$name" "$rate" \
    "$p50" "$p99" "$static_rate" "$static_p99" "$nginx_rate" \
    "$(awk -v a="$rate" -v b="$static_rate" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$rate" -v b="$nginx_rate" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$cpu" \
    "$(awk -v a="$cpu" -v b="$static_cpu" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}

wal_max() { # the largest size the million site's write-ahead log reached, sampled while $1 runs
  local max=0 size
  while kill -0 "$1" 2>/dev/null; do
    size=$(stat -c %s "$work/million.db-wal" 2>/dev/null || echo 0)
    ((size > max)) && max=$size
    sleep 0.1
  done
  echo "$max"
}

port_of() {
  case $1 in
    "$demo_pid") echo "$demo_port" ;;
    "$small_pid") echo "$small_port" ;;
    *) echo "$million_port" ;;
  esac
}

s="http://127.0.0.1:$small_port"
m="http://127.0.0.1:$million_port"
d="http://127.0.0.1:$demo_port"
n="http://127.0.0.1:$nginx_port"
run "static file, server" "$small_pid" 32 fixed.lua "$s" /pictures/loss.xml
for c in 32 128; do
  run "draw, demo stock, c$c" "$demo_pid" "$c" users.lua "$d" "$draw_path?userIdentifying=" drawer-
  run "draw, endless, 1k items, c$c" "$small_pid" "$c" users.lua "$s" "$draw_path?userIdentifying=" drawer-
done
run "pick, demo stock" "$demo_pid" 32 picks.lua "$d" "$draw_path?userIdentifying=" "$op!getAdvInfoByFlag?flag=random&userIdentifying="
run "pick, endless, 1k items" "$small_pid" 32 picks.lua "$s" "$draw_path?userIdentifying=" "$op!getAdvInfoByFlag?flag=random&userIdentifying="
run "random, 1k items" "$small_pid" 32 users.lua "$s" "$op!getAdvInfoByFlag?flag=random&userIdentifying=" catcher-
run "random, 1M items" "$million_pid" 32 users.lua "$m" "$op!getAdvInfoByFlag?flag=random&userIdentifying=" catcher-
run "basket list (20), 1k items" "$small_pid" 32 users.lua "$s" "$op!getAdvInfoByFlag?flag=all&userIdentifying=" lister-
run "basket list (20), 1M items" "$million_pid" 32 users.lua "$m" "$op!getAdvInfoByFlag?flag=all&userIdentifying=" lister-
run "prize list (3), 1k items" "$small_pid" 32 users.lua "$s" "/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=" lister-
run "prize list (3), 1M items" "$million_pid" 32 users.lua "$m" "/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=" lister-

# Sustained writes with readers alongside: picks (each draw that wins and
# each fallback writes) on the million site for four runs in a row.
(for _ in 1 2 3 4; do wrk -t4 -c32 -d"${seconds}s" -s "$work/picks.lua" "$m" -- "$draw_path?userIdentifying=" \
  "$op!getAdvInfoByFlag?flag=random&userIdentifying=" >/dev/null; done) &
load=$!
max=$(wal_max "$load")
wait "$load"
echo
echo "largest write-ahead log during $((4 * seconds)) s of picks on the million site: $((max / 1024)) KiB"
