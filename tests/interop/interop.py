"""Shared by the Python interop tests: checks and their tally, the example
server on a port of its own choice, and a Digest answer computed from the
RFC 2617 formulas, for tests that send what no well-behaved client sends."""
import hashlib
import os
import re
import subprocess
import sys
import time

SERVER = os.environ["ZEL_SERVER"]
HTDIGEST = os.environ["ZEL_HTDIGEST"]
REALM = "interop"
results = {"passed": 0, "failed": 0}


def check(description, condition, detail=""):
    if condition:
        results["passed"] += 1
        print("ok - " + description)
    else:
        results["failed"] += 1
        print("FAIL - %s%s" % (description, ": " + detail if detail else ""))


def finish():
    print("%d passed, %d failed" % (results["passed"], results["failed"]))
    return 0 if results["failed"] == 0 else 1


def make_users(tmp, users):
    """An htdigest file of realm REALM with the given user: password pairs."""
    path = os.path.join(tmp, "users.htdigest")
    for user, password in users.items():
        subprocess.run([HTDIGEST, "-f", path, REALM, user], input=password.encode() + b"\n",
                       stderr=subprocess.DEVNULL, check=True)
    return path


class Server:
    """digest_server on a port of its own choice (--port-file), stopped on exit.
    launcher: words run before the server's, which exec it (unshare, say)."""

    def __init__(self, tmp, name, *args, bind="127.0.0.1", launcher=()):
        self.log_path = os.path.join(tmp, name + ".log")
        self.log = open(self.log_path, "w+")
        port_file = os.path.join(tmp, name + ".port")
        self.process = subprocess.Popen(
            list(launcher) + [SERVER, "--port", "0", "--port-file", port_file, "--realm", REALM, "--bind", bind]
            + list(args), stdout=self.log, stderr=subprocess.STDOUT)
        port = ""
        for _ in range(300):
            if os.path.exists(port_file):
                with open(port_file) as text:
                    port = text.read().strip()
            if port or self.process.poll() is not None:
                break
            time.sleep(0.1)
        if not port:
            self.process.kill()
            self.process.wait()
            print("FAIL: digest_server did not start:\n" + self.text())
            sys.exit(1)
        self.port = int(port)
        self.url = "http://%s:%s" % ("[%s]" % bind if ":" in bind else bind, port)

    def text(self):
        with open(self.log_path) as log:
            return log.read()

    def lines(self, pattern):
        return [line for line in self.text().splitlines() if re.search(pattern, line)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
        status = self.process.wait(timeout=30)
        check("server exits cleanly on SIGTERM", status == 0, "status %s\n%s" % (status, self.text()))
        self.log.close()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def challenge_directives(value):
    """The directives of a Digest WWW-Authenticate value (no quoted commas)."""
    return dict(re.findall(r'(\w+)="?([^",]*)"?', value.split(" ", 1)[1]))


def digest_answer(challenge, user, password, method, uri, nc, cnonce="0a4f113b"):
    """The Authorization value for qop auth, as RFC 2617 section 3.2.2 computes it."""
    d = challenge_directives(challenge)
    ha1 = md5("%s:%s:%s" % (user, d["realm"], password))
    ha2 = md5("%s:%s" % (method, uri))
    count = "%08x" % nc
    response = md5(":".join([ha1, d["nonce"], count, cnonce, "auth", ha2]))
    return ('Digest username="%s", realm="%s", nonce="%s", uri="%s", qop=auth, nc=%s, '
            'cnonce="%s", response="%s", algorithm=MD5' % (user, d["realm"], d["nonce"], uri, count,
                                                            cnonce, response))
