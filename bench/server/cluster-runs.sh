#!/usr/bin/env bash
# The cluster runs of the PostgreSQL backend, each on a fresh local cluster
# (scripts/cluster.sh) behind nginx, with checks against the database:
#   award     4 instances, 32 clients x 500 draws, one prize of stock 100:
#             exactly 100 awarded, every request answered, stock 0
#   kill      the same with stock 1000 while instance 2 is killed mid-run:
#             each answered win is in the database, entries = stock taken
#   outage    the database stopped for 5 s under load and started again:
#             503s during the gap, none slower than the statement time-out;
#             served again afterwards without a restart
#   bench     draws and lists per second at 32 connections on 1, 2 and 4
#             instances on PostgreSQL and one on SQLite, in one run
#   bench/server/cluster-runs.sh [award|kill|outage|bench ...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
. scripts/cluster.sh

scripts/deps.sh >&2
if ! command -v sqlite3 >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sqlite3 >&2
fi
cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTARPICK_SANITIZE=OFF -DSTARPICK_BUILD_TESTS=OFF >/dev/null
cmake --build build/rel --target starpick-server server_load >&2
server=$root/build/rel/server/starpick-server
load=$root/build/rel/bench/server/server_load
port=18391
scratch=$(mktemp -d)
trap 'cluster_stop; rm -rf "$scratch"' EXIT

sql() { psql -qtAX "$cluster_db_url" -c "$1"; }
# A prize and its stock, spread over its eight shards as the server spreads it.
add_prize() { # STOCK PROBABILITY
  sql "WITH added AS (INSERT INTO prizes(description, picture, delivery_kind, probability, expires_at)
       VALUES ('限量', 'prize-1.jpg', 1, $2, now() + interval '30 days') RETURNING id)
       INSERT INTO prize_stock(prize_id, shard, stock)
       SELECT id, k, $1 / 8 + CASE WHEN k < $1 % 8 THEN 1 ELSE 0 END FROM added, generate_series(0, 7) AS k" >/dev/null
}
# The stock left of every prize together (the runs that read it have one prize).
stock_left() { sql 'SELECT sum(stock) FROM prize_stock'; }
# The stored entries as "USER ENTRY_ID" lines, sorted.
stored_entries() { sql "SELECT convert_from(user_id, 'UTF8') || ' ' || id FROM prize_entries" | sort; }
check() { # WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "  ok: $what"; else echo "  FAILED: $what"; failed=1; fi
}
failed=0
status_of() { grep -o "status_$1=[0-9]*" <<<"$2" | cut -d= -f2 || echo 0; }

run_award() {
  echo "award: 4 instances, 32 clients x 500 draws, stock 100"
  cluster_start 4 "$port" none "$server"
  add_prize 100 0.3
  local out
  out=$("$load" --url "$cluster_url" --kind draw --clients 32 --requests 500 --wins "$scratch/wins")
  echo "  $out"
  check "16000 requests, all answered 200" [ "$(status_of 200 "$out")" = 16000 ]
  check "100 awarded" [ "$(wc -l <"$scratch/wins")" = 100 ]
  check "stock 0" [ "$(stock_left)" = 0 ]
  check "100 entries stored" [ "$(sql 'SELECT count(*) FROM prize_entries')" = 100 ]
  check "each award answered is the entry stored for its user" \
    diff <(sort "$scratch/wins") <(stored_entries)
  cluster_stop
}

run_kill() {
  echo "kill: 4 instances, 32 clients x 500 draws, stock 1000, instance 2 killed after 0.3 s"
  cluster_start 4 "$port" none "$server"
  add_prize 1000 0.3
  "$load" --url "$cluster_url" --kind draw --clients 32 --requests 500 --wins "$scratch/wins" >"$scratch/out" &
  local load_pid=$!
  sleep 0.3
  cluster_kill_instance 2
  wait "$load_pid"
  local out entries stock
  out=$(cat "$scratch/out")
  echo "  $out"
  entries=$(sql 'SELECT count(*) FROM prize_entries')
  stock=$(stock_left)
  echo "  stored entries $entries, stock left $stock, answered wins $(wc -l <"$scratch/wins")"
  check "every entry took one from the stock" [ $((1000 - stock)) = "$entries" ]
  check "each answered win is stored for its user" \
    bash -c "[ -z \"\$(comm -23 <(sort '$scratch/wins') <(psql -qtAX '$cluster_db_url' -c \"SELECT convert_from(user_id, 'UTF8') || ' ' || id FROM prize_entries\" | sort))\" ]"
  check "no entry answered twice" [ -z "$(cut -d' ' -f2 "$scratch/wins" | sort | uniq -d)" ]
  check "the three live instances kept serving" [ "$(status_of 200 "$out")" -gt 15000 ]
  cluster_stop
}

run_outage() {
  echo "outage: 4 instances under load (32 clients, 12 s); the database stopped 2 s in, for 5 s"
  cluster_start 4 "$port" none "$server" --db-statement-timeout 2000 --db-connect-timeout 2000
  add_prize 100000 0.3
  "$load" --url "$cluster_url" --kind draw --clients 32 --requests 1000000 --seconds 12 --wins "$scratch/wins" \
    >"$scratch/out" &
  local load_pid=$!
  sleep 2
  cluster_database_stop
  echo "  database stopped"
  sleep 5
  cluster_database_start
  echo "  database started"
  wait "$load_pid"
  local out after
  out=$(cat "$scratch/out")
  echo "  during: $out"
  after=$("$load" --url "$cluster_url" --kind draw --clients 32 --requests 50 --user-prefix after)
  echo "  after:  $after"
  local slowest
  slowest=$(grep -o 'slowest_503_ms=[0-9.]*' <<<"$out" | cut -d= -f2)
  check "requests during the gap answered 503" [ "$(status_of 503 "$out")" -gt 0 ]
  check "no 503 slower than the 2000 ms statement time-out" awk "BEGIN { exit !(${slowest:-99999} < 2000) }"
  check "no request went unanswered" [ "$(status_of 0 "$out")" = 0 ]
  check "served again without a restart: 1600 of 1600 answered 200" [ "$(status_of 200 "$after")" = 1600 ]
  local entries stock
  entries=$(sql 'SELECT count(*) FROM prize_entries')
  stock=$(stock_left)
  check "every entry took one from the stock" [ $((100000 - stock)) = "$entries" ]
  cluster_stop
}

# One setup of the benchmark: the demo content, an endless prize at 28 %, 32
# users with filled baskets, then draws, content lists and prize lists.
bench_one() { # LABEL
  local label=$1 kind out
  "$load" --url "$cluster_url" --kind fill --clients 32 --requests 5 --user-prefix lister >/dev/null
  "$load" --url "$cluster_url" --kind draw --clients 32 --requests 10 --user-prefix lister >/dev/null
  for kind in draw content prizes; do
    local prefix=lister
    if [ "$kind" = draw ]; then prefix=drawer; fi
    out=$("$load" --url "$cluster_url" --kind "$kind" --clients 32 --requests 1500 --seconds 20 --user-prefix "$prefix")
    echo "| $label | $kind | $(grep -o 'rps=[0-9]*' <<<"$out" | cut -d= -f2) | $(grep -o 'p50_ms=[0-9.]*' <<<"$out" | cut -d= -f2) | $(grep -o 'p99_ms=[0-9.]*' <<<"$out" | cut -d= -f2) | $(grep -o 'status_[0-9]*=[0-9]*' <<<"$out" | tr '\n' ' ')|"
  done
}

run_bench() {
  echo "bench: 32 connections through nginx; requests per second, p50 and p99 in ms"
  echo "| setup | request | req/s | p50 ms | p99 ms | replies |"
  echo "| --- | --- | --- | --- | --- | --- |"
  local n
  for n in 1 2 4; do
    cluster_start "$n" "$port" demo "$server"
    add_prize 1000000000 0.28
    sql "UPDATE prize_stock SET stock = 0 WHERE prize_id IN
         (SELECT prize_id FROM prize_stock GROUP BY prize_id HAVING sum(stock) < 1000000)" >/dev/null
    bench_one "PostgreSQL, $n instance(s)"
    cluster_stop
  done
  CLUSTER_SQLITE=$scratch/bench.db cluster_start 1 "$port" demo "$server"
  sqlite3 "$scratch/bench.db" "UPDATE prizes SET stock = 0; INSERT INTO prizes(description, picture, delivery_kind,
    stock, probability, expires_at) VALUES ('限量', 'prize-1.jpg', 1, 1000000000, 0.28, strftime('%s', 'now') + 2592000)"
  bench_one "SQLite, 1 instance"
  cluster_stop
  rm -f "$scratch"/bench.db*
}

runs=("$@")
if ((${#runs[@]} == 0)); then runs=(award kill outage bench); fi
for run in "${runs[@]}"; do
  "run_$run"
done
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
exit "$failed"
