#!/usr/bin/env bash
# The example client against libmicrohttpd's own Digest authentication
# (MHD_digest_auth_check2, not zelauth's), offering SHA-256 and then MD5:
# tests/interop/mhd_digest_peer.c on a free loopback port.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require "$ZEL_MHD_PEER" "$ZEL_CLIENT" curl
echo "# libmicrohttpd $(pkg-config --modversion libmicrohttpd 2>/dev/null || echo '(version unknown)')"

PEER_PID=
trap 'stop_background PEER_PID; cleanup' EXIT

# start_peer ALGORITHM: the peer in the background; sets PEER_URL.
start_peer() {
  stop_background PEER_PID
  rm -f "$TMP/peer.port"
  "$ZEL_MHD_PEER" "$1" "$TMP/peer.port" &
  PEER_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$TMP/peer.port" ] && break
    kill -0 "$PEER_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$TMP/peer.port" ]; then
    echo "FAIL: the libmicrohttpd peer did not start"
    exit 1
  fi
  PEER_URL="http://127.0.0.1:$(cat "$TMP/peer.port")/doc"
}

client() { "$ZEL_CLIENT" -v -u alice -p "$1" "$PEER_URL" 2>"$TMP/client.err"; }
sent() { grep '^> Authorization' "$TMP/client.err" | head -n 1; }

# libmicrohttpd names the algorithm in lower case ("sha-256"), which the
# client must take as the same name and echo as it came.
for algorithm in SHA-256 MD5; do
  start_peer "$algorithm"
  lower=$(printf '%s' "$algorithm" | tr 'A-Z' 'a-z')
  expect_match "libmicrohttpd offers $algorithm, in lower case" ",algorithm=$lower$" \
    "$(curl -s -o /dev/null -D - "$PEER_URL" | tr -d '\r' | grep -i '^WWW-Authenticate')"
  expect_eq "example client against libmicrohttpd, $algorithm" \
    "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001" "$(client secret)"
  expect_match "answered with $algorithm as the challenge wrote it" "algorithm=$lower," "$(sent)"
  expect_match "wrong password refused by libmicrohttpd" '401 Unauthorized: credentials refused' "$(client wrong)"
  expect_eq "$algorithm: POST with a body and a query, three requests under one nonce" \
    "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001
200 OK: Digest nc=00000002
200 OK: Digest nc=00000003" "$("$ZEL_CLIENT" -u alice -p secret -n 3 -d 'a=1&b=2' "$PEER_URL?x=1")"
done
stop_background PEER_PID

finish
