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
#   pinned    the same draws and content lists with each part on cores of its
#             own (taskset), so that 4 instances have 4 times the processors
#             of one: PostgreSQL, nginx with the clients, and every instance
#             on a fixed set; paired rounds of 1 and 4 instances (and SQLite
#             on the one instance's cores), the load average and the
#             processor time each part spent per request beside every run
#   bench/server/cluster-runs.sh [award|kill|outage|bench|pinned ...]   (default: all but pinned)
#
# pinned's settings (environment): PIN_ROUNDS (5), PIN_DB (cores of
# PostgreSQL, 0-4), PIN_FRONT (nginx and the clients, 5-10), PIN_NGINX_WORKERS
# (nginx's worker processes, 4), PIN_INSTANCES_FROM (the first instance's
# first core, 11), PIN_INSTANCE_CORES (cores of each instance, 1), PIN_CLIENTS
# (the client counts each setup is loaded with, "32 128"), PIN_BUILDS
# ("NAME:SERVER_BINARY[:SETTING=VALUE,...] ...", builds run side by side in
# every round for before and after, each with PostgreSQL settings of its own
# after the second colon; default this one as "this"), PIN_ARGS (more
# arguments for every PostgreSQL instance), PIN_INSTANCES (the instance
# counts, "1 4"), PIN_SQLITE (0 leaves SQLite out), PIN_NICE (a niceness for
# every part, such as -10, so that other work on the machine does not take the
# pinned cores' time; unset: as started), PIN_PG ("name=value ..." set in
# PostgreSQL's configuration before the load for every build, such as
# commit_delay=200).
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
    local client_ticks
  client_ticks=$(grep -o 'client_ticks=[0-9]*' <<<"$out" | cut -d= -f2)
  echo "| $label | $clients | $kind | $(grep -o 'rps=[0-9]*' <<<"$out" | cut -d= -f2) | $(grep -o 'p50_ms=[0-9.]*' <<<"$out" | cut -d= -f2) | $(grep -o 'p99_ms=[0-9.]*' <<<"$out" | cut -d= -f2) | $(grep -o 'status_[0-9]*=[0-9]*' <<<"$out" | tr '\n' ' ')|"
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

# Processor time (clock ticks, user and system) of PID and, with `tree`, of
# its children as they are now.
cpu_ticks() { # PID [tree]
  local pid total=0 ticks
  for pid in "$1" $([ "${2:-}" = tree ] && ps -o pid= --ppid "$1"); do
    ticks=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }') || ticks=0
    total=$((total + ${ticks:-0}))
  done
  echo "$total"
}

# The database gets five cores and nginx four workers: with three and two,
# four instances' content lists kept PostgreSQL's cores busy and nginx's two
# workers near one core each, so the test of instances measured those.
pin_db=${PIN_DB:-0-4}
pin_front=${PIN_FRONT:-5-10}
pin_nginx_workers=${PIN_NGINX_WORKERS:-4}
pin_first=${PIN_INSTANCES_FROM:-11}
pin_width=${PIN_INSTANCE_CORES:-1}
# The cores of instance I (0-based).
instance_cores() { echo "$((pin_first + $1 * pin_width))-$((pin_first + ($1 + 1) * pin_width - 1))"; }
# Pins PID, every thread of it and its children (and so the children it makes
# later, PostgreSQL's backends and nginx's workers) to CORES.
pin_tree() { # CORES PID
  local pid task
  for pid in "$2" $(ps -o pid= --ppid "$2"); do
    taskset -a -pc "$1" "$pid" >/dev/null
    if [ -n "${PIN_NICE:-}" ]; then
      for task in /proc/"$pid"/task/*; do renice -n "$PIN_NICE" -p "${task##*/}" >/dev/null; done
    fi
  done
}
# Runs a command on the front's cores (and at PIN_NICE).
on_front() { nice -n "${PIN_NICE:-0}" taskset -c "$pin_front" "$@"; }
# The transaction id the next writing transaction gets (reading it takes none).
next_xid() { sql "SELECT pg_snapshot_xmax(pg_current_snapshot())"; }
pg_postmaster() { head -n 1 "$(pg_local_home "$cluster_work/pg")/data/postmaster.pid"; }
pin_cluster() {
  if [ -z "${CLUSTER_SQLITE:-}" ]; then pin_tree "$pin_db" "$(pg_postmaster)"; fi
  pin_tree "$pin_front" "$cluster_nginx_pid"
  local i
  for i in "${!instance_pids[@]}"; do pin_tree "$(instance_cores "$i")" "${instance_pids[$i]}"; done
}

# One pinned run of KIND on the running cluster: its row of the table, with
# the load average before it and the processor time of each part per request
# (µs; the database's is 0 on SQLite, whose work is the instance's).
pinned_one() { # LABEL KIND PREFIX CLIENTS
  local label=$1 kind=$2 prefix=$3 clients=$4 load_before out pid
  local instances_before=0 instances_after=0 db_before=0 db_after=0 front_before front_after
  for pid in "${instance_pids[@]}"; do instances_before=$((instances_before + $(cpu_ticks "$pid"))); done
  local writes_before=0 writes_after=0
  if [ -z "${CLUSTER_SQLITE:-}" ]; then
    db_before=$(cpu_ticks "$(pg_postmaster)" tree)
    writes_before=$(next_xid)
  fi
  front_before=$(cpu_ticks "$cluster_nginx_pid" tree)
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  # About 48 000 requests whatever the clients; `times` gives the clients' own processor time.
  out=$(
    on_front "$load" --url "$cluster_url" --kind "$kind" --clients "$clients" \
      --requests $((48000 / clients)) --seconds 20 --user-prefix "$prefix"
    times >"$scratch/times"
    tail -n 1 "$scratch/times" | awk '{ printf "client_ticks=%.0f\n", ($1 * 60 + $2 + $3 * 60 + $4) * 100 }' FS='[ms ]+'
  )
  for pid in "${instance_pids[@]}"; do instances_after=$((instances_after + $(cpu_ticks "$pid"))); done
  if [ -z "${CLUSTER_SQLITE:-}" ]; then
    db_after=$(cpu_ticks "$(pg_postmaster)" tree)
    writes_after=$(next_xid)
  fi
  front_after=$(cpu_ticks "$cluster_nginx_pid" tree)
  local answered tick
  answered=$(grep -o 'status_200=[0-9]*' <<<"$out" | cut -d= -f2)
  tick=$(getconf CLK_TCK)
  per() { awk -v t="$1" -v n="${answered:-0}" -v hz="$tick" 'BEGIN { printf "%.0f", (n > 0) ? t * 1e6 / hz / n : 0 }'; }
  local client_ticks
  client_ticks=$(grep -o 'client_ticks=[0-9]*' <<<"$out" | cut -d= -f2)
  echo "| $label | $clients | $kind | $(grep -o 'rps=[0-9]*' <<<"$out" | cut -d= -f2) | $(grep -o 'p50_ms=[0-9.]*' <<<"$out" | cut -d= -f2) | $(grep -o 'p99_ms=[0-9.]*' <<<"$out" | cut -d= -f2) | $load_before | $(per $((instances_after - instances_before))) | $(per $((db_after - db_before))) | $(per $((front_after - front_before))) | $(per $((client_ticks * tick / 100))) | $((writes_after - writes_before)) | $(grep -o 'status_[0-9]*=[0-9]*' <<<"$out" | tr '\n' ' ')|"
}

# One pinned setup: N instances of BIN (SQLite with CLUSTER_SQLITE set), the
# same catalogue and endless prize as bench_one, then draws and content lists.
pinned_setup() { # LABEL N BIN [SETTING=VALUE,...]
  local label=$1 n=$2 bin=$3 settings="${PIN_PG:-} ${4:-}" args=()
  settings=${settings//,/ }
  if [ -z "${CLUSTER_SQLITE:-}" ]; then read -ra args <<<"${PIN_ARGS:-}"; fi
  CLUSTER_NGINX_WORKERS=$pin_nginx_workers cluster_start "$n" "$port" demo "$bin" "${args[@]}"
  if [ -n "${CLUSTER_SQLITE:-}" ]; then
    sqlite3 "$CLUSTER_SQLITE" "UPDATE prizes SET stock = 0; INSERT INTO prizes(description, picture, delivery_kind,
      stock, probability, expires_at) VALUES ('限量', 'prize-1.jpg', 1, 1000000000, 0.28, strftime('%s', 'now') + 2592000)"
  else
    add_prize 1000000000 0.28
    sql "UPDATE prize_stock SET stock = 0 WHERE prize_id IN
         (SELECT prize_id FROM prize_stock GROUP BY prize_id HAVING sum(stock) < 1000000)" >/dev/null
    local setting
    for setting in $settings; do sql "ALTER SYSTEM SET ${setting%%=*} = '${setting#*=}'" >/dev/null; done
    if [ -n "${settings// /}" ]; then sql "SELECT pg_reload_conf()" >/dev/null; fi
  fi
  pin_cluster
  on_front "$load" --url "$cluster_url" --kind fill --clients 32 --requests 5 --user-prefix lister >/dev/null
  on_front "$load" --url "$cluster_url" --kind draw --clients 32 --requests 10 --user-prefix lister >/dev/null
  local clients
  for clients in ${PIN_CLIENTS:-32 128}; do
    pinned_one "$label" draw "drawer$clients" "$clients"
    pinned_one "$label" content lister "$clients"
  done
  cluster_stop
}

run_pinned() {
  local rounds=${PIN_ROUNDS:-5} needed=$((pin_first + 4 * pin_width))
  if (($(nproc) < needed)); then
    echo "pinned: needs $needed cores (PIN_* settings), this machine has $(nproc)" >&2
    failed=1
    return
  fi
  echo "pinned: PostgreSQL on cores $pin_db, nginx ($pin_nginx_workers workers) and the clients on $pin_front, instance i on $pin_width cores from"
  echo "$pin_first (1 instance: $(instance_cores 0); 4: $(instance_cores 0) to $(instance_cores 3)); SQLite on $(instance_cores 0)"
  echo "Processor time per request answered, in µs: of the instances together, PostgreSQL, nginx, the clients."
  echo "Writes: PostgreSQL's transactions that wrote during the run (batches, counts of losing draws), by transaction ids."
  echo "| round | setup | clients | request | req/s | p50 ms | p99 ms | load avg | instances | database | nginx | clients | writes | replies |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
  local round builds order
  read -ra builds <<<"${PIN_BUILDS:-this:$server}"
  for round in $(seq 1 "$rounds"); do
    # Every other round the other way round, so that a drift of the machine's
    # load over the session weighs on both alike.
    read -ra order <<<"${PIN_INSTANCES:-1 4}"
    if ((round % 2 == 0)); then mapfile -t order < <(printf '%s\n' "${order[@]}" | tac); fi
    local n build
    for n in "${order[@]}"; do
      for build in "${builds[@]}"; do
        # NAME:BINARY or NAME:BINARY:SETTINGS
        local binary_and_settings=${build#*:} settings=
        if [[ $binary_and_settings == *:* ]]; then settings=${binary_and_settings#*:}; fi
        pinned_setup "$round | ${build%%:*}, $n" "$n" "${binary_and_settings%%:*}" "$settings"
      done
    done
    if [ "${PIN_SQLITE:-1}" = 1 ]; then
      CLUSTER_SQLITE=$scratch/pinned.db pinned_setup "$round | SQLite, 1" 1 "$server"
      rm -rf "$scratch"/pinned.db*
    fi
  done
}

runs=("$@")
if ((${#runs[@]} == 0)); then runs=(award kill outage bench); fi
for run in "${runs[@]}"; do
  "run_$run"
done
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
exit "$failed"
