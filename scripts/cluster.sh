#!/usr/bin/env bash
# A local cluster of the content server in one command: a PostgreSQL cluster,
# N server instances on free loopback ports sharing its database, and nginx in
# front as the load balancer. Seeds the demo catalogue once, prints the
# address, and stops everything on Ctrl-C. The app runs against it unchanged:
#   build/run/app/starpick --server http://127.0.0.1:PORT
# and so does its web page, at http://127.0.0.1:PORT/play/ (with --web).
#
#   scripts/cluster.sh [-n N] [--port P] [--no-seed] [--build DIR] [--web DIR]
#     -n N        server instances (default 4)
#     --port P    nginx's port (default 18090)
#     --no-seed   leave the catalogue empty
#     --build DIR a build that has server/starpick-server (default: build/run, built here)
#     --web DIR   the app's browser build that every instance serves at /play/
#                 (default: build/web/dist when scripts/web-build.sh has built it)
#
# Sourced (by the cluster runs of bench/server), it only defines cluster_start,
# cluster_stop, cluster_kill_instance and cluster_database_stop/start; they
# set cluster_url (nginx), cluster_db_url, instance_pids and instance_ports
# (CLUSTER_SQLITE=FILE puts one instance on that SQLite file instead;
# CLUSTER_NGINX_WORKERS sets nginx's worker processes, default 2).
# KEEP=1 keeps the work folder.

cluster_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$cluster_root/scripts/pg-local.sh"

cluster_work=
cluster_url=
cluster_db_url=
cluster_nginx_pid=
instance_pids=()
instance_ports=()

# Waits until LOG shows "listening on URL" of process PID; prints the port.
cluster_wait_listening() {
  local log=$1 pid=$2 _ url
  for _ in $(seq 1 200); do
    url=$(grep -o 'listening on http://[^ ]*' "$log" 2>/dev/null | head -n 1 | cut -d' ' -f3 || true)
    if [ -n "$url" ]; then
      echo "${url##*:}"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "cluster: a server instance did not start:" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "cluster: a server instance did not listen within 10 s" >&2
  return 1
}

# cluster_start N NGINX_PORT SEED BIN [SERVER_ARG ...]: SEED is demo or none.
cluster_start() {
  local count=$1 nginx_port=$2 seed=$3 bin=$4
  shift 4
  if ! command -v nginx >/dev/null 2>&1; then
    echo "cluster: installing nginx" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx-light >&2
  fi
  cluster_work=$(mktemp -d /tmp/starpick-cluster.XXXXXX)
  chmod 755 "$cluster_work"

  # The database: a cluster of its own, durable (fsync on) as in production;
  # with CLUSTER_SQLITE=FILE that SQLite file instead (one instance only, for
  # comparisons).
  if [ -n "${CLUSTER_SQLITE:-}" ]; then
    cluster_db_url=$CLUSTER_SQLITE
  else
    local pg_port
    pg_port=$(pg_local_start "$cluster_work/pg" durable) || return 1
    chmod 600 "$cluster_work/pg/initdb.log" 2>/dev/null || true
    cluster_db_url="postgresql://postgres@127.0.0.1:$pg_port/starpick"
    psql -q -h 127.0.0.1 -p "$pg_port" -U postgres -d postgres -c "CREATE DATABASE starpick" >/dev/null
  fi

  # The first instance makes the schema and seeds; the others start after it.
  # Every log of the cluster is its owner's alone (0600).
  instance_pids=()
  instance_ports=()
  local i log port
  for i in $(seq 1 "$count"); do
    log="$cluster_work/instance-$i.log"
    install -m 600 /dev/null "$log"
    local seed_args=()
    if [ "$i" -eq 1 ] && [ "$seed" = demo ]; then seed_args=(--seed demo); fi
    "$bin" --db "$cluster_db_url" --port 0 --pictures "$cluster_root/assets/server" \
      --public-url "http://127.0.0.1:$nginx_port" --trusted-proxy 127.0.0.1 --quiet "${seed_args[@]}" "$@" >"$log" 2>&1 &
    instance_pids+=($!)
    port=$(cluster_wait_listening "$log" "$!") || return 1
    instance_ports+=("$port")
  done

  # nginx: keep-alive to the instances, each connection kept for as many
  # requests as come (nginx would close it after 1000 and open another); an
  # instance that refuses or drops a connection is left out for 5 s (passive
  # health check). Requests that
  # change data (draw, claim, deletes, basket fills) are never sent twice: a
  # second instance would run them again.
  # Claims carry a person's name, address, phone and e-mail in the query of
  # a GET, as the app sends them. No log of nginx ever shows a query: the
  # access log writes the path only (masked where it names a claim field),
  # and requests' errors, which nginx writes with the whole request line,
  # are not logged at all (emerg is the level of configuration errors only);
  # an instance's failures show in the access log's upstream status instead.
  mkdir -p "$cluster_work/nginx/logs"
  local file
  for file in error.log access.log stdout.log; do
    install -m 600 /dev/null "$cluster_work/nginx/logs/$file"
  done
  local upstreams=""
  for port in "${instance_ports[@]}"; do
    upstreams+="        server 127.0.0.1:$port max_fails=1 fail_timeout=5s;"$'\n'
  done
  cat >"$cluster_work/nginx/nginx.conf" <<EOF
worker_processes ${CLUSTER_NGINX_WORKERS:-2};
pid $cluster_work/nginx/nginx.pid;
error_log $cluster_work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
    error_log $cluster_work/nginx/logs/error.log emerg;
    map \$uri \$logged_uri {
        ~*sendprize\\. "<masked>";
        default \$uri;
    }
    log_format paths '\$time_iso8601 \$remote_addr "\$request_method \$logged_uri" \$status \$body_bytes_sent '
                     '\$request_time upstream=\$upstream_addr status=\$upstream_status';
    access_log $cluster_work/nginx/logs/access.log paths buffer=64k flush=1s;
    client_body_temp_path $cluster_work/nginx/body;
    proxy_temp_path $cluster_work/nginx/proxy;
    fastcgi_temp_path $cluster_work/nginx/fastcgi;
    uwsgi_temp_path $cluster_work/nginx/uwsgi;
    scgi_temp_path $cluster_work/nginx/scgi;
    upstream starpick {
$upstreams        keepalive 64;
        keepalive_requests 1000000;
    }
    server {
        listen 127.0.0.1:$nginx_port;
        keepalive_requests 1000000;
        proxy_http_version 1.1;
        proxy_set_header Connection "";
        proxy_set_header Host \$host;
        # The instances trust this address to name the client (the console's
        # sign-in limit counts per client, not per balancer).
        proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
        proxy_connect_timeout 1s;
        proxy_read_timeout 10s;
        # Reads, the web page's files at /play/ among them (passed as the
        # instances send them: their gzip copies, tags and headers).
        location / {
            proxy_pass http://starpick;
            proxy_next_upstream error timeout;
        }
        location ~ "!(draw|saveReceiveInfo|delAdvInfoById|delPrizeInfoById|getAdvInfoByFlag)\$" {
            proxy_pass http://starpick;
            proxy_next_upstream off;
        }
    }
}
EOF
  nginx -p "$cluster_work/nginx" -c "$cluster_work/nginx/nginx.conf" -g "daemon off;" \
    >"$cluster_work/nginx/logs/stdout.log" 2>&1 &
  cluster_nginx_pid=$!
  cluster_url="http://127.0.0.1:$nginx_port"
  # The database's own log, where there is one.
  if [ -z "${CLUSTER_SQLITE:-}" ]; then
    chmod 600 "$(pg_local_home "$cluster_work/pg")/server.log" 2>/dev/null || true
  fi
  local _
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null "$cluster_url/download/app/versions.xml"; then return 0; fi
    sleep 0.05
  done
  echo "cluster: nginx did not start:" >&2
  cat "$cluster_work/nginx/logs/"*.log >&2
  return 1
}

# Ends instance I (1-based) at once, as a crash would.
cluster_kill_instance() {
  kill -KILL "${instance_pids[$(($1 - 1))]}" 2>/dev/null || true
}

cluster_database_stop() {
  pg_local_as_owner "$(pg_local_bindir)/pg_ctl" -D "$(pg_local_home "$cluster_work/pg")/data" -m fast -w stop >/dev/null
}

cluster_database_start() {
  local home
  home=$(pg_local_home "$cluster_work/pg")
  pg_local_as_owner "$(pg_local_bindir)/pg_ctl" -D "$home/data" -o "-p $(cat "$cluster_work/pg/port")" \
    -l "$home/server.log" -w start >/dev/null
}

cluster_stop() {
  if [ -n "$cluster_nginx_pid" ]; then
    kill "$cluster_nginx_pid" 2>/dev/null || true
    wait "$cluster_nginx_pid" 2>/dev/null || true
    cluster_nginx_pid=
  fi
  local pid
  for pid in "${instance_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  instance_pids=()
  if [ -n "$cluster_work" ]; then
    if [ -n "${KEEP:-}" ]; then
      pg_local_stop "$cluster_work/pg"
      echo "cluster: kept $cluster_work" >&2
    else
      pg_local_remove "$cluster_work/pg"
      rm -rf "$cluster_work"
    fi
    cluster_work=
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  count=4
  nginx_port=18090
  seed=demo
  build=
  web=
  while (($#)); do
    case "$1" in
    -n) count=$2; shift 2 ;;
    --port) nginx_port=$2; shift 2 ;;
    --no-seed) seed=none; shift ;;
    --build) build=$2; shift 2 ;;
    --web) web=$2; shift 2 ;;
    -h | --help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "cluster: unknown argument $1" >&2; exit 2 ;;
    esac
  done
  cd "$cluster_root"
  if [ -z "$build" ]; then
    root=$cluster_root
    who=cluster
    . scripts/lib.sh
    build_release
    build=build/run
  fi
  web_args=()
  if [ -z "$web" ] && [ -f build/web/dist/index.html ]; then web=build/web/dist; fi
  if [ -n "$web" ]; then web_args=(--web "$(cd "$web" && pwd)"); fi
  trap cluster_stop EXIT
  trap 'exit 0' INT TERM
  cluster_start "$count" "$nginx_port" "$seed" "$build/server/starpick-server" "${web_args[@]}"
  echo "cluster: $cluster_url (nginx) -> ${#instance_ports[@]} instances on ports ${instance_ports[*]}"
  if [ -n "$web" ]; then echo "cluster: the app's web page at $cluster_url/play/"; fi
  echo "cluster: database $cluster_db_url; Ctrl-C stops everything"
  wait "$cluster_nginx_pid"
fi
