#!/usr/bin/env bash
# A nonce is good only from the address it was issued to, and no address
# can be found offline that shares another's client id. Runs in a network
# namespace of its own whose loopback carries fd00::1 and
# fd00::1:d2cc:6c12, two addresses that an unkeyed 32-bit FNV-1a of the
# address maps to one id (found by running FNV backwards over the last
# byte). Peer: curl, with the source address chosen by --interface.
if [ -z "${ZEL_IN_NETNS:-}" ]; then
  for how in -n -rn; do  # as root; else in a user namespace of our own
    if unshare "$how" true 2>/dev/null; then
      ZEL_IN_NETNS=1 exec unshare "$how" bash "$0" "$@"
    fi
  done
  echo "FAIL: cannot make a network namespace (unshare -n needs root or user namespaces)"
  exit 1
fi
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl ip md5sum "$ZEL_SERVER" "$ZEL_HTDIGEST"
make_users

ip link set lo up
ip -6 addr add fd00::1/128 dev lo nodad
ip -6 addr add fd00::1:d2cc:6c12/128 dev lo nodad
ip -6 addr add fd00:0:0:1::5/128 dev lo nodad  # another /64
# IPv4 clients 192.0.2.1 and 198.51.100.7 as a translator (NAT64, SIIT)
# hands them over, under the well-known prefix 64:ff9b::/96 of RFC 6052.
ip -6 addr add 64:ff9b::c000:201/128 dev lo nodad
ip -6 addr add 64:ff9b::c633:6407/128 dev lo nodad

md5() { printf '%s' "$1" | md5sum | cut -c1-32; }

# answer FROM NONCE NC: curl from source address FROM with a Digest answer
# for alice, computed here from the RFC 2617 formulas; prints the status.
answer() {
  local ha1 ha2 response
  ha1=$(md5 "alice:$REALM:secret")
  ha2=$(md5 "GET:/private")
  response=$(md5 "$ha1:$2:$3:c0ffee:auth:$ha2")
  curl -s -o /dev/null -w '%{http_code}' --interface "$1" -H "Authorization: Digest \
username=\"alice\", realm=\"$REALM\", nonce=\"$2\", uri=\"/private\", qop=auth, nc=$3, \
cnonce=\"c0ffee\", response=\"$response\"" "$url"
}
# nonce FROM: the nonce of a challenge sent to FROM.
nonce() {
  curl -s -o /dev/null -D - --interface "$1" "$url" | tr -d '\r' |
    sed -n 's/^WWW-Authenticate: Digest .*nonce="\([0-9a-f]*\)".*/\1/p'
}

start_server client-id --bind fd00::1 --htdigest "$TMP/users.htdigest"
url="http://[fd00::1]:$SERVER_PORT/private"

n=$(nonce fd00::1)
expect_match "a challenge for fd00::1" '^[0-9a-f]{32}$' "$n"
expect_eq "the answer from another address is refused" 401 "$(answer fd00::1:d2cc:6c12 "$n" 00000001)"
expect_eq "the same answer from fd00::1 gets in" 200 "$(answer fd00::1 "$n" 00000002)"
n=$(nonce fd00::1:d2cc:6c12)
expect_eq "and the other way round" 401 "$(answer fd00::1 "$n" 00000001)"
expect_log "refused as an unknown nonce, not a failed login" 'fd00::1 port [0-9]+: GET /private 401 stale: unknown or expired nonce'
stop_server

# The guard keys IPv6 peers by their /64: a new address in the prefix of
# one that was locked out gets no fresh guesses; another prefix does.
start_server guard-prefix --bind fd00::1 --htdigest "$TMP/users.htdigest" --bf-attempts 2
url="http://[fd00::1]:$SERVER_PORT/private"
wrong() { curl -s -o /dev/null -w '%{http_code}' --interface "$1" --digest -u alice:wrong "$url"; }
right() { curl -s -o /dev/null -w '%{http_code}' --interface "$1" --digest -u alice:secret "$url"; }
expect_eq "two guesses from fd00::1:d2cc:6c12" "401 401" "$(wrong fd00::1:d2cc:6c12) $(wrong fd00::1:d2cc:6c12)"
expect_eq "fd00::1, in the same /64, is locked out with it" 429 "$(right fd00::1)"
expect_eq "fd00:0:0:1::5, in another /64, gets in" 200 "$(right fd00:0:0:1::5)"
# Translated IPv4 clients are keyed by their IPv4 address: as a /64 they
# would all be one, and one guesser would lock out every IPv4 client.
expect_eq "two guesses from 192.0.2.1 through a translator" "401 401" \
  "$(wrong 64:ff9b::c000:201) $(wrong 64:ff9b::c000:201)"
expect_eq "it is locked out" 429 "$(right 64:ff9b::c000:201)"
expect_eq "198.51.100.7 through the same translator gets in" 200 "$(right 64:ff9b::c633:6407)"
expect_log "the log names the IPv4 client" '^198\.51\.100\.7 port [0-9]+: GET /private 200 '
stop_server

# The connections per address are bounded per /64 too: addresses of one
# prefix share the limit, and a closed connection gives its place back.
start_server prefix-limit --bind fd00::1 --htdigest "$TMP/users.htdigest" --max-per-address 2
held=$(/usr/bin/python3 - "$SERVER_PORT" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
def connect(source):
    sock = socket.create_connection(("fd00::1", port), timeout=5, source_address=(source, 0))
    sock.settimeout(3)
    return sock
def closed_at_once(sock):
    try:
        return sock.recv(1) == b""
    except OSError:
        return False
def served(source):
    sock = connect(source)
    sock.sendall(b"GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    reply = sock.recv(12)
    sock.close()
    return reply.startswith(b"HTTP/1.1 ")
held = [connect("fd00::1:d2cc:6c12"), connect("fd00::1:d2cc:6c12")]
third = connect("fd00::1")
out = ["third of the /64 closed" if closed_at_once(third) else "third of the /64 kept"]
out.append("another /64 served" if served("fd00:0:0:1::5") else "another /64 not served")
for sock in held:
    sock.close()
time.sleep(0.5)
out.append("served after the two closed" if served("fd00::1") else "not served after the two closed")
print("; ".join(out))
PY
)
expect_eq "two connections from one address of a /64 hold its places" \
  "third of the /64 closed; another /64 served; served after the two closed" "$held"
stop_server

finish
