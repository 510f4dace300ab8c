#!/usr/bin/python3
"""The example client against a stub server written with Python's
http.server and hashlib: challenges of RFC 7616 sent as a curl-like or
lighttpd-like server sends them (several header fields, or several
challenges in one field), and each answer checked with hashlib's own
SHA-256, SHA-512/256 and MD5, hashed and UTF-8 user names and auth-int
bodies included."""
import hashlib
import http.server
import os
import re
import subprocess
import sys
import threading
import urllib.parse

from interop import check, finish

CLIENT = os.environ["ZEL_CLIENT"]
HASHES = {"MD5": "md5", "SHA-256": "sha256", "SHA-512-256": "sha512_256"}
JASON = "J\u00e4s\u00f8n Doe"


def digest(algorithm, text):
    return hashlib.new(HASHES[algorithm.upper().replace("-SESS", "")], text.encode()).hexdigest()


def directives(value):
    """The directives of one Digest credentials value, quoted-pairs undone."""
    found = {}
    for m in re.finditer(r'([\w*]+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', value.split(" ", 1)[1]):
        found[m.group(1)] = re.sub(r"\\(.)", r"\1", m.group(2)) if m.group(2) is not None else m.group(3)
    return found


def user_of(d, realm, algorithm, user):
    """The user name an answer names, or None when it names another."""
    if d.get("userhash") == "true":
        return user if d.get("username") == digest(algorithm, "%s:%s" % (user, realm)) else None
    if "username*" in d:
        charset, _, encoded = d["username*"].split("'", 2)
        return urllib.parse.unquote(encoded, encoding=charset) if charset.upper() == "UTF-8" else None
    # http.server reads header bytes as ISO-8859-1: the UTF-8 bytes back.
    return d.get("username", "").encode("latin-1").decode("utf-8", "replace")


class Stub(http.server.BaseHTTPRequestHandler):
    scenario = None  # challenges, realm, user, password
    answers = []

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        s = Stub.scenario
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        value = self.headers.get("Authorization")
        if value:
            Stub.answers.append(value.encode("latin-1").decode("utf-8", "replace"))
            d = directives(value)
            algorithm = d.get("algorithm", "MD5")
            ha1 = digest(algorithm, "%s:%s:%s" % (s["user"], s["realm"], s["password"]))
            if algorithm.upper().endswith("-SESS"):
                ha1 = digest(algorithm, "%s:%s:%s" % (ha1, d.get("nonce"), d.get("cnonce")))
            a2 = "%s:%s" % (self.command, d.get("uri", ""))
            if d.get("qop") == "auth-int":  # the body's hash joins A2
                a2 += ":" + hashlib.new(HASHES[algorithm.upper().replace("-SESS", "")], body).hexdigest()
            ha2 = digest(algorithm, a2)
            want = digest(algorithm, ":".join([ha1, d.get("nonce", ""), d.get("nc", ""), d.get("cnonce", ""),
                                               d.get("qop", ""), ha2]))
            named = user_of(d, s["realm"], algorithm, s["user"])
            if d.get("response") == want and named == s["user"] and d.get("nonce") == s["nonce"]:
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        self.send_response(401)
        for challenge in s["challenges"]:
            self.send_header("WWW-Authenticate", challenge)
        self.send_header("Content-Length", "0")
        self.end_headers()


def challenge(algorithm, realm="r", nonce="n0", extra=""):
    return 'Digest realm="%s", qop="auth", algorithm=%s, nonce="%s"%s' % (realm, algorithm, nonce, extra)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stub)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/doe.json" % server.server_port
    n391 = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"
    n392 = "5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK"
    rfc392 = challenge("SHA-512-256", "api@example.org", n392, ", charset=UTF-8")
    jason_hash = digest("SHA-512-256", JASON + ":api@example.org")
    # Section 3.9.1's two challenges as the RFC prints them: each field
    # folded over six lines (obs-fold), the opaque and both qops.
    printed = ['Digest\r\n    realm="http-auth@example.org",\r\n    qop="auth, auth-int",\r\n    algorithm=%s,'
               '\r\n    nonce="%s",\r\n    opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"' % (a, n391)
               for a in ("SHA-256", "MD5")]
    rows = [
        # challenges, realm, nonce, user, password, the answer must match, why
        (printed, "http-auth@example.org", n391, "Mufasa", "Circle of Life",
         r'algorithm=SHA-256,.*opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS",qop=auth,',
         "section 3.9.1 as printed, each field folded over six lines: SHA-256"),
        ([challenge("SHA-256", "http-auth@example.org", n391), challenge("MD5", "http-auth@example.org", n391)],
         "http-auth@example.org", n391, "Mufasa", "Circle of Life", r"algorithm=SHA-256,",
         "two header fields, SHA-256 and MD5 (section 3.9.1): SHA-256"),
        (['Newauth realm="apps", type=1, title="Login Page", ' + challenge("SHA-256")],
         "r", "n0", "alice", "secret", r"algorithm=SHA-256,",
         "one field, a challenge of another scheme first"),
        ([challenge("MD5") + ", " + challenge("SHA-512-256") + ", " + challenge("SHA-256")],
         "r", "n0", "alice", "secret", r"algorithm=SHA-512-256,", "one field, three challenges: the strongest"),
        ([challenge("SHA-256"), challenge("SHA-256-sess")], "r", "n0", "alice", "secret",
         r"algorithm=SHA-256-sess,", "the -sess form where offered"),
        ([rfc392 + ", userhash=true"], "api@example.org", n392, JASON, "Secret, or not?",
         r'username="%s".*userhash=true' % jason_hash, "section 3.9.2: the hashed name"),
        ([rfc392], "api@example.org", n392, JASON, "Secret, or not?",
         r"username\*=UTF-8''J%C3%A4s%C3%B8n%20Doe,", "section 3.9.2 without userhash: username*"),
        ([challenge("SHA-256", "api@example.org", n392)], "api@example.org", n392, JASON, "Secret, or not?",
         r'username="%s",' % JASON, "no charset offered: the name's bytes as they are"),
    ]
    for challenges, realm, nonce, user, password, sent, why in rows:
        Stub.scenario = {"challenges": challenges, "realm": realm, "nonce": nonce, "user": user,
                         "password": password}
        Stub.answers = []
        run = subprocess.run([CLIENT, "-u", user, "-p", password, url], capture_output=True, timeout=60)
        status = run.stdout.decode(errors="replace").strip().splitlines()
        answer = Stub.answers[-1] if Stub.answers else ""
        check(why + ": 200", status[-1:] == ["200 OK: Digest nc=00000001"],
              "%s\n%s" % (status, run.stderr.decode(errors="replace")))
        check(why + ": the answer", re.search(sent, answer) is not None, answer)
    # auth-int with a body, -sess forms included: recomputed with the body.
    for algorithm in ("SHA-256", "SHA-512-256-sess", "MD5-sess"):
        Stub.scenario = {"challenges": [challenge(algorithm).replace('qop="auth"', 'qop="auth-int"')],
                         "realm": "r", "nonce": "n0", "user": "alice", "password": "secret"}
        Stub.answers = []
        run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret", "--auth-int", "-d", "a=1&b=\u00e4", url],
                             capture_output=True, timeout=60)
        status = run.stdout.decode(errors="replace").strip().splitlines()
        check("auth-int, %s, a POST body: 200" % algorithm, status[-1:] == ["200 OK: Digest nc=00000001"],
              "%s %s" % (status, Stub.answers))
    # Only qop auth-int offered: without --auth-int nothing is sent, and the
    # line names the option; with it, an auth-int answer.
    Stub.scenario = {"challenges": [challenge("SHA-256").replace('qop="auth"', 'qop="auth-int"')],
                     "realm": "r", "nonce": "n0", "user": "alice", "password": "secret"}
    for option, expected, why in [([], r"a qop this client answers is not offered \(qop auth-int is answered with --auth-int\)$",
                                   "only auth-int offered: the refusal names --auth-int"),
                                  (["--auth-int"], r"", "only auth-int offered, --auth-int: an answer")]:
        Stub.answers = []
        run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret"] + option + [url], capture_output=True,
                             timeout=60)
        out = run.stdout.decode(errors="replace").strip()
        if option:
            check(why, any("qop=auth-int" in a for a in Stub.answers), "%s %s" % (out, Stub.answers))
        else:
            check(why, re.search(expected, out) is not None and not Stub.answers, out)
    server.shutdown()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
