#!/usr/bin/python3
"""The example server against Debian's python3-requests (and httpx, and the
standard library's urllib.request): a Session with
HTTPDigestAuth answers once and then sends its Authorization values up
front with rising nonce counts; Basic; wrong passwords; the lock-out."""
import os
import re
import subprocess
import sys
import tempfile
import urllib.request

from interop import HTDIGEST, REALM, Server, check, finish

try:
    import httpx
    import requests
    from requests.auth import HTTPBasicAuth, HTTPDigestAuth
except ImportError:
    print("FAIL: python3-requests or python3-httpx is missing (scripts/setup installs them)")
    sys.exit(1)


def main():
    with tempfile.TemporaryDirectory(prefix="zelauth-requests.") as tmp:
        users = os.path.join(tmp, "users.htdigest")
        subprocess.run([HTDIGEST, "-f", users, REALM, "alice"], input=b"secret\n",
                       stderr=subprocess.DEVNULL, check=True)
        basic = os.path.join(tmp, "users.basic")
        with open(basic, "w") as out:
            out.write("alice:secret\nbob:pass\n")

        with Server(tmp, "digest", "--htdigest", users, "--bf-attempts", "2",
                    "--bf-timeout", "60") as server:
            url = server.url + "/private"
            with requests.Session() as session:
                session.auth = HTTPDigestAuth("alice", "secret")
                codes = [session.get(url + "/%d" % i).status_code for i in range(1, 6)]
                check("Session with HTTPDigestAuth: five GETs", codes == [200] * 5, str(codes))
                reply = session.get(url + "/query", params={"x": "1", "y": "a b"})
                check("GET with a query string", reply.status_code == 200, str(reply.status_code))
                reply = session.post(url + "/form", data={"key": "value"})
                check("POST with a body under the same nonce", reply.status_code == 200,
                      str(reply.status_code))
            counts = [m.group(1) for line in server.lines(r"GET /private/\d 200 Digest")
                      for m in [re.search(r"nc=(\d{8})", line)] if m]
            check("nonce counts rise from 1 to 5 under one nonce",
                  counts == ["%08d" % i for i in range(1, 6)], str(counts))
            check("POST carried nc 7", bool(server.lines(r"POST /private/form 200 Digest .*nc=00000007")))
            check("one challenge for the whole session",
                  len(server.lines(r"401 no credentials")) == 1, server.text())
            ports = {re.search(r"port (\d+):", line).group(1)
                     for line in server.lines(r"/private/\d 200")}
            check("all requests on one connection", len(ports) == 1, str(ports))

            # Two counted failures are allowed; the third attempt gets 429.
            wrong = requests.get(url, auth=HTTPDigestAuth("alice", "wrong"))
            check("wrong password: 401", wrong.status_code == 401, str(wrong.status_code))
            check("a fresh challenge comes with the refusal",
                  wrong.headers.get("WWW-Authenticate", "").startswith('Digest realm="interop",nonce="'))
            wrong = requests.get(url, auth=HTTPDigestAuth("mallory", "secret"))
            check("unknown user: 401", wrong.status_code == 401, str(wrong.status_code))
            locked = requests.get(url, auth=HTTPDigestAuth("alice", "secret"))
            check("after two failures the right password gets 429", locked.status_code == 429,
                  str(locked.status_code))
            check("429 carries Retry-After", locked.headers.get("Retry-After", "").isdigit(),
                  str(locked.headers))
            status = requests.get(server.url + "/status").text
            check("status page shows the locked-out client",
                  re.search(r"^127\.0\.0\.1 .* 60 +0$", status, re.M) is not None, status)

        with Server(tmp, "httpx", "--htdigest", users) as server:
            reply = httpx.get(server.url + "/private/q", params={"a": "b c", "d": "\u00e9/"},
                              auth=httpx.DigestAuth("alice", "secret"))
            check("httpx DigestAuth with a query of encoded bytes", reply.status_code == 200,
                  str(reply.status_code))

        # The standard library's own Digest client (urllib.request) answers
        # MD5 with qop auth, taking a new challenge for each request.
        with Server(tmp, "urllib", "--htdigest", users) as server:
            passwords = urllib.request.HTTPPasswordMgrWithDefaultRealm()
            passwords.add_password(None, server.url + "/", "alice", "secret")
            opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(passwords))
            codes = [opener.open(server.url + "/private?i=%d" % i).status for i in range(3)]
            check("urllib.request's HTTPDigestAuthHandler: three GETs", codes == [200] * 3, str(codes))
            check("each under a challenge of its own, nc 1",
                  len(server.lines(r"GET /private 200 Digest user=alice qop=auth nc=00000001")) == 3, server.text())

        with Server(tmp, "auth-int", "--htdigest", users, "--auth-int") as server:
            reply = requests.get(server.url + "/private", auth=HTTPDigestAuth("alice", "secret"))
            check("qop auth,auth-int offered: requests answers with auth", reply.status_code == 200,
                  str(reply.status_code))
            check("logged as qop auth", bool(server.lines(r"200 Digest user=alice qop=auth nc=")))

        with Server(tmp, "sess", "--htdigest", users, "--md5-sess") as server:
            with requests.Session() as session:
                session.auth = HTTPDigestAuth("alice", "secret")
                codes = [session.get(server.url + "/private").status_code for _ in range(3)]
            check("MD5-sess challenge: three GETs", codes == [200] * 3, str(codes))
            check("verified as MD5-sess with nc 3",
                  bool(server.lines(r"200 Digest user=alice algorithm=MD5-sess qop=auth nc=00000003")))

        with Server(tmp, "basic", "--basic", "--no-digest", "--basic-file", basic) as server:
            url = server.url + "/private"
            with requests.Session() as session:
                session.auth = HTTPBasicAuth("alice", "secret")
                codes = [session.get(url).status_code for _ in range(3)]
                check("Session with HTTPBasicAuth: three GETs", codes == [200] * 3, str(codes))
            reply = requests.get(url, auth=HTTPBasicAuth("bob", "pass"))
            check("Basic with padded credentials", reply.status_code == 200, str(reply.status_code))
            reply = requests.get(url, auth=HTTPBasicAuth("bob", "wrong"))
            check("Basic, wrong password: 401", reply.status_code == 401, str(reply.status_code))

    return finish()


if __name__ == "__main__":
    sys.exit(main())
