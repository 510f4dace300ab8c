#!/usr/bin/env bash
# The example server against GNU wget: Digest with a query and
# percent-encoded bytes in the target (the uri directive must equal the
# whole target), a wrong password, and Basic.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require wget curl "$ZEL_SERVER" "$ZEL_HTDIGEST"
make_users

start_server digest --htdigest "$TMP/users.htdigest" --bf-attempts 2 --bf-timeout 60
body=$(wget -q -O - --user alice --password secret "$SERVER_URL/private/a%20b?x=1&y=a%2Fb")
expect_eq "wget: Digest with a query and percent-encoded bytes" "Hello, alice: GET /private/a b" "$body"
expect_log "answered under the challenge's nonce with nc 1" 'GET /private/a b 200 Digest user=alice qop=auth nc=00000001'
wget -q -O /dev/null --user alice --password wrong "$SERVER_URL/private"
expect_eq "wget: a wrong password ends in an authentication failure (exit 6)" 6 "$?"
expect_log "counted as a failed login" 'Digest user=alice qop=auth nc=00000001 failed: wrong password$'
stop_server

# wget 1.21.3 takes qop="auth" alone: offered "auth,auth-int" it answers in
# the RFC 2069 form, without qop, cnonce or nc, which the server refuses.
# Recorded as the peer's limit; the refusal is not counted as a guess.
start_server auth-int --htdigest "$TMP/users.htdigest" --auth-int --bf-attempts 1
wget -q -O /dev/null --user alice --password secret "$SERVER_URL/private"
expect_eq "wget, auth and auth-int offered: no login (exit 6)" 6 "$?"
expect_log "its answer without qop is refused" 'GET /private 401 refused: malformed or incomplete Authorization header$'
expect_eq "and not counted: the guard (one attempt) has not locked the address out" 401 \
  "$(curl -s -o /dev/null -w '%{http_code}' -H 'Authorization: Digest ,,,=' "$SERVER_URL/private")"
stop_server

start_server basic --basic --no-digest --basic-file "$TMP/users.basic"
body=$(wget -q -O - --user bob --password pass "$SERVER_URL/private")
expect_eq "wget: Basic" "Hello, bob: GET /private" "$body"
stop_server

finish
