"""The example server against a real browser, shared by the browser peers
(server_browser.py: Chromium over its DevTools protocol; server_firefox.py:
Firefox over WebDriver BiDi). Each row logs in from a fresh browser
context, answering the browser's login prompt as a user would, and records
what the browser chose. Then a page fetches many protected resources at
once on parallel connections: their nonce counts arrive out of order, and
the stale=true answers must let the browser retry without asking the user
again. A missing browser fails the test.

A driver gives Browser(executable) and Page(browser, credentials) with
goto(url), evaluate(expression), close(), and the prompts and Authorization
values it saw."""
import os
import re
import subprocess
import tempfile
import urllib.request

from interop import HTDIGEST, Server, REALM, check, finish

PASSWORD = "secret"

# What a row expects of the login: the page let in after one prompt; the
# credentials refused (a wrong password), asked again, counted by the
# guard; or no answer sent at all (the browser cannot compute one), so
# the server sees no credentials and the guard counts nothing.
LOGIN, REFUSED, UNANSWERED = "login", "refused", "unanswered"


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


def rows(files):
    """The rows every browser runs, by name: (what, reason, server options,
    user, password, outcome, log line expected, prompts expected). A peer
    replaces the rows where its browser differs, giving the reason."""
    return {
        "md5": ("MD5 alone", "the browser's oldest Digest road",
                ["--htdigest", files["md5"]], "alice", PASSWORD, LOGIN, r" 200 Digest user=alice qop=auth nc=", 1),
        "sha256": ("SHA-256, SHA-512-256 and MD5 offered", "Chromium answers SHA-256 since 117",
                   ["--htdigest", files["md5+sha256"], "--htdigest-512", files["sha512-256"]], "alice", PASSWORD,
                   LOGIN, r" 200 Digest user=alice algorithm=SHA-256 qop=auth", 1),
        "sha512-256": ("SHA-512-256 and MD5 offered", "a browser without SHA-512-256 falls back on what it has",
                       ["--htdigest", files["md5"], "--htdigest-512", files["sha512-256"]], "alice", PASSWORD,
                       LOGIN, r" 200 Digest user=alice", 1),
        "sess": ("every -sess form first", "-sess challenges come first; whichever the browser takes verifies",
                 ["--htdigest", files["md5+sha256"], "--htdigest-512", files["sha512-256"], "--sess"],
                 "alice", PASSWORD, LOGIN, r" 200 Digest user=alice", 1),
        "userhash": ("userhash=true offered", "a browser may hash the user name or send it plainly; both resolve",
                     ["--htdigest", files["md5+sha256"], "--userhash"], "alice", PASSWORD, LOGIN,
                     r" 200 Digest user=alice", 1),
        "utf8": ("a UTF-8 user name, charset=UTF-8 offered", "the HA1 is over the name's UTF-8 bytes",
                 ["--htdigest", files["md5+sha256"]], "j\u00fcrgen", PASSWORD, LOGIN, r" 200 Digest user=j\u00fcrgen", 1),
        "wrong": ("a wrong password", "refused, counted by the guard, and the user is asked again",
                  ["--htdigest", files["md5+sha256"]], "alice", "guess", REFUSED,
                  r" 401 Digest user=alice .*failed: wrong password", 2),
        "basic": ("Basic offered alone", "the browser's Basic road",
                  ["--no-digest", "--basic", "--basic-file", files["basic"]], "bob", "pass", LOGIN,
                  r" 200 Basic user=bob$", 1),
    }


def logins(browser, page_of, files, table):
    tmp = files["dir"]
    for number, (what, reason, options, user, password, outcome, logged, prompts) in enumerate(table.values()):
        with Server(tmp, "login%d" % number, *options) as server:
            page = page_of(browser, one_prompt(user, password))
            text = page.goto(server.url + "/private/page")
            got = "200" if text.startswith("Hello, ") else (text.split() or [""])[0]
            status = 200 if outcome == LOGIN else 401
            check("%s (%s): %s" % (what, reason, status), got == str(status), "page: %r\n%s" % (text, server.text()))
            lines = server.lines(r"GET /private/page (200|401) (Digest|Basic)")
            if outcome == UNANSWERED:
                check("%s: no credentials reached the server" % what,
                      not lines and not page.authorization, "%s\n%s" % (page.authorization, server.text()))
            else:
                check("%s: the server logged it" % what, any(re.search(logged, l) for l in lines), server.text())
            check("%s: the user was asked %d time(s)" % (what, prompts), len(page.prompts) == prompts,
                  str(page.prompts))
            if outcome == LOGIN:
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
                left = [2] if outcome == REFUSED else []
                check("%s: the guard counted %s" % (what, "the failure" if left else "nothing"),
                      guard_table(server) == left, str(guard_table(server)))
            page.close()


# Many resources at once: GETs beside POSTs whose bodies take longer to
# arrive, so that answers counted later overtake earlier ones.
PARALLEL = """
Promise.all([...Array(30).keys()].map(i => fetch('/private/r%d-' + i,
    i %% 5 ? {} : {method: 'POST', body: 'x'.repeat(900000)}).then(r => r.status)))
"""


def parallel(browser, page_of, files, rounds=1, most_stale=None):
    """Rounds of fetches at once until one shows out-of-order counts, and
    at least rounds of them: each stale answer leaves a session behind at
    the server, which must not crowd out the next rounds' handshakes. With
    most_stale, no request may be answered stale more often (a retry that
    is stale again and again is the crowding)."""
    tmp = files["dir"]
    with Server(tmp, "parallel", "--htdigest", files["md5+sha256"]) as server:
        page = page_of(browser, one_prompt("alice", PASSWORD))
        text = page.goto(server.url + "/private/page")
        check("parallel: the first login", text.startswith("Hello, alice"), text)
        # The browser's order of sending and the server's order of reading
        # differ only by chance: rounds until one shows it, each of which
        # must pass.
        stale = 0
        for round_number in range(1, max(9, rounds + 1)):
            try:
                statuses = page.evaluate(PARALLEL % round_number)
            except OSError as error:  # the fetches never finished
                statuses = "%s; the server's last lines:\n%s" % (error, "\n".join(server.text().splitlines()[-8:]))
            check("parallel round %d: 30 resources at once all get 200" % round_number,
                  statuses == [200] * 30, str(statuses))
            if statuses != [200] * 30:
                break
            stale = len(server.lines(r" 401 stale: "))
            if stale and round_number >= rounds:
                break
        stale = len(server.lines(r" 401 stale: "))
        per_request = {}
        for line in server.lines(r" 401 stale: "):
            target = line.split()[4]
            per_request[target] = per_request.get(target, 0) + 1
        most = max(per_request.values(), default=0)
        print("# parallel: %d round(s), %d stale answer(s), at most %d for one request, %d prompt(s)" % (
            round_number, stale, most, len(page.prompts)))
        if most_stale is not None:
            check("parallel: no request was answered stale more than %d times" % most_stale, most <= most_stale,
                  str(sorted(per_request.items(), key=lambda item: -item[1])[:5]))
        check("parallel: out-of-order nonce counts got stale=true answers", stale > 0, server.text())
        check("parallel: the user was asked once, at the first login", len(page.prompts) == 1, str(page.prompts))
        check("parallel: no login failed", not server.lines(r" failed: "), server.text())
        check("parallel: the guard counted no failure", all(left == 3 for left in guard_table(server)),
              str(guard_table(server)))
        page.close()


def run(executable, browser_of, page_of, adjust=None, rounds=1, most_stale=None):
    """The rows (changed by adjust(table, files) where a browser differs)
    and the parallel fetches (see parallel), against one browser process."""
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
            basic.write("bob:pass\nj\u00fcrgen:pass\n")
        table = rows(files)
        if adjust:
            adjust(table, files)
        with browser_of(executable) as browser:
            logins(browser, page_of, files, table)
            parallel(browser, page_of, files, rounds, most_stale)
    return finish()
