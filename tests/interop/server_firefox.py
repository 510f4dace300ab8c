#!/usr/bin/python3
"""The example server against Debian's headless Firefox ESR, driven over
WebDriver BiDi (bidi.py); the rows are in browser_rows.py, changed here
where Firefox does otherwise. A missing browser fails the test."""
import sys

import browser_rows
from bidi import Browser, Page, find_firefox
from browser_rows import LOGIN, PASSWORD, UNANSWERED


def adjust(table, files):
    what, _, options, user, password, outcome, logged, prompts = table["sha256"]
    table["sha256"] = (what, "Firefox answers the strongest challenge it computes, whatever the order",
                       options, user, password, outcome, logged, prompts)
    # Firefox 153 computes no Digest answer for a name outside ASCII, with
    # or without charset=UTF-8: it sends nothing and asks again for the
    # next challenge (two here), then shows the 401 page.
    table["utf8"] = ("a UTF-8 user name, charset=UTF-8 offered",
                     "Firefox sends no Digest answer for a name outside ASCII",
                     ["--htdigest", files["md5+sha256"]], "j\u00fcrgen", PASSWORD, UNANSWERED, None, 2)
    table["md5-sess"] = ("MD5-sess alone", "MD5's -sess form, which SHA-256-sess hides in the -sess row",
                         ["--htdigest", files["md5"], "--md5-sess"], "alice", PASSWORD, LOGIN,
                         r" 200 Digest user=alice algorithm=MD5-sess qop=auth", 1)
    table["auth-int"] = ("qop auth-int offered beside auth", "Firefox answers qop=auth",
                         ["--htdigest", files["md5+sha256"], "--auth-int"], "alice", PASSWORD, LOGIN,
                         r" 200 Digest user=alice algorithm=SHA-256 qop=auth nc=", 1)
    table["utf8 basic"] = ("a UTF-8 user name, Basic offered alone", "Firefox sends the name's UTF-8 bytes",
                           ["--no-digest", "--basic", "--basic-file", files["basic"]], "j\u00fcrgen", "pass",
                           LOGIN, r" 200 Basic user=j\u00fcrgen$", 1)


def main():
    executable = find_firefox()
    if not executable:
        print("FAIL: firefox-esr is missing (scripts/setup installs it; or set FIREFOX)")
        return 1
    # Eight rounds: Firefox takes the new nonce of each stale answer, and
    # by the fifth to seventh round the sessions it left behind had
    # crowded its retries out of the nonce table, answered stale on and on.
    return browser_rows.run(executable, Browser, Page, adjust, rounds=8, most_stale=2)


if __name__ == "__main__":
    sys.exit(main())
