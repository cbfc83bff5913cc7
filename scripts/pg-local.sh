# Shell functions for a throwaway PostgreSQL cluster on a loopback port, sourced
# by the scripts that need one. PostgreSQL refuses to run as root, so as root
# initdb and the server run as the `postgres` user; the data folder is made
# theirs. Only 127.0.0.1 is listened on and trusted; no Unix socket outside
# the data folder.

# The folder of PostgreSQL's programs (initdb, pg_ctl), or nothing.
pg_local_bindir() {
  local dir
  for dir in /usr/lib/postgresql/*/bin; do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
      echo "$dir"
    fi
  done | sort -V | tail -n 1
}

# Runs a PostgreSQL program as the user that owns the cluster.
pg_local_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The folder that holds the cluster of DIR (its data/ and server.log): DIR
# itself, or, where the postgres user cannot reach DIR (a private folder above
# it, as a fresh temporary clone has), a folder of its own under /tmp whose
# name DIR/home keeps.
pg_local_home() {
  local dir=$1
  if [ -f "$dir/home" ]; then
    cat "$dir/home"
  else
    echo "$dir"
  fi
}

# pg_local_start DIR [durable]: makes a cluster in DIR/data (unless there is
# one), starts it on a free port and prints the port. Without `durable` the
# cluster trades crash safety for speed (fsync off), as tests want.
pg_local_start() {
  local dir=$1 durable=${2:-}
  local bin
  bin=$(pg_local_bindir)
  if [ -z "$bin" ]; then
    echo "pg-local: PostgreSQL's programs (initdb, pg_ctl) are not installed" >&2
    return 2
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ] && [ ! -f "$dir/home" ] && ! runuser -u postgres -- test -x "$dir"; then
    mktemp -d /tmp/starpick-pg.XXXXXX >"$dir/home"
  fi
  local home
  home=$(pg_local_home "$dir")
  if [ ! -f "$home/data/PG_VERSION" ]; then
    rm -rf "$home/data"
    mkdir -p "$home/data"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$home" "$home/data"; fi
    chmod 700 "$home/data"
    pg_local_as_owner "$bin/initdb" -D "$home/data" -U postgres --auth=reject -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
    {
      echo "# Trust on the loopback address only; nothing else may connect."
      echo "host all all 127.0.0.1/32 trust"
    } | pg_local_as_owner tee "$home/data/pg_hba.conf" >/dev/null
    {
      echo "listen_addresses = '127.0.0.1'"
      echo "unix_socket_directories = ''"
      echo "max_connections = 400"
      echo "shared_buffers = 128MB"
      echo "timezone = 'UTC'"
      echo "log_timezone = 'UTC'"
      if [ "$durable" != durable ]; then
        echo "fsync = off"
        echo "synchronous_commit = off"
        echo "full_page_writes = off"
      fi
    } | pg_local_as_owner tee -a "$home/data/postgresql.conf" >/dev/null
  fi
  # A free port: try a few random ones; the server refuses one in use.
  local attempt port
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    if pg_local_as_owner "$bin/pg_ctl" -D "$home/data" -o "-p $port" -l "$home/server.log" -w -t 30 start \
      >/dev/null 2>&1; then
      echo "$port" >"$dir/port"
      echo "$port"
      return 0
    fi
  done
  echo "pg-local: the PostgreSQL server did not start; see $home/server.log" >&2
  tail -n 20 "$home/server.log" >&2 || true
  return 1
}

# pg_local_stop DIR: stops the cluster in DIR/data if it runs.
pg_local_stop() {
  local dir=$1
  local bin home
  bin=$(pg_local_bindir)
  home=$(pg_local_home "$dir")
  if [ -n "$bin" ] && [ -f "$home/data/postmaster.pid" ]; then
    pg_local_as_owner "$bin/pg_ctl" -D "$home/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
  fi
}

# pg_local_remove DIR: stops the cluster and removes DIR and its home.
pg_local_remove() {
  local dir=$1
  pg_local_stop "$dir"
  local home
  home=$(pg_local_home "$dir")
  if [ "$home" != "$dir" ]; then rm -rf "$home"; fi
  rm -rf "$dir"
}
