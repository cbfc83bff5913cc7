#!/usr/bin/env bash
# Two instances on one PostgreSQL database behind nginx, as scripts/cluster.sh
# sets them up: a body sent with a GET never comes back to anyone as a reply of
# its own (the shared upstream connections stay in step), no claim value
# reaches any log of the cluster, also while an instance dies during claims,
# and every log file is its owner's alone.
#   tests/server/cluster_test.sh SERVER_BINARY
# Exits 77 (skipped) where PostgreSQL or nginx is not there.
set -uo pipefail
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/cluster.sh"

if [ -z "$(pg_local_bindir)" ]; then
  echo "skipped: PostgreSQL's programs are not installed"
  exit 77
fi
if ! command -v nginx >/dev/null 2>&1 \
  && ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx-light >/dev/null 2>&1; then
  echo "skipped: nginx is not installed and cannot be"
  exit 77
fi

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A loopback port nothing listens on, below the range the system hands out
# to outgoing connections (so no other test's client holds it).
free_port() {
  local port _
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

trap cluster_stop EXIT
# Another test may take the port between the probe and nginx's start: a
# second try takes another.
started=
for _ in 1 2 3; do
  port=$(free_port) || { echo "no free port"; exit 1; }
  if cluster_start 2 "$port" demo "$bin"; then
    started=yes
    break
  fi
  cluster_stop
done
[ -n "$started" ] || { echo "the cluster did not start"; exit 1; }

# Sends standard input to nginx on one connection and prints what comes
# back until nginx closes it (5 s at most).
raw() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  cat >&3
  timeout 5 cat <&3
  exec 3<&-
}

# 1. A GET whose body is a basket fill for "victim": nginx passes the body on
# with the request, the instance must drop it. Repeated, so that every
# kept-alive upstream connection carries one.
content=/officialadmin/contentInterface/contentOperation
smuggled=$'GET '"$content"$'!getAdvInfoByFlag?flag=1&userIdentifying=victim&r=0.1 HTTP/1.1\r\nHost: x\r\n\r\n'
attack=$'GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\nContent-Length: '"${#smuggled}"$'\r\n\r\n'"$smuggled"
attack+=$'GET /download/app/versions.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n'
for i in $(seq 1 8); do
  replies=$(printf '%s' "$attack" | raw | grep -c '^HTTP/1.1 200')
  [ "$replies" = 2 ] || fail "attack $i: $replies replies of 200, not 2"
done
# Every user after it gets a reply of their own: a fresh user's basket is
# empty, and so is the victim's (the body never ran).
for user in victim $(seq -f 'fresh-%g' 1 24); do
  body=$(curl -s "$cluster_url$content!getAdvInfoByFlag?flag=all&userIdentifying=$user&r=0.2")
  case "$body" in
  *"<list"*) ;;
  *) fail "$user: not a list: $body" ;;
  esac
  case "$body" in
  *"<data>"*) fail "$user: someone else's records: $body" ;;
  esac
done

# 2. Claims while an instance dies: those sent to it fail (nginx answers 502
# and does not retry a claim), and their values must stay out of every log.
claim="/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=7&sendPrize.userIdentifying=u"
claim+="&sendPrize.receiver=ZhangSecret&sendPrize.receiverEmail=secret%40example.com"
claim+="&sendPrize.address=SecretStreet&sendPrize.contact=13912345678&sendPrize.postcode=100086&r=0.4"
statuses=()
for i in $(seq 1 20); do
  if [ "$i" = 6 ]; then cluster_kill_instance 2; fi
  statuses+=("$(curl -s -o /dev/null -w '%{http_code}' "$cluster_url$claim")")
done
curl -s -o /dev/null "$cluster_url/x/sendPrize.receiver=ZhangSecret"
case " ${statuses[*]} " in
*" 502 "*) ;;
*) fail "no claim met the dead instance: ${statuses[*]}" ;;
esac
# The access log is written out at least once a second.
shown=
for _ in $(seq 1 50); do
  if grep -q ' 502 .*status=' "$cluster_work/nginx/logs/access.log"; then
    shown=yes
    break
  fi
  sleep 0.1
done
[ -n "$shown" ] || fail "the access log does not show the failed claims with their upstream status"

logs=$(find "$cluster_work" "$(pg_local_home "$cluster_work/pg")" -name '*.log' -type f | sort -u)
[ -n "$logs" ] || fail "no log files found"
for log in $logs; do
  for secret in ZhangSecret secret@example.com secret%40example.com SecretStreet 13912345678 100086; do
    if grep -q -F "$secret" "$log"; then
      fail "$log shows $secret: $(grep -F "$secret" "$log" | head -n 1)"
    fi
  done
  mode=$(stat -c %a "$log")
  [ "$mode" = 600 ] || fail "$log has mode $mode"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "cluster: every check passed"
