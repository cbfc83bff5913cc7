#!/usr/bin/env bash
# Starts and stops the PostgreSQL cluster that the server's PostgreSQL tests
# run against (CTest runs `start` before them and `stop` after them).
#   pg-test-cluster.sh start DIR   writes DIR/url (postgresql://...) once it accepts connections,
#                                  or DIR/unavailable with the reason when PostgreSQL is not installed
#   pg-test-cluster.sh stop DIR    stops it and removes DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pg-local.sh"

action=${1:-}
dir=${2:-}
if [ -z "$dir" ]; then
  echo "usage: pg-test-cluster.sh start|stop DIR" >&2
  exit 2
fi

case "$action" in
start)
  pg_local_remove "$dir"
  mkdir -p "$dir"
  if [ -z "$(pg_local_bindir)" ]; then
    echo "PostgreSQL is not installed here (scripts/deps.sh could not install it)" >"$dir/unavailable"
    echo "pg-test-cluster: $(cat "$dir/unavailable"); the PostgreSQL tests will be skipped"
    exit 0
  fi
  port=$(pg_local_start "$dir")
  echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$dir/url"
  echo "pg-test-cluster: $(cat "$dir/url")"
  ;;
stop)
  pg_local_remove "$dir"
  ;;
*)
  echo "usage: pg-test-cluster.sh start|stop DIR" >&2
  exit 2
  ;;
esac
