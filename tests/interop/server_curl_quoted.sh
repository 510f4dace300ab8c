#!/usr/bin/env bash
# The example server against curl with user names that travel as quoted-
# pairs: curl writes a\b as "a\\b" and a"b as "a\"b" inside the quoted
# user name, and the server must find each user as named, and no other.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl /usr/bin/python3 "$ZEL_SERVER"

# user:realm:MD5(user:realm:password) lines, written here because
# zel-htdigest refuses a '"' in a user name (many clients would send it
# unescaped); the server reads them all the same.
add_user() {
  /usr/bin/python3 -c 'import hashlib, sys
u, r, p = sys.argv[1:4]
print("%s:%s:%s" % (u, r, hashlib.md5(("%s:%s:%s" % (u, r, p)).encode()).hexdigest()))' "$1" "$REALM" "$2" \
    >>"$TMP/quoted.htdigest"
}
users=('a\b' 'a"b' 'a,b' 'a\"b')
for user in "${users[@]}"; do add_user "$user" pw; done
start_server quoted --htdigest "$TMP/quoted.htdigest"

# Prints the status of one request with curl's Digest answer.
digest_code() {
  curl -s -o /dev/null -w '%{http_code}' --digest -u "$1" "$SERVER_URL/private"
}

for user in "${users[@]}"; do
  expect_eq "curl --digest logs in as $user" 200 "$(digest_code "$user:pw")"
done
expect_eq "a wrong password for a\\b is refused" 401 "$(digest_code 'a\b:wrong')"
stop_server

# Unescaped wrongly, a\"b would read as a"b or a\b: with a password of
# its own, only that password opens it.
: >"$TMP/quoted.htdigest"
add_user 'a"b' pw
add_user 'a\b' pw
add_user 'a\"b' other
start_server quoted2 --htdigest "$TMP/quoted.htdigest"
expect_eq "a\\\"b is its own user" 401 "$(digest_code 'a\"b:pw')"
expect_eq "a\\\"b with its own password" 200 "$(digest_code 'a\"b:other')"
stop_server
finish
