#!/usr/bin/env bash
# One address logging in again and again with curl --digest (a cron job,
# a monitor: a new session each run) keeps only its share of the nonce
# table, so another user logs in at once; handshakes one address starts at
# the same moment (a NAT, many tabs) all get 200 (a smoke check: separate
# curl runs rarely overlap enough to push one another out); a table full
# of sessions tells a newcomer when a place frees.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl "$ZEL_SERVER" "$ZEL_HTDIGEST"

make_users
printf 'bobpw\n' | "$ZEL_HTDIGEST" -f "$TMP/users.htdigest" "$REALM" bob 2>/dev/null

# logins N ADDRESS USER:PASSWORD: N single curl runs, one handshake each;
# prints how many got 200.
logins() {
  local n=$1 address=$2 user=$3 ok=0 i code
  for i in $(seq 1 "$n"); do
    code=$(curl -s -o /dev/null -w '%{http_code}' --interface "$address" --digest -u "$user" "$SERVER_URL/private")
    [ "$code" = 200 ] && ok=$((ok + 1))
  done
  echo "$ok"
}

# Rows: table size (empty: the default), bob's logins, why.
while read -r table count why; do
  args=()
  [ "$table" = default ] || args=(--max-nonces "$table")
  start_server "sessions-$table" --htdigest "$TMP/users.htdigest" "${args[@]}"
  expect_eq "$why: bob's $count logins from one address" "$count" "$(logins "$count" 127.6.0.1 bob:bobpw)"
  code=$(curl -s -o /dev/null -w '%{http_code}' --interface 127.6.0.9 --digest -u alice:secret "$SERVER_URL/private")
  expect_eq "$why: alice from another address logs in at once" 200 "$code"
  code=$(curl -s -o /dev/null -w '%{http_code}' --interface 127.6.0.1 --digest -u bob:bobpw "$SERVER_URL/private")
  expect_eq "$why: bob still logs in" 200 "$code"
  stop_server
done <<'ROWS'
16 20 a table of 16
default 260 the default table
ROWS

# A table full of other clients' live sessions: 503, with Retry-After the
# time until the oldest of them expires (lifetime 3 s: at most 4), and a
# challenge once that time has passed.
start_server full --htdigest "$TMP/users.htdigest" --max-nonces 4 --nonce-lifetime 3
for i in 1 2 3 4; do
  curl -s -o /dev/null --interface "127.6.1.$i" --digest -u alice:secret "$SERVER_URL/private"
done
reply=$(curl -s -D - -o /dev/null --interface 127.6.1.9 "$SERVER_URL/private" | tr -d '\r')
expect_match "four sessions in a table of 4: a newcomer gets 503" '^HTTP/1.1 503' "$reply"
wait=$(printf '%s\n' "$reply" | sed -n 's/^Retry-After: //p')
expect_match "with Retry-After until the first session expires (1 to 4 s)" '^[1-4]$' "$wait"
sleep "${wait:-0}"
code=$(curl -s -o /dev/null -w '%{http_code}' --interface 127.6.1.9 "$SERVER_URL/private")
expect_eq "after Retry-After seconds the newcomer gets a challenge" 401 "$code"
stop_server

# Twelve handshakes at once from one address, each its own curl run.
start_server nat --htdigest "$TMP/users.htdigest"
tabs=()
for i in $(seq 1 12); do
  curl -s -o /dev/null -w '%{http_code}\n' --interface 127.6.0.2 --digest -u alice:secret \
    "$SERVER_URL/private?tab=$i" >"$TMP/nat.$i" &
  tabs+=($!)
done
wait "${tabs[@]}"
expect_eq "twelve simultaneous logins from one address all get 200" 12 "$(cat "$TMP"/nat.* | grep -c '^200$')"
stop_server

finish
