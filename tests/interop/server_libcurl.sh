#!/usr/bin/env bash
# The example server against libcurl's own Digest code in a small C
# program (tests/interop/libcurl_digest_peer.c): one handle for several
# transfers keeps the server's nonce and counts nc up under it, for each
# algorithm the server offers alone.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl "$ZEL_SERVER" "$ZEL_HTDIGEST" "$ZEL_CURL_PEER"
printf 'secret\n' | "$ZEL_HTDIGEST" -a MD5 -f "$TMP/md5.htdigest" "$REALM" alice 2>/dev/null
printf 'secret\n' | "$ZEL_HTDIGEST" -a SHA-256 -f "$TMP/sha256.htdigest" "$REALM" alice 2>/dev/null

# Rows: the server's users file | its options | the algorithm answered | why.
while IFS='|' read -r file options algorithm why; do
  read -r -a words <<<"$options"
  start_server libcurl --htdigest "$TMP/$file" "${words[@]}"
  out=$("$ZEL_CURL_PEER" digest "$SERVER_URL/private" 4 | tr '\n' ' ')
  expect_eq "$why: four transfers on one handle" "200 200 200 200 " "$out"
  expect_eq "$why: one challenge for all four" 1 "$(grep -c ' 401 no credentials' "$SERVER_LOG")"
  expect_log "$why: nc 4 under that nonce" "GET /private 200 Digest user=alice${algorithm:+ algorithm=$algorithm} qop=auth nc=00000004"
  stop_server
done <<'ROWS'
md5.htdigest|||MD5
md5.htdigest|--md5-sess|MD5-sess|MD5-sess
sha256.htdigest||SHA-256|SHA-256
sha256.htdigest|--sess|SHA-256-sess|SHA-256-sess
ROWS

# CURLAUTH_DIGEST_IE leaves the query out of the uri directive, as old
# Internet Explorer did: another resource than the request target, 400,
# and no failed login counted (recorded: the peer's choice).
start_server ie --htdigest "$TMP/sha256.htdigest" --bf-attempts 1
expect_eq "CURLAUTH_DIGEST_IE with a query: 400" "400" "$("$ZEL_CURL_PEER" digest-ie "$SERVER_URL/private" 1)"
expect_log "its uri names the path alone" 'GET /private 400 Digest user=alice algorithm=SHA-256 qop=auth nc=00000001 uri directive names another resource'
expect_eq "not counted: the guard (one attempt) has not locked the address out" 401 \
  "$(curl -s -o /dev/null -w '%{http_code}' -H 'Authorization: Digest ,,,=' "$SERVER_URL/private")"
stop_server

finish
