#!/usr/bin/env bash
# The example server decides protection on the path as it resolves it:
# another spelling of a protected path (an empty or dot segment, a
# percent-encoded byte, an absolute-form target) is protected too. curl
# sends each path as written (--path-as-is).
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl "$ZEL_SERVER" "$ZEL_HTDIGEST"
make_users

# Prints the status of one GET of path, sent as it is.
code_of() {
  curl -s --path-as-is -o /dev/null -w '%{http_code}' "$SERVER_URL$1"
}
# Prints the status of one GET with target as the request target.
code_of_target() {
  curl -s -o /dev/null -w '%{http_code}' --request-target "$1" "$SERVER_URL/"
}

start_server paths --htdigest "$TMP/users.htdigest" --protect /private
# Rows: path | status | why.
while IFS='|' read -r path status why; do
  expect_eq "$why ($path)" "$status" "$(code_of "$path")"
done <<'ROWS'
/private|401|the prefix itself
/private/a|401|a path under it
/privately|401|a name that begins with the prefix, protected as before
//private|401|an empty segment
///private/|401|several empty segments
/./private|401|a dot segment
/a/../private|401|a dot-dot segment
/../private|401|a dot-dot segment above the root
/%2e/private|401|a percent-encoded dot (libmicrohttpd decodes every %XX)
/x/%2e%2e/private|401|a percent-encoded dot-dot segment
/x/..%2fprivate|401|a percent-encoded slash
/%70rivate|401|a percent-encoded letter
/private/../public|401|under the prefix as written: stays protected (a symbolic link can take .. elsewhere)
/public/../x|200|a path that resolves outside the prefix, written outside it
/PRIVATE|200|letter case: another resource on Linux
/public|200|a public path
ROWS
while IFS='|' read -r target status why; do
  expect_eq "absolute form: $why ($target)" "$status" "$(code_of_target "$target")"
done <<'ROWS'
http://host/private|401|the path part is protected
HTTP://HOST:80//private/./a|401|scheme and host in capitals, a port, dot and empty segments
http://user@host/private|401|user information in the authority
http://host/public|200|a public path
http://host|200|no path at all is the root
ROWS
# The uri directive is still compared with the request target as sent.
codes=$(curl -s --path-as-is -o /dev/null -w '%{http_code}' --digest -u alice:secret "$SERVER_URL//private/./a")
expect_eq "curl --digest logs in on a path that is not normalised" 200 "$codes"
expect_log "the log shows the path libmicrohttpd handed over" 'GET //private/\./a 200 Digest user=alice'
stop_server

# Protecting everything (the default prefix "/") now covers absolute-form targets too.
start_server root --htdigest "$TMP/users.htdigest"
expect_eq "absolute form under --protect /" 401 "$(code_of_target http://host/anything)"
expect_eq "absolute form without a path under --protect /" 401 "$(code_of_target http://host)"
stop_server
# The port file is written under a name of its own: a link lying where a
# fixed temporary name would be is neither followed nor replaced.
printf 'keep\n' >"$TMP/victim"
ln -s "$TMP/victim" "$TMP/linked.port.tmp"
start_server linked --htdigest "$TMP/users.htdigest"
expect_eq "the port file holds the port" "$SERVER_PORT" "$(cat "$TMP/linked.port")"
expect_eq "a link at PORT-FILE.tmp is not followed" keep "$(cat "$TMP/victim")"
expect_eq "nor replaced" "$TMP/victim" "$(readlink "$TMP/linked.port.tmp")"
stop_server
finish
