#!/usr/bin/python3
"""Writes curl_digest_cases.inc: the MD5 Digest answers that curl's own test
suite expects from curl, as rows for our client. Run it on the tests/data
folder of a curl source tree (Debian's: apt-get source curl):

    /usr/bin/python3 tests/data/gen_curl_digest_cases.py CURL/tests/data \
        > tests/data/curl_digest_cases.inc

Only the cases' data is read: each expected request's Authorization (or
Proxy-Authorization) Digest value, the challenge of the same nonce from the
test's replies, the request's method and the user and password. A password
that the command line does not give (test programs hold theirs) is taken
from the test's own words and Basic answers, and from curl's usual test
passwords, and is kept only when it gives curl's response: every row's
expected response is checked here with hashlib. Values whose response curl
does not check (written as REMOVED, or for another uri) are left out.
"""
import base64
import glob
import hashlib
import os
import re
import shlex
import sys
import urllib.parse


def section(text, name):
    m = re.search(r"<%s[^>]*>\n?(.*?)</%s>" % (name, name), text, re.S)
    return m.group(1) if m else ""


def directives(value):
    """{name: value} of a directive list, quoted-pairs undone (the last of a repeated name)."""
    out, i, n = {}, 0, len(value)
    name = re.compile(r"[\s,]*([A-Za-z0-9_*-]+)\s*=\s*")
    while i < n:
        m = name.match(value, i)
        if not m:
            break
        key, i = m.group(1).lower(), m.end()
        if i < n and value[i] == '"':
            i, v = i + 1, ""
            while i < n and value[i] != '"':
                if value[i] == "\\" and i + 1 < n:
                    i += 1
                v += value[i]
                i += 1
            i += 1
        else:
            j = value.find(",", i)
            j = n if j < 0 else j
            v, i = value[i:j].strip(), j
        out[key] = v
    return out


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def response(user, password, method, d):
    """RFC 2617 section 3.2.2 for MD5 and MD5-sess, qop auth or none."""
    ha1 = md5("%s:%s:%s" % (user, d.get("realm", ""), password))
    if d.get("algorithm", "").lower() == "md5-sess":
        ha1 = md5("%s:%s:%s" % (ha1, d["nonce"], d.get("cnonce", "")))
    ha2 = md5("%s:%s" % (method, d.get("uri", "")))
    if "qop" in d:
        return md5(":".join((ha1, d["nonce"], d["nc"], d["cnonce"], d["qop"], ha2)))
    return md5("%s:%s:%s" % (ha1, d["nonce"], ha2))


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"' if text is not None else "nullptr"


def cases(folder):
    number = lambda p: int(re.sub(r"\D", "", os.path.basename(p)))
    for path in sorted(glob.glob(os.path.join(folder, "test[0-9]*")), key=number):
        num = str(number(path))
        text = open(path, encoding="latin-1").read()
        proto = section(text, "protocol")
        if "Authorization: Digest" not in proto:
            continue
        sub = lambda s: s.replace("%TESTNUMBER", num).replace("%HOSTIP", "127.0.0.1")
        challenges = []
        for m in re.finditer(r"^(WWW|Proxy)-Authenticate:\s*(Digest\s.*?)\s*$", section(text, "reply"),
                             re.M | re.I):
            c = (m.group(1).lower(), sub(m.group(2)))
            if c not in challenges:
                challenges.append(c)
        command = sub(section(text, "command")).strip()
        try:
            words = shlex.split(command)
        except ValueError:
            words = command.split()
        pairs = [tuple(w.split(":", 1)) for w in words if ":" in w and "://" not in w]
        for w in words:
            m = re.match(r"^\w+://([^@/]*):([^@/]*)@", w)
            if m:
                pairs.append((urllib.parse.unquote(m.group(1)), urllib.parse.unquote(m.group(2))))
        others = ["testpass", "test2pass", "wrongpass", "bar"] + re.findall(r"[A-Za-z0-9_.]+", text)
        for b in re.findall(r"Authorization: Basic (\S+)", proto):
            plain = base64.b64decode(b + "==").decode("latin-1")
            if ":" in plain:
                others.append(plain.split(":", 1)[1])
        method, answers = None, 0
        for line in sub(proto).split("\n"):
            rl = re.match(r"^([A-Z]+) (\S+) HTTP/", line)
            if rl:
                method = rl.group(1)
                continue
            am = re.match(r"^(Proxy-)?Authorization:\s*(Digest\s.*?)\s*$", line)
            if not am:
                continue
            kind, value = ("proxy" if am.group(1) else "www"), am.group(2)
            d = directives(value[len("Digest"):])
            if "sha" in d.get("algorithm", "").lower() or d.get("response") in (None, "REMOVED"):
                continue
            user = d.get("username")
            found = [c for t, c in challenges if t == kind and directives(c[len("Digest"):]).get("nonce") == d.get("nonce")]
            tries = [p for u, p in pairs if u == user] + [p for _, p in pairs] + others
            password = next((p for p in tries if response(user, p, method, d) == d["response"]), None)
            if not found or password is None:
                continue  # a response curl does not check
            answers += 1
            yield num, answers, kind, found[0], user, password, method, d, value


def reason(num, answer, kind, challenge, user, password, method, d):
    what = ["curl test " + num + (" answer %d" % answer if answer > 1 else "")]
    if kind == "proxy":
        what.append("to a proxy")
    if method != "GET":
        what.append(method)
    if "qop" in d:
        what.append("qop=auth, nonce count " + d["nc"])
    else:
        what.append("no qop offered")
    if re.search(r'["\\]', user):
        what.append("a user name that needs escaping")
    names = re.findall(r"([A-Za-z]+)\s*=", challenge)
    if len(names) != len(set(n.lower() for n in names)):
        what.append("a challenge with repeated directives")
    if "stale" in challenge:
        what.append("stale=true")
    if password == "wrongpass":
        what.append("a wrong password")
    return ", ".join(what)


def main():
    rows = {}
    for num, answer, kind, challenge, user, password, method, d, value in cases(sys.argv[1]):
        key = (challenge, user, password, method, d["uri"], d.get("cnonce"), d.get("nc"), value)
        if key in rows:
            continue  # the same exchange again in another test or request
        rows[key] = reason(num, answer, kind, challenge, user, password, method, d)
    print("/* Generated by gen_curl_digest_cases.py from curl 7.88.1's test data;")
    print(" * do not edit. The including test declares curl_case. */")
    print("const curl_case kCurlCases[] = {")
    for (challenge, user, password, method, uri, cnonce, nc, value), why in rows.items():
        print("    {%s," % c_string(why))
        print("     %s," % c_string(challenge))
        print("     %s, %s, %s, %s, %s, %s," % tuple(c_string(x) for x in (user, password, method, uri, cnonce, nc)))
        print("     %s}," % c_string(value))
    print("};")


if __name__ == "__main__":
    main()
