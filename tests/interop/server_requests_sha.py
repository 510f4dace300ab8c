#!/usr/bin/python3
"""The example server against Debian's python3-requests and httpx with
RFC 7616: SHA-256 alone, then SHA-256, SHA-512-256 and MD5 at once, then
SHA-256 and SHA-512-256 (what each client answers is recorded). Rising
nonce counts under one nonce."""
import os
import re
import subprocess
import sys
import tempfile

from interop import HTDIGEST, REALM, Server, check, finish

try:
    import httpx
    import requests
    from requests.auth import HTTPDigestAuth
except ImportError:
    print("FAIL: python3-requests or python3-httpx is missing (scripts/setup installs them)")
    sys.exit(1)


def htdigest(path, algorithm):
    subprocess.run([HTDIGEST, "-a", algorithm, "-f", path, REALM, "alice"], input=b"secret\n",
                   stderr=subprocess.DEVNULL, check=True)


def algorithm_of(line):
    m = re.search(r"algorithm=(\S+)", line)
    return m.group(1) if m else "MD5"


def main():
    print("# requests %s, httpx %s" % (requests.__version__, httpx.__version__))
    with tempfile.TemporaryDirectory(prefix="zelauth-requests-sha.") as tmp:
        sha256 = os.path.join(tmp, "sha256.htdigest")
        htdigest(sha256, "SHA-256")
        both = os.path.join(tmp, "both.htdigest")
        htdigest(both, "MD5")
        htdigest(both, "SHA-256")
        long512 = os.path.join(tmp, "sha512-256.htdigest")
        htdigest(long512, "SHA-512-256")

        with Server(tmp, "sha256", "--htdigest", sha256) as server:
            url = server.url + "/private"
            challenge = requests.get(url).headers.get("WWW-Authenticate", "")
            check("one SHA-256 challenge", re.match(r'Digest .*algorithm=SHA-256,', challenge) is not None,
                  challenge)
            with requests.Session() as session:
                session.auth = HTTPDigestAuth("alice", "secret")
                codes = [session.get(url + "/%d" % i).status_code for i in range(1, 4)]
            check("requests HTTPDigestAuth with SHA-256: three GETs", codes == [200] * 3, str(codes))
            lines = server.lines(r"GET /private/\d 200 Digest")
            check("answered with SHA-256", lines and all(algorithm_of(l) == "SHA-256" for l in lines),
                  server.text())
            counts = [re.search(r"nc=(\d{8})", l).group(1) for l in lines]
            check("nonce counts rise under one nonce", counts == ["%08d" % i for i in range(1, 4)], str(counts))
            reply = requests.get(url + "/wrong", auth=HTTPDigestAuth("alice", "guess"))
            check("a wrong password is refused", reply.status_code == 401, str(reply.status_code))
            reply = httpx.get(url + "/httpx", auth=httpx.DigestAuth("alice", "secret"))
            check("httpx DigestAuth with SHA-256", reply.status_code == 200, str(reply.status_code))
            lines = server.lines(r"GET /private/httpx 200 Digest")
            check("httpx answered with SHA-256", lines and algorithm_of(lines[0]) == "SHA-256", server.text())

        with Server(tmp, "three", "--htdigest", both, "--htdigest-512", long512) as server:
            url = server.url + "/private"
            reply = requests.get(url + "/requests", auth=HTTPDigestAuth("alice", "secret"))
            check("requests against SHA-256, SHA-512-256 and MD5", reply.status_code == 200,
                  str(reply.status_code))
            reply = httpx.get(url + "/httpx", auth=httpx.DigestAuth("alice", "secret"))
            check("httpx against SHA-256, SHA-512-256 and MD5", reply.status_code == 200, str(reply.status_code))
            for client in ("requests", "httpx"):
                lines = server.lines(r"GET /private/%s 200" % client)
                print("# %s chose %s" % (client, algorithm_of(lines[0]) if lines else "nothing"))

        # SHA-256 and SHA-512-256 alone. httpx takes the first challenge;
        # requests takes the last one's directives, and 2.28.1 cannot
        # compute SHA-512-256 (it fails inside requests): recorded, not
        # checked, as it is the peer's limit.
        with Server(tmp, "pair", "--htdigest", sha256, "--htdigest-512", long512) as server:
            url = server.url + "/private"
            reply = httpx.get(url + "/httpx", auth=httpx.DigestAuth("alice", "secret"))
            check("httpx against SHA-256 and SHA-512-256", reply.status_code == 200, str(reply.status_code))
            lines = server.lines(r"GET /private/httpx 200")
            check("httpx answered SHA-256, the first", lines and algorithm_of(lines[0]) == "SHA-256",
                  server.text())
            try:
                outcome = str(requests.get(url + "/requests", auth=HTTPDigestAuth("alice", "secret")).status_code)
            except Exception as error:  # the peer's own failure
                outcome = "no answer (%s: %s)" % (type(error).__name__, error)
            print("# requests offered SHA-256 and SHA-512-256: %s" % outcome)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
