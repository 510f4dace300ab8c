#!/usr/bin/env bash
# The example client against Debian's lighttpd: mod_auth with the htdigest
# backend of mod_authn_file, offering SHA-256 alone, SHA-256 and MD5 (two
# challenges), then SHA-512-256; HA1 lines written by zel-htdigest.
# lighttpd runs on a free loopback port with a configuration of its own in
# a temporary directory, and is stopped on exit.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)
require "$LIGHTTPD" "$ZEL_CLIENT" "$ZEL_HTDIGEST"
echo "# $("$LIGHTTPD" -v | head -n 1)"

mkdir -p "$TMP/www"
echo "lighttpd area" >"$TMP/www/index.txt"
echo "lighttpd area" >"$TMP/www/$(printf '\303\274').txt"  # "ü.txt"
UTF8_USER=$(printf 'J\303\244s\303\270n')  # "Jäsøn", as UTF-8
for algorithm in MD5 SHA-256; do
  printf 'secret\n' | "$ZEL_HTDIGEST" -a "$algorithm" -f "$TMP/users.htdigest" "$REALM" alice 2>/dev/null
done
printf 'secret\n' | "$ZEL_HTDIGEST" -a SHA-256 -f "$TMP/users.htdigest" "$REALM" "$UTF8_USER" 2>/dev/null
# SHA-512-256 lines have the length of SHA-256 ones: a file of their own.
printf 'secret\n' | "$ZEL_HTDIGEST" -a SHA-512-256 -f "$TMP/users512.htdigest" "$REALM" alice 2>/dev/null
chmod -R a+rX "$TMP"

LIGHTTPD_PID=
trap 'stop_background LIGHTTPD_PID; cleanup' EXIT

# start_lighttpd ALGORITHMS [USERFILE]: lighttpd in the foreground, in the
# background of this script; a port taken in the meantime means another try.
start_lighttpd() {
  stop_background LIGHTTPD_PID
  local attempt
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    cat >"$TMP/lighttpd.conf" <<CONF
server.document-root = "$TMP/www"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$TMP/error.log"
server.modules = ( "mod_auth", "mod_authn_file" )
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "${2:-$TMP/users.htdigest}"
auth.require = ( "/" => ( "method" => "digest", "algorithm" => "$1",
                          "realm" => "$REALM", "require" => "valid-user" ) )
CONF
    "$LIGHTTPD" -D -f "$TMP/lighttpd.conf" &
    LIGHTTPD_PID=$!
    for _ in $(seq 1 50); do
      curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && return 0
      kill -0 "$LIGHTTPD_PID" 2>/dev/null || break
      sleep 0.1
    done
    stop_background LIGHTTPD_PID
  done
  echo "FAIL: lighttpd did not start:"
  sed 's/^/    /' "$TMP/error.log" 2>/dev/null
  exit 1
}

# client USER PASSWORD: the client's status lines; its Authorization values
# go to $TMP/client.err.
client() {
  "$ZEL_CLIENT" -v -u "$1" -p "$2" "http://127.0.0.1:$port/index.txt" 2>"$TMP/client.err"
}
sent() { grep '^> Authorization' "$TMP/client.err" | head -n 1; }

start_lighttpd SHA-256
expect_match "lighttpd offers SHA-256" 'algorithm=SHA-256' \
  "$(curl -s -o /dev/null -D - "http://127.0.0.1:$port/index.txt" | tr -d '\r' | grep -i '^WWW-Authenticate')"
expect_eq "example client against lighttpd, SHA-256" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001" "$(client alice secret)"
expect_match "answered with SHA-256" 'algorithm=SHA-256,' "$(sent)"
expect_match "wrong password refused by lighttpd" '401 Unauthorized: credentials refused' "$(client alice wrong)"
expect_eq "a UTF-8 user name, sent as username* (lighttpd offers charset=UTF-8)" "200 OK: Digest nc=00000001" \
  "$(client "$UTF8_USER" secret | tail -n 1)"
expect_match "the user name went as an RFC 5987 ext-value" "username\\*=UTF-8''J%C3%A4s%C3%B8n," "$(sent)"
# lighttpd compares the uri directive with the request target as sent:
# libcurl percent-encodes a path outside ASCII and keeps an empty query.
for rest in "$(printf '\303\274').txt" 'index.txt?'; do
  expect_eq "uri as libcurl sends the target ($rest)" "200 OK: Digest nc=00000001" \
    "$("$ZEL_CLIENT" -u alice -p secret "http://127.0.0.1:$port/$rest" 2>/dev/null | tail -n 1)"
done

start_lighttpd "MD5|SHA-256"
challenges=$(curl -s -o /dev/null -D - "http://127.0.0.1:$port/index.txt" | tr -d '\r' | grep -ci '^WWW-Authenticate: Digest')
expect_eq "lighttpd offers two Digest challenges" 2 "$challenges"
expect_eq "example client takes the stronger" "200 OK: Digest nc=00000001" "$(client alice secret | tail -n 1)"
expect_match "answered with SHA-256, not MD5" 'algorithm=SHA-256,' "$(sent)"

start_lighttpd SHA-512-256 "$TMP/users512.htdigest"
expect_eq "example client against lighttpd, SHA-512-256" "200 OK: Digest nc=00000001" "$(client alice secret | tail -n 1)"
expect_match "answered with SHA-512-256" 'algorithm=SHA-512-256,' "$(sent)"
stop_background LIGHTTPD_PID

finish
