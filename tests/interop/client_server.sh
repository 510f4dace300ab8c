#!/usr/bin/env bash
# The example client against the example server: rising nonce counts,
# auth-int, Basic, scheme choice, wrong passwords and the lock-out; the
# server's answers to unknown nonces, replays and a foreign uri; its
# password files; the htdigest tool.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl "$ZEL_SERVER" "$ZEL_CLIENT" "$ZEL_HTDIGEST"
make_users

# ---- zel-htdigest
line=$(printf 'Circle Of Life\n' | "$ZEL_HTDIGEST" testrealm@host.com Mufasa)
expect_eq "htdigest line of RFC 2617's example user" \
  "Mufasa:testrealm@host.com:939e7578ed9e3c518a452acee763bce9" "$line"
printf 'other\n' | "$ZEL_HTDIGEST" -f "$TMP/users.htdigest" elsewhere alice 2>/dev/null
printf 'changed\n' | "$ZEL_HTDIGEST" -f "$TMP/edit.htdigest" "$REALM" carol 2>/dev/null
printf 'secret\n' | "$ZEL_HTDIGEST" -f "$TMP/edit.htdigest" "$REALM" carol 2>/dev/null
expect_eq "a second entry of one user and realm replaces the first" 1 "$(grep -c '^carol:' "$TMP/edit.htdigest")"
expect_eq "a new file is private" 600 "$(stat -c %a "$TMP/edit.htdigest")"
# An edited file stays what it was to the server that reads it: under its
# owner, group and mode (root editing a file of the server's user must not
# take it away), and the file a link names is rewritten, the link kept.
chmod 640 "$TMP/edit.htdigest"
[ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$TMP/edit.htdigest"
before=$(stat -c '%U:%G %a' "$TMP/edit.htdigest")
printf 'again\n' | "$ZEL_HTDIGEST" -f "$TMP/edit.htdigest" "$REALM" dave 2>/dev/null
expect_eq "an edited file keeps its owner, group and mode" "$before" "$(stat -c '%U:%G %a' "$TMP/edit.htdigest")"
ln -s edit.htdigest "$TMP/link.htdigest"
printf 'again\n' | "$ZEL_HTDIGEST" -f "$TMP/link.htdigest" "$REALM" erin 2>/dev/null
expect_eq "through a link: the link stays" link.htdigest "$(find "$TMP" -maxdepth 1 -name link.htdigest -type l -printf %f)"
expect_eq "through a link: the file it names gets the line" 1 "$(grep -c '^erin:' "$TMP/edit.htdigest")"
expect_eq "through a link: its owner, group and mode stay" "$before" "$(stat -c '%U:%G %a' "$TMP/edit.htdigest")"
"$ZEL_HTDIGEST" "$REALM" 'a:b' </dev/null 2>/dev/null
expect_eq "a user name with a colon is refused" 2 "$?"
# What a user reads when a command line or a file is wrong: the program's
# short name, what is wrong, and one line.
# expect_error DESCRIPTION STATUS EXPECTED-MESSAGE COMMAND...
expect_error() {
  local description=$1 status=$2 message=$3 got=0 out
  shift 3
  out=$("$@" 2>&1 </dev/null) || got=$?
  expect_eq "$description: exit $status" "$status" "$got"
  expect_eq "$description: message" "$message" "$out"
}
# Rows: description | exit status | message | program and arguments.
while IFS='|' read -r description status message program args; do
  read -r -a words <<<"$args"
  expect_error "$description" "$status" "$message" "${!program}" "${words[@]}"
done <<'ROWS'
port out of range names the option and the range|2|digest_server: --port needs a number from 0 to 65535, not '99999'|ZEL_SERVER|--port 99999
a nonce lifetime that would wrap the age test|2|digest_server: --nonce-lifetime needs a number from 0 to 2147483647, not '2147483648'|ZEL_SERVER|--nonce-lifetime 2147483648
a guard lifetime that would wrap the elapsed-time test|2|digest_server: --bf-lifetime needs a number from 0 to 2147483647, not '4294967295'|ZEL_SERVER|--bf-lifetime 4294967295
a lock-out ceiling past the guard's range|2|digest_server: --bf-max-timeout needs a number from 0 to 2147483647, not '2147483648'|ZEL_SERVER|--bf-max-timeout 2147483648
unknown option: short name, one line|2|digest_server: unknown option '--bogus' (see digest_server --help)|ZEL_SERVER|--bogus
an option without its value|2|digest_server: option '--port' needs a value (see digest_server --help)|ZEL_SERVER|--port
an unexpected argument names the program's help|2|digest_server: unexpected argument 'extra' (see digest_server --help)|ZEL_SERVER|extra
an idle timeout whose milliseconds wrap libmicrohttpd's 32 bits|2|digest_server: --connection-timeout needs a number from 1 to 4294967, not '4294968'|ZEL_SERVER|--connection-timeout 4294968
no lock-out of 0 s|2|digest_server: --bf-timeout needs a number from 1 to 2147483647, not '0'|ZEL_SERVER|--bf-timeout 0
no guard of 0 attempts|2|digest_server: --bf-attempts needs a number from 1 to 4294967295, not '0'|ZEL_SERVER|--bf-attempts 0
a ceiling below the first lock-out names both options|2|digest_server: --bf-max-timeout (2) must be at least --bf-timeout (4)|ZEL_SERVER|--htdigest /dev/null --bf-max-timeout 2
a guard lifetime below the ceiling names both options|2|digest_server: --bf-lifetime (100) must be at least --bf-max-timeout (128)|ZEL_SERVER|--htdigest /dev/null --bf-lifetime 100
a status page no request target can match|2|digest_server: --status must start with '/'|ZEL_SERVER|--htdigest /dev/null --status status
client: unknown short option|2|digest_client: unknown option '-x' (see digest_client --help)|ZEL_CLIENT|-x
client: repeat out of range|2|digest_client: --repeat needs a number from 1 to 1000000, not '0'|ZEL_CLIENT|-n 0 -u a http://127.0.0.1/
a number with a sign: digits only, as in the range|2|digest_server: --port needs a number from 0 to 65535, not '+80'|ZEL_SERVER|--port +80
client: a number with a sign|2|digest_client: --repeat needs a number from 1 to 1000000, not '+2'|ZEL_CLIENT|-n +2 -u a http://127.0.0.1/
client: a method that is no token would go into the request line as it is|2|digest_client: --request needs a method name (a token such as GET or PUT), not 'GET/1'|ZEL_CLIENT|-X GET/1 -u a -p b http://127.0.0.1/
client: a URL of another scheme (libcurl would read a file or speak FTP)|2|digest_client: 'file:///etc/hostname' is not an http:// or https:// URL|ZEL_CLIENT|-u a -p b file:///etc/hostname
client: no user names the help|2|digest_client: --user is required (see digest_client --help)|ZEL_CLIENT|http://127.0.0.1/
client: two URLs|2|digest_client: exactly one URL expected (see digest_client --help)|ZEL_CLIENT|-u a http://127.0.0.1/ http://127.0.0.1/
client: no password and nothing on standard input|2|digest_client: no password given (--password, or one line on standard input)|ZEL_CLIENT|-u a http://127.0.0.1/
htdigest: no argument|2|zel-htdigest: missing REALM and USER (usage: zel-htdigest [-f FILE] [-a ALGORITHM] REALM USER)|ZEL_HTDIGEST|
htdigest: one argument|2|zel-htdigest: missing USER (usage: zel-htdigest [-f FILE] [-a ALGORITHM] REALM USER)|ZEL_HTDIGEST|realm
htdigest: a user name with a double quote|2|zel-htdigest: the user name holds '"'|ZEL_HTDIGEST|realm a"b
htdigest: nothing on standard input says where a password comes from|1|zel-htdigest: no password given (typed at the terminal, or one line on standard input)|ZEL_HTDIGEST|realm user
htdigest: unknown option|2|zel-htdigest: unknown option '--bogus' (see zel-htdigest --help)|ZEL_HTDIGEST|--bogus realm user
ROWS
expect_error "a realm the challenge cannot carry" 2 "digest_server: --realm cannot hold control characters" \
  "$ZEL_SERVER" --realm $'a\tb'
# A value with a leading blank: strtoul skips it, and after it a minus
# sign, which on a 32-bit host wraps ' -1' to 4294967295, in range.
expect_error "a number after a blank" 2 "digest_server: --max-nonces needs a number from 1 to 4294967295, not ' 5'" \
  "$ZEL_SERVER" --max-nonces ' 5'
expect_error "client: a method with a space" 2 \
  "digest_client: --request needs a method name (a token such as GET or PUT), not 'GE T'" \
  "$ZEL_CLIENT" -X 'GE T' -u a -p b http://127.0.0.1/
expect_error "htdigest: a user name with a tab" 2 "zel-htdigest: the user name holds a control character" \
  "$ZEL_HTDIGEST" realm "$(printf 'a\tb')"
# libmicrohttpd's own line too (it says why) comes under the program's name.
msg=$("$ZEL_SERVER" --port 0 --htdigest "$TMP/users.htdigest" --bind 192.0.2.1 2>&1)
expect_eq "an address not on this machine: exit 1" 1 "$?"
expect_eq "every line of it names the program, and no line is about the logger" "" \
  "$(grep -v '^digest_server: ' <<<"$msg"; grep -i 'logger' <<<"$msg")"
expect_match "it names the address" "^digest_server: cannot listen on 192\.0\.2\.1 port 0$" "$msg"
port=$(free_port)
expect_error "client: an unreachable server is named by its URL" 3 \
  "digest_client: http://127.0.0.1:$port/private: Couldn't connect to server" \
  "$ZEL_CLIENT" -u alice -p secret "http://127.0.0.1:$port/private"
printf 'alice:%s:%s\ngarbage\n' "$REALM" 87c3301397eb420e68d0d5f70a6dd164 >"$TMP/garbage.htdigest"
cp "$TMP/garbage.htdigest" "$TMP/garbage.before"
out=$(printf 'pw\n' | "$ZEL_HTDIGEST" -f "$TMP/garbage.htdigest" "$REALM" bob 2>&1)
expect_eq "htdigest: a file with a garbage line is refused" 1 "$?"
expect_match "the message names the file and line" "garbage\.htdigest:2: not an htdigest line" "$out"
expect_eq "the file is left as it was" "" "$(cmp "$TMP/garbage.htdigest" "$TMP/garbage.before" 2>&1)"
# SHA-512-256 beside MD5 and SHA-256: the server would read it as SHA-256
# (here it replaced carol's SHA-256 line).
printf 'secret\n' | "$ZEL_HTDIGEST" -a SHA-256 -f "$TMP/edit.htdigest" "$REALM" carol 2>/dev/null
cp "$TMP/edit.htdigest" "$TMP/edit.before"
out=$(printf 'secret\n' | "$ZEL_HTDIGEST" -a SHA-512-256 -f "$TMP/edit.htdigest" "$REALM" carol 2>&1)
expect_eq "htdigest: SHA-512-256 into a file of MD5 lines is refused" 1 "$?"
expect_match "the message says where it goes" "edit\.htdigest:1 is an MD5 line.*--htdigest-512" "$out"
expect_eq "the SHA-256 line is kept" "" "$(cmp "$TMP/edit.htdigest" "$TMP/edit.before" 2>&1)"
out=$(printf 'pw\n' | "$ZEL_HTDIGEST" -f "$TMP/no-such-folder/users" "$REALM" bob 2>&1)
expect_eq "htdigest: a file that cannot be written is refused" 1 "$?"
expect_match "the message names the file itself" "cannot write $TMP/no-such-folder/users: No such file" "$out"

for tool in "$ZEL_HTDIGEST" "$ZEL_SERVER" "$ZEL_CLIENT"; do
  "$tool" --help >/dev/null
  expect_eq "${tool##*/} --help" 0 "$?"
done

# ---- password files
printf 'alice:%s:%s\nbroken line\n' "$REALM" 87c3301397eb420e68d0d5f70a6dd164 >"$TMP/bad.htdigest"
msg=$("$ZEL_SERVER" --port 0 --htdigest "$TMP/bad.htdigest" 2>&1)
expect_eq "malformed htdigest line: exit 1" 1 "$?"
expect_match "the message names file and line" "bad\.htdigest:2: malformed line" "$msg"
# An HA1 is 32 hex digits (MD5) or 64 (SHA-256, SHA-512-256); any other
# length is no hash the server could verify with. Rows: HA1 | why.
while IFS='|' read -r ha1 why; do
  printf 'alice:%s:%s\n' "$REALM" "$ha1" >"$TMP/bad2.htdigest"
  msg=$(timeout 10 "$ZEL_SERVER" --port 0 --htdigest "$TMP/bad2.htdigest" 2>&1)
  expect_match "an HA1 of $why is refused" "bad2\.htdigest:1: malformed line" "$msg"
done <<ROWS
xyz|letters that are no hex digits
$(printf '%031d' 0)|31 digits, one short of MD5's
$(printf '%033d' 0)|33 digits
$(printf '%040d' 0)|40 digits (SHA-1's length)
$(printf '%063d' 0)|63 digits, one short of SHA-256's
$(printf '%065d' 0)|65 digits
ROWS
msg=$("$ZEL_SERVER" --port 0 --htdigest "$TMP/missing" 2>&1)
expect_match "missing htdigest file" "cannot read .*missing: No such file" "$msg"
printf 'alice\n' >"$TMP/bad.basic"
msg=$("$ZEL_SERVER" --port 0 --no-digest --basic --basic-file "$TMP/bad.basic" 2>&1)
expect_match "malformed Basic password line" "bad\.basic:1: malformed line, expected user:password" "$msg"
msg=$(timeout 10 "$ZEL_SERVER" --port 0 --htdigest "$TMP" 2>&1)
expect_eq "a directory as the htdigest file: exit 1" 1 "$?"
expect_match "a directory is named as such" "cannot read .*: Is a directory" "$msg"
msg=$("$ZEL_SERVER" --port 0 2>&1)
expect_match "Digest without a password-hash file" "needs a password-hash file" "$msg"
msg=$("$ZEL_SERVER" --port 0 --htdigest "$TMP/users.htdigest" --bf-clients 24 2>&1)
expect_match "brute-force table size must be a power of two" "power of two" "$msg"

# An HA1 written in capitals is the same hash: the server computes with
# the lower-case hex digits that RFC 2617 writes, so it reads it that way.
awk -F: -v OFS=: '{ $NF = toupper($NF) } 1' "$TMP/users.htdigest" >"$TMP/upper.htdigest"
start_server upper --htdigest "$TMP/upper.htdigest"
expect_eq "an HA1 in capitals: alice gets in" "200 OK: Digest nc=00000001" \
  "$("$ZEL_CLIENT" -u alice -p secret "$SERVER_URL/private" | tail -n 1)"
stop_server

# ---- Digest
start_server digest --htdigest "$TMP/users.htdigest" --bf-attempts 2 --bf-timeout 60
url="$SERVER_URL/private"
out=$("$ZEL_CLIENT" -u alice -p secret --repeat 4 "$url")
expect_eq "four requests under one nonce" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001
200 OK: Digest nc=00000002
200 OK: Digest nc=00000003
200 OK: Digest nc=00000004" "$out"
ports=$(grep -E 'GET /private (200|401)' "$SERVER_LOG" | sed 's/.* port \([0-9]*\):.*/\1/' | sort -u | wc -l)
expect_eq "one connection for all five" 1 "$ports"
expect_eq "users of other realms in the file are ignored" 1 \
  "$(grep -c 'realm "interop", Digest, 1 user(s)' "$SERVER_LOG")"

out=$("$ZEL_CLIENT" -u alice -p secret -X PUT -d 'data' "$url/x?y=1")
expect_eq "PUT with a body and a query" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001" "$out"

# The uri directive names the request target as libcurl sends it, which the
# server compares with the whole target. Rows: the URL after $url | why.
while IFS='|' read -r rest why; do
  out=$("$ZEL_CLIENT" -u alice -p secret "$url$rest" | tail -n 1)
  expect_eq "uri as sent: $why ($rest)" "200 OK: Digest nc=00000001" "$out"
done <<'ROWS'
/%C3%BC|a percent-encoded byte, sent as written
/ü|a byte outside ASCII in the path, which libcurl percent-encodes
?|an empty query: libcurl keeps the question mark
/a?|an empty query after a path
?x=ü|a byte outside ASCII in the query, which libcurl sends as it is
?x=1#part|a fragment, which is not sent
/a/../b|a dot-dot segment, which libcurl resolves
ROWS

# An Authorization value taken from the client, sent again by curl.
authz=$("$ZEL_CLIENT" -v -u alice -p secret "$url" 2>&1 >/dev/null | sed -n 's/^> Authorization: //p')
code=$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: $authz" "$url")
expect_eq "a replayed nonce count gets a new challenge" 401 "$code"
expect_log "the replay is answered as stale, not counted" 'GET /private 401 stale: nonce count used already'
code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Authorization: Digest ,,,=' "$url")
expect_eq "a malformed Authorization header gets a new challenge" 401 "$code"
expect_log "it is logged as malformed, not as no memory" 'GET /private 401 refused: malformed Authorization header$'
code=$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: $authz" "$url/other")
expect_eq "an answer for another uri gets 400" 400 "$code"

# An unknown nonce is answered with a new challenge marked stale, and is
# not counted as a failed login (three of them stay below --bf-attempts 2).
bogus='Digest username="alice",realm="interop",nonce="00000000000000000000000000000000",uri="/private",response="00000000000000000000000000000000",cnonce="c",nc=00000001,qop=auth'
for _ in 1 2 3; do
  hdr=$(curl -s -o /dev/null -D - -H "Authorization: $bogus" "$url" | tr -d '\r')
done
expect_match "unknown nonce: 401" '^HTTP/1.1 401' "$hdr"
expect_match "unknown nonce: the new challenge says stale=true" '^WWW-Authenticate: Digest .*,stale=true$' "$hdr"
out=$("$ZEL_CLIENT" -u alice -p secret "$url")
expect_match "unknown nonces did not lock the client out" '^200 OK' "$(echo "$out" | tail -n 1)"

# A user name holding CR LF would end the header and start another: the
# library refuses to write it, and the client says why and sends nothing.
out=$("$ZEL_CLIENT" -u $'alice\r\nX-Injected: 1' -p secret "$SERVER_URL/crlf" 2>&1)
expect_eq "Digest: a user name with CR LF: exit 1" 1 "$?"
expect_match "the client names the library's reason" \
  'cannot build the Authorization value: Failed: Value cannot be written into a header\.$' "$out"
expect_eq "no answer reached the server" 0 "$(grep -c 'GET /crlf .*user=' "$SERVER_LOG")"

out=$("$ZEL_CLIENT" -u alice -p wrong --repeat 3 "$url")
expect_eq "wrong password: exit 1" 1 "$?"
expect_eq "wrong password: refused twice, then locked out" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
401 Unauthorized: credentials refused, Digest challenge taken
401 Unauthorized: credentials refused, Digest challenge taken" "$(echo "$out" | head -n 3)"
expect_match "the third attempt gets 429 with Retry-After" \
  '^429 Too Many Requests: Digest nc=00000003, Retry-After 6[01]$' "$(echo "$out" | tail -n 1)"
out=$("$ZEL_CLIENT" -u alice -p secret "$url")
expect_match "the right password is locked out too" '^429 Too Many Requests: Digest nc=00000001, Retry-After [1-6][0-9]?$' \
  "$(echo "$out" | tail -n 1)"
status=$(curl -s "$SERVER_URL/status")
expect_match "status page: header line" '^Client IP +Last Try +Timeout +Attempts left$' "$status"
expect_match "status page: the locked-out client" '^127\.0\.0\.1 +.* +60 +0$' "$status"
stop_server

# ---- auth-int
start_server auth-int --htdigest "$TMP/users.htdigest" --auth-int
out=$("$ZEL_CLIENT" -u alice -p secret --auth-int -d 'the body' --repeat 2 "$SERVER_URL/private")
expect_eq "auth-int POST twice" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001
200 OK: Digest nc=00000002" "$out"
expect_log "verified with qop auth-int" 'POST /private 200 Digest user=alice qop=auth-int nc=00000002'
out=$("$ZEL_CLIENT" -u alice -p secret -d 'the body' "$SERVER_URL/private")
expect_match "a client without auth-int answers with auth" '^200 OK: Digest nc=00000001$' "$out"
expect_log "logged as qop auth" 'POST /private 200 Digest user=alice qop=auth nc=00000001'
stop_server

# ---- MD5-sess
start_server sess --htdigest "$TMP/users.htdigest" --md5-sess
out=$("$ZEL_CLIENT" -u alice -p secret --repeat 2 "$SERVER_URL/private")
expect_eq "MD5-sess challenge, two requests" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001
200 OK: Digest nc=00000002" "$out"
expect_log "verified as MD5-sess" 'GET /private 200 Digest user=alice algorithm=MD5-sess qop=auth nc=00000002'
stop_server

# ---- Basic, and the choice between schemes
start_server basic --no-digest --basic --basic-file "$TMP/users.basic"
out=$("$ZEL_CLIENT" -u bob -p pass --repeat 2 "$SERVER_URL/private")
expect_eq "Basic twice" \
  "401 Unauthorized: no credentials sent, Basic challenge taken
200 OK: Basic
200 OK: Basic" "$out"
# The server would read user "bob", password "x:pass": nothing is sent.
out=$("$ZEL_CLIENT" -u bob:x -p pass "$SERVER_URL/private" 2>&1)
expect_match "Basic: a user name with a colon is not sent" \
  'cannot build the Authorization value: Failed: Value cannot be written into a header\.$' "$out"
expect_eq "Basic: no login was tried" 0 "$(grep -c 'failed' "$SERVER_LOG")"
# Rows: an Authorization value that is not Base64 of user:password, why.
row=0
while IFS='|' read -r value why; do
  row=$((row + 1))
  curl -s -o /dev/null -H "Authorization: $value" "$SERVER_URL/row$row"
  expect_log "Basic, $why: logged as malformed" "GET /row$row 401 refused: malformed or incomplete Authorization header$"
done <<'ROWS'
Basic !!!!|not Base64
Basic dXNlcg==|Base64 of a text without a colon
ROWS
stop_server
start_server both --htdigest "$TMP/users.htdigest" --basic --basic-file "$TMP/users.basic"
out=$("$ZEL_CLIENT" -u alice -p secret "$SERVER_URL/private")
expect_match "both offered: the client prefers Digest" '^200 OK: Digest nc=00000001$' "$out"
hdr=$(curl -s -o /dev/null -D - "$SERVER_URL/private" | tr -d '\r' | grep -c '^WWW-Authenticate: ')
expect_eq "both offered: two challenge lines" 2 "$hdr"
stop_server
# ---- A realm with quotes and a backslash goes out as quoted-pairs, and
# clients that read them log in under the realm as configured.
quoted_realm='say "hi" \o/'
printf 'secret\n' | "$ZEL_HTDIGEST" -f "$TMP/quoted.htdigest" "$quoted_realm" alice 2>/dev/null
start_server quoted --htdigest "$TMP/quoted.htdigest" --realm "$quoted_realm"
hdr=$(curl -s -o /dev/null -D - "$SERVER_URL/private" | tr -d '\r' | grep '^WWW-Authenticate: ')
expect_eq "the realm's quotes and backslash as quoted-pairs" \
  'WWW-Authenticate: Digest realm="say \"hi\" \\o/",nonce=' "${hdr%%nonce=*}nonce="
code=$(curl -s -o /dev/null -w '%{http_code}' --digest -u alice:secret "$SERVER_URL/private")
expect_eq "curl logs in under that realm" 200 "$code"
out=$("$ZEL_CLIENT" -u alice -p secret "$SERVER_URL/private")
expect_match "so does the example client" '^200 OK: Digest nc=00000001$' "$out"
stop_server
start_server prefix --htdigest "$TMP/users.htdigest" --protect /private
code=$(curl -s -o /dev/null -w '%{http_code}' "$SERVER_URL/public/page")
expect_eq "a path outside --protect needs no credentials" 200 "$code"
code=$(curl -s -o /dev/null -w '%{http_code}' "$SERVER_URL/private/page")
expect_eq "a path inside --protect does" 401 "$code"
stop_server

finish
