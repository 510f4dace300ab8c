#!/usr/bin/env bash
# The example server against curl with user names that travel as quoted-
# pairs: curl writes a\b as "a\\b" and a"b as "a\"b" inside the quoted
# user name, and the server must find each user as named, and no other.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl "$ZEL_SERVER" "$ZEL_HTDIGEST"

users=('a\b' 'a"b' 'a,b' 'a\"b')
for user in "${users[@]}"; do
  printf 'pw\n' | "$ZEL_HTDIGEST" -f "$TMP/quoted.htdigest" "$REALM" "$user" 2>/dev/null
done
start_server quoted --htdigest "$TMP/quoted.htdigest"

# Prints the status of one request with curl's Digest answer.
digest_code() {
  curl -s -o /dev/null -w '%{http_code}' --digest -u "$1" "$SERVER_URL/private"
}

for user in "${users[@]}"; do
  expect_eq "curl --digest logs in as $user" 200 "$(digest_code "$user:pw")"
done
expect_eq "a wrong password for a\\b is refused" 401 "$(digest_code 'a\b:wrong')"
# Unescaped wrongly, a\"b would read as a"b: the other user's password
# must not open it.
printf 'other\n' | "$ZEL_HTDIGEST" -f "$TMP/quoted.htdigest" "$REALM" 'a\"b' 2>/dev/null
stop_server
start_server quoted2 --htdigest "$TMP/quoted.htdigest"
expect_eq "a\\\"b is its own user" 401 "$(digest_code 'a\"b:pw')"
expect_eq "a\\\"b with its own password" 200 "$(digest_code 'a\"b:other')"
stop_server
finish
