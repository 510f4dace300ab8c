#!/usr/bin/env bash
# The example client against Debian's Apache httpd: mod_auth_digest with an
# htdigest file written by zel-htdigest, and mod_auth_basic with an
# htpasswd file. Apache runs on a free loopback port with a configuration
# of its own in a temporary directory, and is stopped on exit.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
APACHE=$(command -v apache2 || echo /usr/sbin/apache2)
MODULES=/usr/lib/apache2/modules
require "$APACHE" htpasswd "$ZEL_CLIENT" "$ZEL_HTDIGEST"

mkdir -p "$TMP/htdocs/digest" "$TMP/htdocs/once" "$TMP/htdocs/basic" "$TMP/logs"
echo "digest area" >"$TMP/htdocs/digest/index.txt"
echo "once area" >"$TMP/htdocs/once/index.txt"
echo "basic area" >"$TMP/htdocs/basic/index.txt"
printf 'secret\n' | "$ZEL_HTDIGEST" -f "$TMP/users.htdigest" "$REALM" alice 2>/dev/null
htpasswd -b -c "$TMP/users.htpasswd" alice secret 2>/dev/null
chmod -R a+rX "$TMP"

write_conf() {
  cat >"$TMP/httpd.conf" <<EOF
ServerRoot "$TMP"
ServerName 127.0.0.1
Listen 127.0.0.1:$1
DefaultRuntimeDir "$TMP/logs"
PidFile "$TMP/logs/httpd.pid"
ErrorLog "$TMP/logs/error.log"
LogLevel warn auth_digest:info
LoadModule mpm_event_module $MODULES/mod_mpm_event.so
<IfModule !unixd_module>
  LoadModule unixd_module $MODULES/mod_unixd.so
</IfModule>
LoadModule authn_core_module $MODULES/mod_authn_core.so
LoadModule authn_file_module $MODULES/mod_authn_file.so
LoadModule authz_core_module $MODULES/mod_authz_core.so
LoadModule authz_user_module $MODULES/mod_authz_user.so
LoadModule auth_digest_module $MODULES/mod_auth_digest.so
LoadModule auth_basic_module $MODULES/mod_auth_basic.so
<IfModule !log_config_module>
  LoadModule log_config_module $MODULES/mod_log_config.so
</IfModule>
AuthDigestShmemSize 100000
User nobody
Group nogroup
StartServers 1
ServerLimit 1
ThreadsPerChild 4
MaxRequestWorkers 4
KeepAlive On
LogFormat "%a %{remote}p %r %>s" short
CustomLog "$TMP/logs/access.log" short
DocumentRoot "$TMP/htdocs"
<Directory "$TMP/htdocs">
  Require all granted
</Directory>
<Location "/digest/">
  AuthType Digest
  AuthName "$REALM"
  AuthDigestProvider file
  AuthUserFile "$TMP/users.htdigest"
  AuthDigestDomain /digest/
  Require valid-user
</Location>
# One-time nonces, with the nonce counts checked (both need the shared
# memory of AuthDigestShmemSize).
<Location "/once/">
  AuthType Digest
  AuthName "$REALM"
  AuthDigestProvider file
  AuthUserFile "$TMP/users.htdigest"
  AuthDigestNcCheck On
  AuthDigestNonceLifetime 0
  Require valid-user
</Location>
<Location "/basic/">
  AuthType Basic
  AuthName "$REALM"
  AuthBasicProvider file
  AuthUserFile "$TMP/users.htpasswd"
  Require valid-user
</Location>
EOF
}

# Apache in the foreground, in the background of this script; a port taken
# in the meantime by someone else means another try with another port.
APACHE_PID=
for _attempt in 1 2 3 4 5; do
  port=$(free_port)
  write_conf "$port"
  : >"$TMP/logs/error.log"
  "$APACHE" -f "$TMP/httpd.conf" -DFOREGROUND &
  APACHE_PID=$!
  SERVER_PIDS+=("$APACHE_PID")
  for _ in $(seq 1 300); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    kill -0 "$APACHE_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APACHE_PID" 2>/dev/null && break
  wait "$APACHE_PID" 2>/dev/null
  APACHE_PID=
done
if [ -z "$APACHE_PID" ]; then
  echo "FAIL: apache2 did not start (see the messages above and below)"
  sed 's/^/    /' "$TMP/logs/error.log"
  exit 1
fi
base="http://127.0.0.1:$port"

challenge=$(curl -s -o /dev/null -D - "$base/digest/index.txt" | tr -d '\r' | sed -n 's/^WWW-Authenticate: //p')
echo "# Apache's challenge: $challenge"
logged=$(wc -l <"$TMP/logs/access.log")
out=$("$ZEL_CLIENT" -u alice -p secret --repeat 3 "$base/digest/index.txt")
status=$?
expect_eq "Digest, three requests under one nonce" "0" "$status"
expect_eq "Digest: a challenge, then nc 1, 2, 3" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001
200 OK: Digest nc=00000002
200 OK: Digest nc=00000003" "$out"
ports=$(tail -n +"$((logged + 1))" "$TMP/logs/access.log" | grep -E 'GET /digest/index.txt' | cut -d' ' -f2 | sort -u | wc -l)
expect_eq "all four requests on one connection" 1 "$ports"

out=$("$ZEL_CLIENT" -u alice -p secret -d 'a=1' "$base/digest/index.txt?x=y")
expect_match "Digest POST with a body and a query" '^200 OK: Digest nc=00000001$' "$out"

out=$(printf 'secret\n' | "$ZEL_CLIENT" -u alice "$base/digest/index.txt" --show-body)
expect_match "password from standard input, body shown" 'digest area' "$out"

out=$("$ZEL_CLIENT" -u alice -p wrong --repeat 2 "$base/digest/index.txt")
status=$?
expect_eq "Digest, wrong password: exit 1" 1 "$status"
expect_eq "Digest, wrong password refused by Apache, new challenge taken each time" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
401 Unauthorized: credentials refused, Digest challenge taken
401 Unauthorized: credentials refused, Digest challenge taken" "$out"

# Each nonce is good for one answer: the next is answered stale=true and
# sent again under the new nonce, its count running on (Apache checks that
# it rises). Apache before 2.4.72 wants 1 as the first count under each
# one-time nonce, and the client's count runs on across nonces, so there
# this row does not apply.
apache_version=$("$APACHE" -v | sed -n 's|^Server version: Apache/\([0-9.]*\).*|\1|p')
if [ "$(printf '%s\n' 2.4.72 "$apache_version" | sort -V | head -n 1)" != 2.4.72 ]; then
  echo "# Apache $apache_version: one-time nonces with AuthDigestNcCheck On not checked (2.4.72 or later needed)"
else
  out=$("$ZEL_CLIENT" -u alice -p secret --repeat 3 "$base/once/index.txt")
  expect_eq "one-time nonces with AuthDigestNcCheck On: each request after the first retried once" \
  "401 Unauthorized: no credentials sent, Digest challenge taken
200 OK: Digest nc=00000001
401 Unauthorized: stale nonce, Digest challenge taken
200 OK: Digest nc=00000003
401 Unauthorized: stale nonce, Digest challenge taken
200 OK: Digest nc=00000005" "$out"
fi

out=$("$ZEL_CLIENT" -u alice -p secret --repeat 2 "$base/basic/index.txt")
expect_eq "Basic against mod_auth_basic" \
  "401 Unauthorized: no credentials sent, Basic challenge taken
200 OK: Basic
200 OK: Basic" "$out"

out=$("$ZEL_CLIENT" -u alice -p wrong "$base/basic/index.txt")
expect_eq "Basic, wrong password refused" \
  "401 Unauthorized: no credentials sent, Basic challenge taken
401 Unauthorized: credentials refused, Basic challenge taken" "$out"

[ "$failures" -eq 0 ] || sed 's/^/    apache: /' "$TMP/logs/error.log"

kill -TERM "$APACHE_PID"
wait "$APACHE_PID" 2>/dev/null
SERVER_PIDS=()
finish
