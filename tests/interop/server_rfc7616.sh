#!/usr/bin/env bash
# RFC 7616 between the examples and curl: the server offers what its files
# can answer (SHA-256, SHA-512-256, MD5), one challenge each with one
# nonce; curl --digest picks one of them; the example client answers every
# algorithm, with -sess and auth-int, and hashed user names.
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
require curl wget "$ZEL_SERVER" "$ZEL_CLIENT" "$ZEL_HTDIGEST"

# alice: MD5 and SHA-256 lines in one file, SHA-512-256 in a file of its own.
for algorithm in MD5 SHA-256; do
  printf 'secret\n' | "$ZEL_HTDIGEST" -a "$algorithm" -f "$TMP/users.htdigest" "$REALM" alice 2>/dev/null
done
printf 'secret\n' | "$ZEL_HTDIGEST" -a SHA-512-256 -f "$TMP/users512.htdigest" "$REALM" alice 2>/dev/null
expect_eq "zel-htdigest: the MD5 and the SHA-256 line of one user share the file" \
  "32 64" "$(awk -F: '{print length($3)}' "$TMP/users.htdigest" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "zel-htdigest -a SHA-256: HA1 = SHA-256(user:realm:password)" \
  "$(printf 'alice:%s:secret' "$REALM" | sha256sum | cut -d' ' -f1)" "$(sed -n 2p "$TMP/users.htdigest" | cut -d: -f3)"
sha256_only="$TMP/users256.htdigest"
sed -n 2p "$TMP/users.htdigest" >"$sha256_only"

start_server all --htdigest "$TMP/users.htdigest" --htdigest-512 "$TMP/users512.htdigest"
url="$SERVER_URL/private"
expect_log "the banner names the algorithms offered" 'algorithms SHA-256,SHA-512-256,MD5\)$'
challenges=$(curl -s -o /dev/null -D - "$url" | tr -d '\r' | sed -n 's/^WWW-Authenticate: //p')
expect_match "three challenges, SHA-256 first" \
  '^Digest realm="interop",nonce="([0-9a-f]{32})",algorithm=SHA-256,qop="auth",charset=UTF-8
Digest realm="interop",nonce="[0-9a-f]{32}",algorithm=SHA-512-256,qop="auth",charset=UTF-8
Digest realm="interop",nonce="[0-9a-f]{32}",algorithm=MD5,qop="auth",charset=UTF-8$' "$(printf '%s\n' "$challenges" | head -3 | tr '\n' '#' | sed 's/#$//' | tr '#' '\n')"
expect_eq "one nonce for all three" 1 "$(printf '%s\n' "$challenges" | grep -o 'nonce="[0-9a-f]*"' | sort -u | wc -l)"

code=$(curl -s -o /dev/null -w '%{http_code}' --digest -u alice:secret "$url/curl")
expect_eq "curl --digest against SHA-256, SHA-512-256 and MD5" 200 "$code"
# A SHA-256 answer with an unknown nonce: every new challenge says stale=true.
stale=$(curl -s -o /dev/null -D - -H 'Authorization: Digest username="alice", realm="interop", nonce="00112233445566778899aabbccddeeff", uri="/private/s", algorithm=SHA-256, response="'"$(printf '%064d' 0)"'", qop=auth, nc=00000001, cnonce="c"' "$url/s" |
  tr -d '\r' | sed -n 's/^WWW-Authenticate: //p')
expect_match "a SHA-256 answer to an unknown nonce: three new challenges, each stale=true" \
  '^Digest [^#]*algorithm=SHA-256,[^#]*,stale=true#Digest [^#]*algorithm=SHA-512-256,[^#]*,stale=true#Digest [^#]*algorithm=MD5,[^#]*,stale=true$' \
  "$(printf '%s\n' "$stale" | tr '\n' '#' | sed 's/#$//')"
chosen=$(sed -n 's|.*GET /private/curl 200 Digest user=alice algorithm=\([^ ]*\).*|\1|p' "$SERVER_LOG")
[ -n "$chosen" ] || chosen=MD5
echo "# curl $(curl --version | head -n 1 | cut -d' ' -f2) chose $chosen"
expect_match "curl chose an RFC 7616 algorithm" '^SHA-(256|512-256)$' "$chosen"
code=$(curl -s -o /dev/null -w '%{http_code}' --digest -u alice:wrong "$url/curl")
expect_eq "curl with a wrong password: 401" 401 "$code"
# A client that speaks MD5 only still finds its challenge among the three.
wget -q -O /dev/null --user alice --password secret "$url/wget"
expect_eq "wget against SHA-256, SHA-512-256 and MD5" 0 "$?"
expect_log "wget answered the MD5 challenge" 'GET /private/wget 200 Digest user=alice qop=auth'
echo "# $(wget --version | head -n 1 | cut -d' ' -f1-3) chose MD5"
stop_server

# A user with an MD5 line only, beside one with both: the server offers
# SHA-256 first, which that user cannot answer, and says so at start.
cp "$TMP/users.htdigest" "$TMP/mixed.htdigest"
printf 'pass\n' | "$ZEL_HTDIGEST" -f "$TMP/mixed.htdigest" "$REALM" bob 2>/dev/null
start_server mixed --htdigest "$TMP/mixed.htdigest"
expect_log "a warning names the user without a SHA-256 HA1" \
  'warning: 1 user\(s\) have no SHA-256 HA1 \("bob"\): a client that answers the SHA-256 challenge cannot'
code=$(curl -s -o /dev/null -w '%{http_code}' --digest -u alice:secret "$SERVER_URL/private/curl")
expect_eq "alice, with both lines, logs in with curl" 200 "$code"
stop_server

# curl and the SHA pair alone, and SHA-256-sess first: curl answers the
# first challenge of several header fields.
start_server sha-pair --htdigest "$sha256_only" --htdigest-512 "$TMP/users512.htdigest"
expect_log "offered: SHA-256 and SHA-512-256" 'algorithms SHA-256,SHA-512-256\)$'
code=$(curl -s -o /dev/null -w '%{http_code}' --digest -u alice:secret "$SERVER_URL/private/curl")
expect_eq "curl --digest against SHA-256 and SHA-512-256" 200 "$code"
expect_log "curl answered SHA-256, the first" 'GET /private/curl 200 Digest user=alice algorithm=SHA-256 '
stop_server
start_server sha-sess --htdigest "$sha256_only" --sess
code=$(curl -s -o /dev/null -w '%{http_code}' --digest -u alice:secret "$SERVER_URL/private/curl")
expect_eq "curl --digest against SHA-256-sess and SHA-256" 200 "$code"
expect_log "curl answered SHA-256-sess, the first" 'GET /private/curl 200 Digest user=alice algorithm=SHA-256-sess '
stop_server

# SHA-512-256 alone: the server's verdict must follow the hash curl really
# used. curl 7.88.1 computes the answer to a SHA-512-256 challenge with
# SHA-256 (the name says SHA-512-256), which the server refuses.
start_server sha512 --htdigest-512 "$TMP/users512.htdigest"
code=$(curl -s -v -o /dev/null -w '%{http_code}' --digest -u alice:secret "$SERVER_URL/private/c512" 2>"$TMP/curl.err")
authorization=$(tr -d '\r' <"$TMP/curl.err" | sed -n 's/^> Authorization: //p' | tail -n 1)
used=$(/usr/bin/python3 - "$authorization" "$REALM" <<'PY'
import hashlib, re, sys
d = {m.group(1): m.group(2) if m.group(2) is not None else m.group(3)
     for m in re.finditer(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', sys.argv[1])}
for name, hash_name in (("SHA-512-256", "sha512_256"), ("SHA-256", "sha256")):
    h = lambda text: hashlib.new(hash_name, text.encode()).hexdigest()
    ha1, ha2 = h("alice:%s:secret" % sys.argv[2]), h("GET:" + d.get("uri", ""))
    parts = (ha1, d.get("nonce"), d.get("nc"), d.get("cnonce"), d.get("qop"), ha2)
    if None not in parts and h(":".join(parts)) == d.get("response"):
        print(name)
        break
else:
    print("neither")
PY
)
echo "# curl $(curl --version | head -n 1 | cut -d' ' -f2), offered SHA-512-256 alone, hashed its answer with $used"
case $used in
  SHA-512-256) expect_eq "curl's SHA-512-256 answer is accepted" 200 "$code" ;;
  SHA-256) expect_eq "curl's SHA-512-256 answer hashed with SHA-256 is refused" 401 "$code" ;;
  *) fail "curl's answer follows neither hash: [$authorization]" ;;
esac
stop_server

# The example client against every algorithm, plain and -sess, auth and
# auth-int: each server offers one hash (and its -sess form first).
sed -n 1p "$TMP/users.htdigest" >"$TMP/users_md5.htdigest"
for hash in MD5 SHA-256 SHA-512-256; do
  case $hash in
    MD5) files=(--htdigest "$TMP/users_md5.htdigest") ;;
    SHA-256) files=(--htdigest "$sha256_only") ;;
    SHA-512-256) files=(--htdigest-512 "$TMP/users512.htdigest") ;;
  esac
  for sess in "" --sess; do
    for qop in "" --auth-int; do
      start_server "client-$hash$sess$qop" "${files[@]}" $sess $qop
      want=$hash${sess:+-sess}
      want_qop=auth
      [ -n "$qop" ] && want_qop=auth-int
      out=$("$ZEL_CLIENT" -v --auth-int -u alice -p secret -d 'a=1' "$SERVER_URL/private/x" 2>"$TMP/client.err")
      expect_match "example client, $want${qop:+, auth-int}: 200" '^200 OK: Digest nc=00000001$' "$(echo "$out" | tail -n 1)"
      expect_match "example client, $want${qop:+, auth-int}: answered with $want" \
        "^> Authorization: Digest .*algorithm=$want,.*qop=$want_qop," "$(grep '^> Authorization' "$TMP/client.err")"
      stop_server
    done
  done
done

# Hashed user names: the server offers userhash=true, the client sends
# H(user:realm) and the server finds alice by it.
start_server userhash --htdigest "$sha256_only" --userhash
out=$("$ZEL_CLIENT" -v -u alice -p secret "$SERVER_URL/private/h" 2>"$TMP/client.err")
expect_match "example client with userhash: 200" '^200 OK: Digest nc=00000001$' "$(echo "$out" | tail -n 1)"
userhash=$(printf 'alice:%s' "$REALM" | sha256sum | cut -d' ' -f1)
expect_match "the user name went hashed" "username=\"$userhash\".*userhash=true" "$(grep '^> Authorization' "$TMP/client.err")"
expect_log "the server logs the user it found" 'GET /private/h 200 Digest user=alice algorithm=SHA-256'
code=$(curl -s -v -o /dev/null -w '%{http_code}' --digest -u alice:secret "$SERVER_URL/private/curl" 2>"$TMP/curl.err")
expect_eq "curl --digest with userhash=true offered" 200 "$code"
expect_match "curl sent the hashed name with userhash=true" "username=\"$userhash\".*userhash=true" \
  "$(tr -d '\r' <"$TMP/curl.err" | sed -n 's/^> Authorization: //p' | tail -n 1)"
expect_log "the server found alice by curl's hashed name" 'GET /private/curl 200 Digest user=alice algorithm=SHA-256 '
# The hashed name in capital hex digits (hex is hex, as in a response).
code=$(/usr/bin/python3 - "$SERVER_URL/private/upper" "$REALM" <<'PY'
import hashlib, re, sys, urllib.error, urllib.request
url, realm = sys.argv[1], sys.argv[2]
h = lambda text: hashlib.sha256(text.encode()).hexdigest()
try:
    urllib.request.urlopen(url)
except urllib.error.HTTPError as e:
    nonce = re.search(r'nonce="([^"]*)"', e.headers.get_all("WWW-Authenticate")[0]).group(1)
uri = "/private/upper"
response = h(":".join((h("alice:%s:secret" % realm), nonce, "00000001", "c0", "auth", h("GET:" + uri))))
value = ('Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s", algorithm=SHA-256, '
         'userhash=true, cnonce="c0", qop=auth, nc=00000001') % (h("alice:" + realm).upper(), realm, nonce, uri, response)
try:
    print(urllib.request.urlopen(urllib.request.Request(url, headers={"Authorization": value})).status)
except urllib.error.HTTPError as e:
    print(e.code)
PY
)
expect_eq "a hashed name in capital hex digits finds alice" 200 "$code"
stop_server

finish
