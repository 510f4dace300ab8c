#!/usr/bin/env bash
# The example server against the curl command-line tool: Digest with
# several requests on one connection, Basic, wrong passwords and the
# lock-out of the brute-force guard.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl "$ZEL_SERVER" "$ZEL_HTDIGEST"
make_users

# Prints "CODE CONNECTS" per transfer (a new connection counts 1, a reused one 0).
curl_codes() {
  local args=() arg
  for arg in "$@"; do
    case $arg in http://*) args+=(-o /dev/null) ;; esac
    args+=("$arg")
  done
  curl -s -w '%{http_code} %{num_connects}\n' "${args[@]}" | tr '\n' ' ' | sed 's/ $//'
}

start_server digest --htdigest "$TMP/users.htdigest" --bf-attempts 2 --bf-timeout 60
url="$SERVER_URL/private"

codes=$(curl_codes --digest -u alice:secret "$url/a" "$url/b" "$url/c?x=1")
expect_eq "curl --digest: three URLs, one connection" "200 1 200 0 200 0" "$codes"
# curl takes a new challenge for every transfer, so each answer is the
# first (nc 1) under its own nonce.
expect_log "first URL answered with nc 1" 'GET /private/a 200 Digest user=alice qop=auth nc=00000001'
expect_log "third URL answered under a new nonce" 'GET /private/c 200 Digest user=alice qop=auth nc=00000001'
ports=$(grep -E 'GET /private/[abc] 200' "$SERVER_LOG" | sed 's/.* port \([0-9]*\):.*/\1/' | sort -u | wc -l)
expect_eq "all three came from one client port (keep-alive)" 1 "$ports"

codes=$(curl_codes --digest -u alice:secret "$url/a%20b")
expect_eq "curl --digest, percent-encoded path" "200 1" "$codes"
codes=$(curl_codes --digest -u alice:secret -X POST --data 'key=value' "$url/form")
expect_eq "curl --digest POST with a body" "200 1" "$codes"

codes=$(curl_codes "$url")
expect_eq "no credentials: 401" "401 1" "$codes"
challenge=$(curl -s -o /dev/null -D - "$url" | tr -d '\r' | sed -n 's/^WWW-Authenticate: //p')
expect_match "the challenge is the library's Digest value" \
  '^Digest realm="interop",nonce="[0-9a-f]{32}",algorithm=MD5,qop="auth"$' "$challenge"

codes=$(curl_codes "$SERVER_URL/status")
expect_eq "status page needs no credentials" "200 1" "$codes"
expect_match "the status page gives the unit of Timeout" '^Timeout: .* in seconds after the second of' "$(curl -s "$SERVER_URL/status")"
expect_match "status page before any failure: the client with its whole quota" '^127\.0\.0\.1 .* 60 +2$' "$(curl -s "$SERVER_URL/status" | tail -n 1)"

# Two failed logins are allowed (--bf-attempts 2), the third attempt is
# refused before verification with 429; so is the right password then
# (locked out for 60 s, long enough for a slow machine).
codes=$(curl_codes --digest -u alice:wrong "$url")
expect_eq "wrong password: 401" "401 1" "$codes"
expect_log "wrong password is logged as a counted failure" 'Digest user=alice qop=auth nc=00000001 failed: wrong password$'
codes=$(curl_codes --digest -u nobody:secret "$url")
expect_eq "unknown user: 401" "401 1" "$codes"
expect_log "an unknown user is logged as such, and counted" 'Digest user=nobody qop=auth nc=00000001 failed: unknown user or realm$'
codes=$(curl_codes --digest -u alice:wrong "$url")
expect_eq "third attempt after two failures: 429" "429 1" "$codes"
retry=$(curl -s -o /dev/null -D - --digest -u alice:secret "$url" | tr -d '\r' | sed -n 's/^Retry-After: //p')
expect_match "locked out even with the right password, with Retry-After" '^[1-9][0-9]*$' "$retry"
table=$(curl -s "$SERVER_URL/status")
expect_match "status page lists the locked-out client" '^127\.0\.0\.1 +[0-9]+ [A-Z][a-z]{2} [0-9:]{8} +60 +0$' "$table"
stop_server

# Basic: passwords whose Base64 form has padding (bob:pass) and has none
# (alice:secret).
start_server basic --basic --no-digest --basic-file "$TMP/users.basic"
url="$SERVER_URL/private"
codes=$(curl_codes --basic -u alice:secret "$url" "$url")
expect_eq "curl --basic, unpadded credentials, two on one connection" "200 1 200 0" "$codes"
codes=$(curl_codes --basic -u bob:pass "$url")
expect_eq "curl --basic, padded credentials" "200 1" "$codes"
codes=$(curl_codes --basic -u bob:wrong "$url")
expect_eq "curl --basic, wrong password: 401" "401 1" "$codes"
challenge=$(curl -s -o /dev/null -D - "$url" | tr -d '\r' | sed -n 's/^WWW-Authenticate: //p')
expect_eq "Basic challenge" 'Basic realm="interop"' "$challenge"
stop_server

# MD5-sess challenges.
start_server sess --htdigest "$TMP/users.htdigest" --md5-sess
codes=$(curl_codes --digest -u alice:secret "$SERVER_URL/private")
expect_eq "curl --digest answers an MD5-sess challenge" "200 1" "$codes"
expect_log "verified as MD5-sess" 'GET /private 200 Digest user=alice algorithm=MD5-sess qop=auth nc=00000001'
codes=$(curl_codes --digest -u alice:wrong "$SERVER_URL/private")
expect_eq "MD5-sess, wrong password: 401" "401 1" "$codes"
stop_server

# Both schemes offered: curl --anyauth picks Digest, the stronger one.
start_server both --htdigest "$TMP/users.htdigest" --basic --basic-file "$TMP/users.basic"
codes=$(curl_codes --anyauth -u alice:secret "$SERVER_URL/private")
expect_eq "curl --anyauth with Digest and Basic offered" "200 1" "$codes"
expect_log "--anyauth chose Digest" 'GET /private 200 Digest user=alice'
stop_server

finish
