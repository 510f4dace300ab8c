#!/usr/bin/python3
"""The example server against a real browser: Debian's headless Chromium,
driven over its DevTools protocol (devtools.py). Each row logs in from a
fresh browser context, answering the browser's login prompt as a user
would, and records what the browser chose. Then a page fetches many
protected resources at once on parallel connections: their nonce counts
arrive out of order, and the stale=true answers must let the browser retry
without asking the user again. A missing browser fails the test."""
import os
import re
import subprocess
import sys
import tempfile
import urllib.request

from devtools import Browser, Page, find_chromium
from interop import HTDIGEST, Server, REALM, check, finish

PASSWORD = "secret"


def htdigest(path, algorithm, user="alice"):
    subprocess.run([HTDIGEST, "-a", algorithm, "-f", path, REALM, user], input=PASSWORD.encode() + b"\n",
                   stderr=subprocess.DEVNULL, check=True)
    return path


def algorithm_of(line):
    m = re.search(r" algorithm=(\S+)", line)
    return m.group(1) if m else "MD5"


def guard_table(server):
    """The brute-force table's rows for 127.0.0.1 from the status page:
    attempts left per row."""
    with urllib.request.urlopen(server.url + "/status") as reply:
        text = reply.read().decode()
    return [int(row.split()[-1]) for row in text.splitlines() if row.startswith("127.0.0.1 ")]


def one_prompt(user, password):
    """A user who types these credentials at the first prompt and cancels any later one."""
    asked = []

    def answer(scheme, realm):
        asked.append(scheme)
        return (user, password) if len(asked) == 1 else None
    return answer


def logins(browser, files):
    # (what, reason, server options, user, password, status expected, log line expected)
    rows = [
        ("MD5 alone", "the browser's oldest Digest road",
         ["--htdigest", files["md5"]], "alice", PASSWORD, 200, r" 200 Digest user=alice qop=auth nc="),
        ("SHA-256, SHA-512-256 and MD5 offered", "Chromium answers SHA-256 since 117",
         ["--htdigest", files["md5+sha256"], "--htdigest-512", files["sha512-256"]], "alice", PASSWORD,
         200, r" 200 Digest user=alice algorithm=SHA-256 qop=auth"),
        ("SHA-512-256 and MD5 offered", "a browser without SHA-512-256 falls back on what it has",
         ["--htdigest", files["md5"], "--htdigest-512", files["sha512-256"]], "alice", PASSWORD,
         200, r" 200 Digest user=alice"),
        ("every -sess form first", "-sess challenges come first; whichever the browser takes verifies",
         ["--htdigest", files["md5+sha256"], "--htdigest-512", files["sha512-256"], "--sess"],
         "alice", PASSWORD, 200, r" 200 Digest user=alice"),
        ("userhash=true offered", "a browser may hash the user name or send it plainly; both resolve",
         ["--htdigest", files["md5+sha256"], "--userhash"], "alice", PASSWORD, 200, r" 200 Digest user=alice"),
        ("a UTF-8 user name, charset=UTF-8 offered", "the HA1 is over the name's UTF-8 bytes",
         ["--htdigest", files["md5+sha256"]], "j\u00fcrgen", PASSWORD, 200, r" 200 Digest user=j\u00fcrgen"),
        ("a wrong password", "refused, counted by the guard, and the user is asked again",
         ["--htdigest", files["md5+sha256"]], "alice", "guess", 401, r" 401 Digest user=alice .*failed: wrong password"),
        ("Basic offered alone", "the browser's Basic road",
         ["--no-digest", "--basic", "--basic-file", files["basic"]], "bob", "pass", 200, r" 200 Basic user=bob$"),
    ]
    tmp = files["dir"]
    for number, (what, reason, options, user, password, status, logged) in enumerate(rows):
        with Server(tmp, "login%d" % number, *options) as server:
            page = Page(browser, one_prompt(user, password))
            text = page.goto(server.url + "/private/page")
            got = "200" if text.startswith("Hello, ") else (text.split() or [""])[0]
            check("%s (%s): %s" % (what, reason, status), got == str(status), "page: %r\n%s" % (text, server.text()))
            lines = server.lines(r"GET /private/page (200|401) (Digest|Basic)")
            check("%s: the server logged it" % what, any(re.search(logged, l) for l in lines), server.text())
            wanted_prompts = 1 if status == 200 else 2
            check("%s: the user was asked %d time(s)" % (what, wanted_prompts), len(page.prompts) == wanted_prompts,
                  str(page.prompts))
            if status == 200:
                # Sent from the browser's cache: the Authorization value as the browser writes it.
                again = page.evaluate("fetch('/private/again').then(r => r.status)")
                check("%s: a later request is let in from the browser's cache" % what, again == 200, str(again))
                sent = page.authorization[-1] if page.authorization else "nothing"
                try:  # DevTools gives header bytes as Latin-1: a UTF-8 name reads as such
                    sent = sent.encode("latin-1").decode("utf-8")
                except UnicodeError:
                    pass
                print("# %s: the browser chose %s and sent: %s" % (
                    what, algorithm_of(lines[-1]) if "Digest" in sent else "Basic", sent))
            else:
                check("%s: the guard counted the failure" % what, guard_table(server) == [2],
                      str(guard_table(server)))
            page.close()


# Many resources at once: GETs beside POSTs whose bodies take longer to
# arrive, so that answers counted later overtake earlier ones.
PARALLEL = """
Promise.all([...Array(30).keys()].map(i => fetch('/private/r%d-' + i,
    i %% 5 ? {} : {method: 'POST', body: 'x'.repeat(900000)}).then(r => r.status)))
"""


def parallel(browser, files):
    tmp = files["dir"]
    with Server(tmp, "parallel", "--htdigest", files["md5+sha256"]) as server:
        page = Page(browser, one_prompt("alice", PASSWORD))
        text = page.goto(server.url + "/private/page")
        check("parallel: the first login", text.startswith("Hello, alice"), text)
        # The browser's order of sending and the server's order of reading
        # differ only by chance: rounds until one shows it, each of which
        # must pass.
        stale = 0
        for round_number in range(1, 9):
            statuses = page.evaluate(PARALLEL % round_number)
            check("parallel round %d: 30 resources at once all get 200" % round_number,
                  statuses == [200] * 30, str(statuses))
            stale = len(server.lines(r" 401 stale: "))
            if stale:
                break
        print("# parallel: %d round(s), %d stale answer(s), %d prompt(s)" % (round_number, stale, len(page.prompts)))
        check("parallel: out-of-order nonce counts got stale=true answers", stale > 0, server.text())
        check("parallel: the user was asked once, at the first login", len(page.prompts) == 1, str(page.prompts))
        check("parallel: no login failed", not server.lines(r" failed: "), server.text())
        check("parallel: the guard counted no failure", all(left == 3 for left in guard_table(server)),
              str(guard_table(server)))
        page.close()


def main():
    executable = find_chromium()
    if not executable:
        print("FAIL: chromium is missing (scripts/setup installs it; or set CHROMIUM)")
        return 1
    version = subprocess.run([executable, "--version"], capture_output=True, text=True).stdout.strip()
    print("# %s" % version)
    with tempfile.TemporaryDirectory(prefix="zelauth-browser.") as tmp:
        files = {"dir": tmp,
                 "md5": htdigest(os.path.join(tmp, "md5.htdigest"), "MD5"),
                 "sha512-256": htdigest(os.path.join(tmp, "sha512-256.htdigest"), "SHA-512-256")}
        both = os.path.join(tmp, "md5+sha256.htdigest")
        for user in ("alice", "j\u00fcrgen"):
            htdigest(both, "MD5", user)
            htdigest(both, "SHA-256", user)
        files["md5+sha256"] = both
        files["basic"] = os.path.join(tmp, "users.basic")
        with open(files["basic"], "w") as basic:
            basic.write("bob:pass\n")
        with Browser(executable) as browser:
            logins(browser, files)
            parallel(browser, files)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
