#!/usr/bin/env bash
# Peers that take the example server for their HTTP proxy: they send the
# absolute-form target (GET http://host/path?query) and name its path and
# query alone in the uri directive, which is the same resource; so is an
# absolute URI in uri on an origin-form request. An answer made for one
# query is still refused on another.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl wget /usr/bin/python3 "$ZEL_SERVER" "$ZEL_HTDIGEST"
make_users
printf 'secret\n' | "$ZEL_HTDIGEST" -a SHA-256 -f "$TMP/users.htdigest" "$REALM" alice 2>/dev/null

start_server proxy --htdigest "$TMP/users.htdigest"
proxy="http://127.0.0.1:$SERVER_PORT"
target="http://origin.example/private?x=1"

body=$(curl -s --noproxy '' --digest -u alice:secret -x "$proxy" "$target")
expect_eq "curl --digest -x" "Hello, alice: GET http://origin.example/private" "$body"
expect_log "curl answered under the absolute-form target" \
  'GET http://origin.example/private 200 Digest user=alice algorithm=SHA-256'

body=$(wget -q -O - -e use_proxy=yes -e http_proxy="$proxy" -e no_proxy= --user alice --password secret "$target")
expect_eq "wget with the server as its proxy" "Hello, alice: GET http://origin.example/private" "$body"

for peer in requests httpx; do
  code=$(/usr/bin/python3 - "$peer" "$proxy" "$target" <<'EOF'
import sys
peer, proxy, target = sys.argv[1:]
if peer == "requests":
    import requests
    session = requests.Session()
    session.auth = requests.auth.HTTPDigestAuth("alice", "secret")
    session.trust_env = False  # the proxy named here, whatever the environment says
    session.proxies = {"http": proxy}
    print(" ".join(str(session.get(target).status_code) for _ in range(2)))
else:
    import httpx
    with httpx.Client(auth=httpx.DigestAuth("alice", "secret"), proxies=proxy, trust_env=False) as client:
        print(" ".join(str(client.get(target).status_code) for _ in range(2)))
EOF
  )
  expect_eq "python3-$peer with the server as its proxy, two requests" "200 200" "$code"
done

# RFC 7616 section 3.4 calls uri the Effective Request URI: a client that
# takes the words as they stand names the absolute URI on an origin-form
# request. Such answers, and answers to absolute-form targets as a proxy
# client may write them, recomputed here with hashlib. Rows: uri | request
# target | status | why ($port is the server's).
while IFS='|' read -r uri request_target want why; do
  uri=${uri//\$port/$SERVER_PORT}
  code=$(/usr/bin/python3 - "$SERVER_PORT" "$uri" "$request_target" <<'EOF'
import hashlib, http.client, re, sys
port, uri, target = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def h(text):
    return hashlib.sha256(text.encode()).hexdigest()
def get(authorization=None):
    connection = http.client.HTTPConnection("127.0.0.1", port)
    connection.request("GET", target, headers={"Authorization": authorization} if authorization else {})
    response = connection.getresponse()
    response.read()
    return response
nonce = re.search(r'nonce="([^"]*)"', get().getheader("WWW-Authenticate")).group(1)
response = h("%s:%s:00000001:c0ffee:auth:%s" % (h("alice:interop:secret"), nonce, h("GET:" + uri)))
print(get('Digest username="alice", realm="interop", nonce="%s", uri="%s", algorithm=SHA-256, '
          'response="%s", qop=auth, nc=00000001, cnonce="c0ffee"' % (nonce, uri, response)).status)
EOF
  )
  expect_eq "uri $uri on $request_target: $why" "$want" "$code"
done <<'ROWS'
http://127.0.0.1:$port/private?x=1|/private?x=1|200|the absolute URI on an origin-form request
http://127.0.0.1:$port/private?x=1|/private?x=2|400|the absolute URI of another query
/?x=1|http://origin.example?x=1|200|a query and no path in absolute form is the root's
/?x=2|http://origin.example?x=1|400|and another query is another resource
ROWS

# curl's answer for ?x=1, sent again on ?x=2: another resource.
authz=$(curl -s -v -o /dev/null --noproxy '' --digest -u alice:secret -x "$proxy" "$target" 2>&1 |
  tr -d '\r' | sed -n 's/^> Authorization: //p')
code=$(curl -s -o /dev/null -w '%{http_code}' --noproxy '' -H "Authorization: $authz" -x "$proxy" \
  "http://origin.example/private?x=2")
expect_eq "an answer for ?x=1 is refused on ?x=2 in absolute form" 400 "$code"
stop_server

finish
