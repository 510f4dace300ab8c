#!/usr/bin/python3
"""What the example client tells its user about a 401 whose challenge it
does not take: a stub server (Python's http.server) answers each path with
fixed WWW-Authenticate fields, and the client's line must say why in
words, never a library result text such as "Malloc failed". A body
larger than the client keeps is cut, and the cut said; a Retry-After
or a challenge holding escape sequences is shown escaped."""
import hashlib
import http.server
import os
import re
import subprocess
import sys
import threading

from interop import check, finish

CLIENT = os.environ["ZEL_CLIENT"]

NO_ALGORITHM = ("challenge not taken: no algorithm this client computes (MD5, SHA-256, SHA-512-256, each also -sess "
                "where a qop is offered)")
# Rows: path, the WWW-Authenticate fields, the end of the line expected
# (after "401 Unauthorized: no credentials sent, "), why.
ROWS = [
    ("none", [], "no Digest or Basic challenge", "a 401 without a challenge"),
    ("other", ['Bearer realm="api"'], "no Digest or Basic challenge", "only another scheme"),
    ("bare", ["Negotiate"], "challenge not taken: no Digest or Basic challenge that parses",
     "a scheme without parameters: the library's result 1, not out of memory"),
    ("empty-digest", ["Digest ,,,"], "challenge not taken: no Digest or Basic challenge that parses",
     "a Digest challenge of commas"),
    ("cut", ['Digest realm="r'], "challenge not taken: a malformed or incomplete challenge", "an unclosed quote"),
    ("sha1", ['Digest realm="r",nonce="n",algorithm=SHA-1,qop="auth"'],
     NO_ALGORITHM,
     "an algorithm it lacks"),
    # The session key hashes the client nonce, which an answer without qop
    # does not carry; the line said -sess was computed.
    ("sess-no-qop", ['Digest realm="r",nonce="n",algorithm=MD5-sess'], NO_ALGORITHM, "MD5-sess without a qop"),
    # Basic only where no Digest is offered (the client's --help): the
    # password went in clear to a server that offers Digest.
    ("sha1-basic", ['Digest realm="r",nonce="n",algorithm=SHA-1,qop="auth"', 'Basic realm="r"'],
     NO_ALGORITHM,
     "Digest it cannot answer and Basic, in two fields"),
    ("int-basic", ['Digest realm="r",nonce="n",qop="auth-int", Basic realm="r"'],
     "challenge not taken: a qop this client answers is not offered (qop auth-int is answered with --auth-int)",
     "Digest offering auth-int alone and Basic, in one field"),
    ("basic-sha1", ['Basic realm="r", Digest realm="a\\", Basic b=\\"",nonce="n",algorithm=SHA-1'],
     NO_ALGORITHM,
     "Basic first, then Digest with an escaped quote and a comma in its realm"),
]
# Stale rows: path, the challenge every request gets, the lines of two
# rounds (--repeat 2), why. A stale nonce is answered again at once (one
# resend a round); a refused password is not.
TAKEN = "401 Unauthorized: %s, Digest challenge taken"
STALE_ROWS = [
    ("stale-upper", 'Digest realm="r",nonce="n",qop="auth",stale=TRUE',
     [TAKEN % "no credentials sent"] + [TAKEN % "stale nonce"] * 3, "stale=TRUE: letter case ignored"),
    ("stale-in-realm", 'Digest realm="a\\", stale=true, b",nonce="n",qop="auth"',
     [TAKEN % "no credentials sent"] + [TAKEN % "credentials refused"] * 2,
     "stale=true inside a realm with an escaped quote: no directive, the password refused"),
    ("stale-in-basic", 'Digest realm="r",nonce="n",qop="auth", Basic realm="r", stale=true',
     [TAKEN % "no credentials sent"] + [TAKEN % "credentials refused"] * 2,
     "stale=true in the Basic challenge beside Digest: not the Digest nonce's"),
]
FIELDS = {path: fields for path, fields, _, _ in ROWS}
FIELDS.update({path: [challenge] for path, challenge, _, _ in STALE_ROWS})
BIG = 3 << 20  # bytes of the body at /big
KEPT = 1 << 20  # what the client keeps of a body


class Stub(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    redirected = False

    def do_GET(self):
        if self.path == "/retry":  # a Retry-After that would drive the user's terminal
            self.send_response(429)
            self.send_header("Retry-After", "5\x1b]0;pwned\x07\x1b[2J")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/title":  # a challenge that would drive the user's terminal
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Bearer realm="\x1b]0;pwned\x07\x1b[2J"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/moved":  # answered, it redirects to another host
            answered = "Authorization" in self.headers
            self.send_response(302 if answered else 401)
            if answered:
                self.send_header("Location", "http://localhost:%d/elsewhere" % self.server.server_address[1])
            else:
                self.send_header("WWW-Authenticate", 'Digest realm="r",nonce="n",qop="auth"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/folded":  # obs-fold, as RFC 7616 prints its examples
            self.folded()
            return
        if self.path == "/elsewhere":
            Stub.redirected = True
        if self.path == "/big":
            self.send_response(200)
            self.send_header("Content-Length", str(BIG))
            self.end_headers()
            for _ in range(BIG >> 16):
                self.wfile.write(b"b" * (1 << 16))
            return
        self.send_response(401)
        for value in FIELDS.get(self.path.lstrip("/"), []):
            self.send_header("WWW-Authenticate", value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def folded(self):
        """A challenge folded over three lines; an answer is verified with
        hashlib, so each of its parts must have been read."""
        answer = self.headers.get("Authorization", "")
        fields = dict(re.findall(r'(\w+)="?([^",]*)"?', answer[len("Digest "):]))
        def h(text):
            return hashlib.sha256(text.encode()).hexdigest()
        good = answer.startswith("Digest ") and fields.get("algorithm") == "SHA-256" and fields.get("response") == h(
            "%s:%s:%s:%s:%s:%s" % (h("alice:folded:secret"), "n0nce", fields.get("nc"), fields.get("cnonce"),
                                   fields.get("qop"), h("GET:/folded")))
        self.send_response(200 if good else 401)
        if not good:  # one field value over three lines
            self.send_header("WWW-Authenticate", 'Digest realm="folded",\r\n nonce="n0nce",\r\n\tqop="auth", algorithm=SHA-256')
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stub)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    try:
        for path, _, expected, why in ROWS:
            run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret", url + path], capture_output=True,
                                 timeout=60)
            out = run.stdout.decode(errors="replace").strip()
            line = "401 Unauthorized: no credentials sent, " + expected
            check("%s: exit 1" % why, run.returncode == 1, str(run.returncode))
            check("%s: the line says why" % why, out == line, "%r, expected %r" % (out, line))
        for path, _, lines, why in STALE_ROWS:
            run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret", "--repeat", "2", url + path],
                                 capture_output=True, timeout=60)
            out = run.stdout.decode(errors="replace").strip().split("\n")
            check("%s: exit 1, the lines" % why, run.returncode == 1 and out == lines,
                  "exit %d, %r, expected %r" % (run.returncode, out, lines))
        # A redirect after the answer is not followed, so the credentials go
        # to no other host; the line named no status ("302 : Digest").
        run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret", url + "moved"], capture_output=True, timeout=60)
        lines = run.stdout.decode(errors="replace").strip().split("\n")
        check("a redirect to another host: not followed, its status named",
              run.returncode == 1 and not Stub.redirected
              and lines == ["401 Unauthorized: no credentials sent, Digest challenge taken", "302 Found: Digest nc=00000001"],
              "exit %d, followed %s, %r" % (run.returncode, Stub.redirected, lines))
        # A header folded over several lines is one value (RFC 7230 section
        # 3.2.4): the client read its first line alone, refused as incomplete.
        run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret", url + "folded"], capture_output=True, timeout=60)
        lines = run.stdout.decode(errors="replace").strip().split("\n")
        check("a challenge folded over three lines: read whole, answered and verified",
              run.returncode == 0 and lines == [TAKEN % "no credentials sent", "200 OK: Digest nc=00000001"],
              "exit %d, %r" % (run.returncode, lines))
        # What a server sends is shown with its control characters escaped:
        # an escape sequence in Retry-After reached the terminal as it was.
        run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret", url + "retry"], capture_output=True,
                             timeout=60)
        check("Retry-After with escape sequences: shown escaped",
              run.stdout == b"429 Too Many Requests, Retry-After 5\\x1b]0;pwned\\x07\\x1b[2J\n", repr(run.stdout))
        # --verbose shows the challenges as escaped: they reached the
        # terminal as they came.
        run = subprocess.run([CLIENT, "-v", "-u", "alice", "-p", "secret", url + "title"], capture_output=True,
                             timeout=60)
        check("a challenge with escape sequences under --verbose: shown escaped",
              b'< WWW-Authenticate: Bearer realm="\\x1b]0;pwned\\x07\\x1b[2J"\n' in run.stderr
              and b"\x1b" not in run.stderr, repr(run.stderr))
        # Any server could make the client hold any amount of memory: it kept
        # every body whole.
        run = subprocess.run([CLIENT, "-u", "alice", "-p", "secret", "--show-body", url + "big"], capture_output=True, timeout=60)
        lines = run.stdout.split(b"\n")
        check("a 3 MiB body: status line, the first MiB, and what was left out",
              run.returncode == 0 and lines[0] == b"200 OK" and lines[1] == b"b" * KEPT
              and lines[2] == b"[%d more bytes not kept]" % (BIG - KEPT),
              "exit %d, %d bytes: %r" % (run.returncode, len(run.stdout), run.stdout[-80:]))
    finally:
        server.shutdown()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
