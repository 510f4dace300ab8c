#!/usr/bin/python3
"""The example server against clients that do not play by the rules: an
attacker who owns an account and guesses another one's password, answers
moved to another query, replayed nonce counts, user names and paths that
hold line breaks or run to kilobytes, a browser's parallel retries at small nonce
tables, and a flood of idle connections from one address. The
peers are python3-requests, python3-httpx and raw sockets."""
import base64
import hashlib
import http.client
import resource
import socket
import subprocess
import sys
import tempfile
import time

from interop import Server, challenge_directives, check, digest_answer, finish, make_users, md5

try:
    import httpx
    import requests
    import requests.adapters
    from requests.auth import HTTPDigestAuth
except ImportError as missing:
    print("FAIL: %s is missing (scripts/setup installs it)" % missing.name)
    sys.exit(1)


def get(url, headers=None):
    """Status, headers and body of one request on a connection of its own."""
    host, port = url.split("/")[2].rsplit(":", 1)
    path = "/" + url.split("/", 3)[3]
    connection = http.client.HTTPConnection(host, int(port), timeout=10)
    connection.request("GET", path, headers=headers or {})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.headers, body


def own_account_beside(tmp, users):
    """A success of one account gives back no guesses spent on another."""
    with Server(tmp, "own-account", "--htdigest", users, "--bf-attempts", "3",
                "--bf-timeout", "60") as server:
        url = server.url + "/private"
        guesses = []
        for round_number in range(6):
            own = requests.get(url, auth=HTTPDigestAuth("mallory", "mine"))
            guess = requests.get(url, auth=HTTPDigestAuth("alice", "guess%d" % round_number))
            guesses.append((own.status_code, guess.status_code))
        check("own logins between guesses: the guesses still stop after 3",
              [g for _, g in guesses] == [401, 401, 401, 429, 429, 429], str(guesses))
        check("the own account's first logins get in", [o for o, _ in guesses[:3]] == [200] * 3,
              str(guesses))


def whole_request_target(tmp, users):
    """The uri directive names the whole request target, query included."""
    with Server(tmp, "target", "--htdigest", users) as server:
        status, headers, _ = get(server.url + "/private?action=view")
        challenge = headers["WWW-Authenticate"]
        answer = digest_answer(challenge, "alice", "secret", "GET", "/private?action=view", 1)
        status, _, _ = get(server.url + "/private?action=delete", {"Authorization": answer})
        check("an answer for ?action=view is refused on ?action=delete", status == 400, str(status))
        answer = digest_answer(challenge, "alice", "secret", "GET", "/private?action=view", 2)
        status, _, _ = get(server.url + "/private?action=view", {"Authorization": answer})
        check("the same answer on its own target gets in", status == 200, str(status))


def repeated_directives(tmp, users):
    """A directive or an Authorization field given twice is refused: the
    server would read one where a proxy or a log in front may read the
    other (parameter pollution)."""
    with Server(tmp, "repeated", "--htdigest", users) as server:
        _, headers, _ = get(server.url + "/private")
        answer = digest_answer(headers["WWW-Authenticate"], "mallory", "mine", "GET", "/private", 1)
        status, _, _ = get(server.url + "/private",
                           {"Authorization": answer.replace("Digest ", 'Digest username="alice", ', 1)})
        check("username=alice before mallory's own answer is refused", status == 401, str(status))
        check("and read as a malformed header, not as either user",
              bool(server.lines(r"GET /private 401 refused: ")) and not server.lines(r"user=(alice|mallory)"),
              server.text())
        answer = digest_answer(headers["WWW-Authenticate"], "mallory", "mine", "GET", "/private", 2)
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        sock.sendall(("GET /private HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: %s\r\n"
                      "Authorization: Basic YWxpY2U6eA==\r\n\r\n" % answer).encode())
        status_line = sock.recv(64).split(b"\r\n")[0]
        sock.close()
        check("two Authorization fields, the first mallory's answer: 400", status_line.startswith(b"HTTP/1.1 400"),
              repr(status_line))
        answer = digest_answer(headers["WWW-Authenticate"], "mallory", "mine", "GET", "/private", 3)
        status, _, _ = get(server.url + "/private", {"Authorization": answer})
        check("the same answer once, in one field, gets in", status == 200, str(status))


def nonce_counts_out_of_order(tmp, users):
    """Answers that arrive out of order (parallel connections of a browser)
    are answered with stale=true, so the browser retries without asking."""
    with Server(tmp, "counts", "--htdigest", users, "--bf-attempts", "1") as server:
        _, headers, _ = get(server.url + "/private")
        challenge = headers["WWW-Authenticate"]
        for nc, want in [(2, 200), (1, 401), (2, 401), (3, 200)]:
            answer = digest_answer(challenge, "alice", "secret", "GET", "/private", nc)
            status, headers, _ = get(server.url + "/private", {"Authorization": answer})
            check("nc %d: %d" % (nc, want), status == want, str(status))
            if want == 401:
                check("nc %d: a new challenge with stale=true" % nc,
                      "stale=true" in headers.get("WWW-Authenticate", ""), str(headers))
        check("a count out of order is not a failed login (nc 3 still gets in)",
              not server.lines(r"failed"), server.text())


def parallel_retries_at_small_tables(tmp, users):
    """A browser's six connections at a small nonce table (the library's
    default of 32 among them): each round sends six answers under the
    current nonce, the last first, so five are overtaken and answered with
    stale=true; each new challenge is answered in turn (a stale one again,
    up to three times), and the browser goes on with the newest nonce. Every
    request gets in: one address keeps room for its handshakes (with 4
    places at 32, 47 of 48 never did)."""
    for table in (16, 32):
        with Server(tmp, "retries-%d" % table, "--htdigest", users, "--max-nonces", str(table)) as server:
            url = server.url + "/private"
            _, headers, _ = get(url)
            current = headers["WWW-Authenticate"]
            get(url, {"Authorization": digest_answer(current, "alice", "secret", "GET", "/private", 1)})
            count = 1
            failed = 0
            for _ in range(8):
                answers = [digest_answer(current, "alice", "secret", "GET", "/private", count + i)
                           for i in range(1, 7)]
                count += 6
                pending = []
                for answer in answers[-1:] + answers[:-1]:
                    status, headers, _ = get(url, {"Authorization": answer})
                    if status != 200:
                        pending.append(headers["WWW-Authenticate"])
                for _ in range(3):
                    if pending:  # the browser goes on with the newest nonce
                        current, count = pending[-1], 1
                    again = []
                    for challenge in pending:
                        status, headers, _ = get(url, {"Authorization": digest_answer(
                            challenge, "alice", "secret", "GET", "/private", 1)})
                        if status != 200:
                            again.append(headers["WWW-Authenticate"])
                    pending = again
                failed += len(pending)
            check("table of %d: 48 requests on six connections, with their stale retries, all get in" % table,
                  failed == 0, "%d of 48 never got in" % failed)
            check("table of %d: no failed login counted" % table, not server.lines(r"failed"), server.text())


def held_bodies(tmp, users):
    """With auth-int offered, the server keeps the body of an answer that
    asks for auth-int, to hash it; all such bodies together stay within
    16 MiB, and those of one address (IPv6: one /64) within 4 MiB. Uploads
    of 1 MiB held open at once, each with an auth-int answer under a live
    nonce: past either bound they get 503 (not counted), the others their
    verdict, and an auth-int login from elsewhere gets in beside them.
    (Each such upload was kept whole, any number of them: 462 MB for 300.)"""
    def auth_int_answer(challenge, password, body):
        d = challenge_directives(challenge)
        ha1 = md5("alice:%s:%s" % (d["realm"], password))
        ha2 = md5("POST:/private:" + hashlib.md5(body).hexdigest())
        response = md5(":".join([ha1, d["nonce"], "00000001", "0a4f113b", "auth-int", ha2]))
        return ('Digest username="alice", realm="%s", nonce="%s", uri="/private", qop=auth-int, nc=00000001, '
                'cnonce="0a4f113b", response="%s"' % (d["realm"], d["nonce"], response))

    def login(server, source, body):
        _, headers, _ = get_from_with_headers(source, server.port, "/private")
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10, source_address=(source, 0))
        connection.request("POST", "/private", body=body, headers={
            "Authorization": auth_int_answer(headers["WWW-Authenticate"], "secret", body)})
        response = connection.getresponse()
        response.read()
        connection.close()
        return response.status

    body = b"x" * (1 << 20)

    def held_uploads(server, sources, beside=None):
        """Uploads from sources, all but their last byte, then a login from
        beside while they are held; their statuses and the login's."""
        uploads = []
        for source in sources:
            _, headers, _ = get_from_with_headers(source, server.port, "/private")
            upload = socket.create_connection(("127.0.0.1", server.port), timeout=20, source_address=(source, 0))
            upload.sendall(("POST /private HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n"
                            "Authorization: %s\r\n\r\n" % (len(body), auth_int_answer(
                                headers["WWW-Authenticate"], "wrong", body))).encode() + body[:-1])
            uploads.append(upload)
        time.sleep(2)  # the server reads what waits on every connection
        beside_status = login(server, beside, body[:1000]) if beside else None
        codes = []
        for upload in uploads:
            upload.sendall(body[-1:])
            reply = b""
            chunk = upload.recv(65536)
            while chunk:  # to the end: the server closes after its answer
                reply += chunk
                chunk = upload.recv(65536)
            codes.append(int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else 0)
            upload.close()
        return codes, beside_status

    with Server(tmp, "held-bodies", "--htdigest", users, "--auth-int", "--bf-attempts", "100") as server:
        codes, beside = held_uploads(server, ["127.0.30.1"] * 8, "127.0.30.9")
        check("eight held auth-int uploads of 1 MiB from one address: 503 past its 4 MiB, the others 401",
              codes.count(503) >= 1 and codes.count(401) >= 1 and codes.count(503) + codes.count(401) == 8,
              str(codes))
        check("an auth-int login from another address beside them gets in", beside == 200, str(beside))
        failed = codes.count(401)
        codes, _ = held_uploads(server, ["127.0.31.%d" % (1 + n // 3) for n in range(24)])
        check("24 held from eight addresses, three each: 503 past 16 MiB in all, the others 401",
              codes.count(503) >= 1 and codes.count(401) >= 1 and codes.count(503) + codes.count(401) == 24,
              str(codes))
        failed += codes.count(401)
        check("a 503 is not counted", len(server.lines(r" 401 .*failed")) == failed, server.text())
        check("then an auth-int login gets in", login(server, "127.0.30.10", body[:1000]) == 200)


def get_from_with_headers(source, port, path):
    """Status, headers and body of a GET from a source address of our choice."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    connection.request("GET", path)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.headers, body


def control_characters_in_logs(tmp, users):
    """A user name or a path holding a line break cannot forge log lines."""
    basic = tmp + "/users.basic"
    with open(basic, "w") as out:
        out.write("alice:secret\n")
    with Server(tmp, "logs", "--htdigest", users, "--basic", "--basic-file", basic) as server:
        forged = base64.b64encode(b"eve\nFORGED 200 Basic user=admin:x").decode()
        get(server.url + "/private", {"Authorization": "Basic " + forged})
        get(server.url + "/private/x%0aFORGED%20200%0d")
        # httpx writes a header value that holds a raw tab as it is.
        httpx.get(server.url + "/private", auth=httpx.DigestAuth("eve\tbob", "x"))
        # Line breaks outside ASCII, as UTF-8: NEL (a C1 control) and the
        # line separator U+2028, which many readers (Python's splitlines
        # among them) break lines at.
        get(server.url + "/private/y%C2%85FORGED%20200")
        _, headers, _ = get(server.url + "/private")
        answer = digest_answer(headers["WWW-Authenticate"], "eve", "x", "GET", "/private", 1)
        get(server.url + "/private",
            {"Authorization": answer.replace('"eve"', '"eve\xe2\x80\xa8FORGED 200 Digest user=admin"')})
        # A bidirectional control makes a log reader show the rest of a line
        # in another order, so that a path can seem to end in another status.
        # One row for each range the server escapes: percent-encoded UTF-8, name.
        bidi = [("%E2%80%8F", "U+200F right-to-left mark"),
                ("%E2%80%AA", "U+202A left-to-right embedding"),
                ("%E2%80%AE", "U+202E right-to-left override"),
                ("%E2%81%A7", "U+2067 right-to-left isolate")]
        for number, (encoded, _) in enumerate(bidi):
            get(server.url + "/private/bidi%d%sx" % (number, encoded))
        for number, (encoded, name) in enumerate(bidi):
            escaped = encoded.lower().replace("%", r"\\x")
            check("%s in a path is shown escaped" % name,
                  bool(server.lines(r"GET /private/bidi%d%sx 401 " % (number, escaped))), server.text())
        get(server.url + "/private/caf%C3%A9")
        check("a letter outside ASCII is shown as it is", bool(server.lines("GET /private/caf\u00e9 401 ")),
              server.text())
        check("no forged log line", not server.lines(r"^FORGED"), server.text())
        check("C1 controls and U+2028 are shown escaped, byte by byte",
              bool(server.lines(r"/private/y\\xc2\\x85FORGED 200 ")) and
              bool(server.lines(r"user=eve\\xe2\\x80\\xa8FORGED 200 Digest user=admin .*failed")), server.text())
        # RFC 7617 forbids control characters in Basic credentials.
        check("a Basic user name with a line break is refused before it is logged",
              bool(server.lines(r"^\S+ port \d+: GET /private 401 refused: ")), server.text())
        check("the line break of the path is shown escaped", bool(server.lines(r"/private/x\\nFORGED 200\\r")),
              server.text())
        check("so is a tab in a Digest user name", bool(server.lines(r"user=eve\\tbob")), server.text())


def long_fields_in_logs(tmp, users):
    """A long field is cut in the log, so that no request writes more into it
    than a few kilobytes: a byte that is no UTF-8 is shown in four, so a 20 KB
    user name wrote 80 KB, and an answer for another uri is never counted."""
    with Server(tmp, "long-logs", "--htdigest", users) as server:
        _, headers, _ = get(server.url + "/private")
        answer = digest_answer(headers["WWW-Authenticate"], "eve", "x", "GET", "/elsewhere", 1)
        status, _, _ = get(server.url + "/private",
                           {"Authorization": answer.replace('"eve"', '"%s"' % ("\xff" * 20000))})
        check("an answer for another uri is refused (400)", status == 400, str(status))
        get(server.url + "/private/" + "%ff" * 7000)
        lines = server.text().splitlines()
        longest = max(len(line) for line in lines)
        check("no log line holds more than 5,000 bytes", longest < 5000, "%d bytes" % longest)
        check("the cut says how much it left out, and the reason after it stays",
              bool(server.lines(r" 400 Digest user=(\\xff)+\.\.\.\[\d+ bytes left out\]\.\.\.(\\xff)+ qop=auth "
                                r"nc=00000001 uri directive names another resource$")),
              "\n".join(line[:200] + "..." + line[-200:] for line in lines))
        check("so does a long path", bool(server.lines(r"GET /private/(\\xff)+\.\.\.\[\d+ bytes left out\]")),
              "\n".join(line[:200] for line in lines))


def get_as(source, url, auth=None, headers=None):
    """requests.get from a loopback source address of our choice."""
    with requests.Session() as session:
        adapter = requests.adapters.HTTPAdapter()
        adapter.init_poolmanager(1, 1, source_address=(source, 0))
        session.mount("http://", adapter)
        return session.get(url, auth=auth, headers=headers)


def full_guard_table(tmp, users):
    """Addresses that sent junk cannot lock a new client out, and a
    table of locked-out clients tells the newcomer the true wait."""
    with Server(tmp, "junk", "--htdigest", users, "--bf-clients", "4", "--bf-attempts", "1",
                "--bf-timeout", "2", "--bf-max-timeout", "3", "--bf-lifetime", "60") as server:
        url = server.url + "/private"
        junk = ['Digest username="junk"', "Digest ,,,=", "Basic !!!!"]
        for host in range(2, 42):
            get_as("127.0.0.%d" % host, url, headers={"Authorization": junk[host % 3]})
        reply = get_as("127.0.0.99", url, HTTPDigestAuth("alice", "secret"))
        check("40 junk addresses against a table of 4: a new client logs in", reply.status_code == 200,
              str(reply.status_code))
        # The server's guard counts whole seconds of CLOCK_MONOTONIC, as
        # time.monotonic() reads it: the wait is checked against the
        # seconds in which the first lock-out and the refusal can have
        # fallen, however long each request takes.
        before_first = int(time.monotonic())
        for host in range(50, 54):  # four failures fill the table with lock-outs
            get_as("127.0.0.%d" % host, url, HTTPDigestAuth("alice", "wrong"))
            if host == 50:
                after_first = int(time.monotonic())
        before_refusal = int(time.monotonic())
        reply = get_as("127.0.0.60", url, HTTPDigestAuth("alice", "secret"))
        after_refusal = int(time.monotonic())
        wait = int(reply.headers.get("Retry-After", "0"))
        # The first lock-out lasts through its second + 2: the newcomer may
        # try from that second + 3 on.
        least, most = before_first + 3 - after_refusal, after_first + 3 - before_refusal
        check("a table of locked-out clients: 429 with Retry-After the time the first lock-out has left",
              reply.status_code == 429 and max(least, 1) <= wait <= most,
              "%d %s (between %d and %d)" % (reply.status_code, wait, least, most))
        time.sleep(wait)
        reply = get_as("127.0.0.60", url, HTTPDigestAuth("alice", "secret"))
        check("after Retry-After seconds the newcomer is let in", reply.status_code == 200,
              str(reply.status_code))


def locked_out_addresses(tmp, users):
    """32 addresses locked out (the library's default table) keep nobody out
    of the example's table at its defaults."""
    with Server(tmp, "locked", "--htdigest", users) as server:
        url = server.url + "/private"
        codes = set()
        for host in range(1, 33):
            for _ in range(4):
                codes.add(get_as("127.0.6.%d" % host, url, HTTPDigestAuth("alice", "wrong")).status_code)
        check("32 addresses, 4 wrong guesses each: 401 then 429", codes == {401, 429}, str(codes))
        reply = get_as("127.0.6.99", url, HTTPDigestAuth("alice", "secret"))
        check("then a new client logs in", reply.status_code == 200, str(reply.status_code))


def challenge_flood(tmp, users):
    """Unauthenticated requests from many addresses cannot deny challenges
    to others: a flood of ten times the nonce table, then a new client."""
    with Server(tmp, "nonce-flood", "--htdigest", users, "--max-nonces", "16") as server:
        url = server.url + "/private"
        codes = {get_as("127.0.1.%d" % host, url).status_code for host in range(1, 161)}
        check("160 challenges to 160 addresses, table of 16: all 401", codes == {401}, str(codes))
        reply = get_as("127.0.2.1", url, HTTPDigestAuth("alice", "secret"))
        check("then a new client logs in at its first try", reply.status_code == 200,
              str(reply.status_code))
        # By the status field: a port such as 40155 holds " 401" too.
        check("with one challenge", len(server.lines(r"^127\.0\.2\.1 port \d+: GET /private 401 ")) == 1,
              server.text())


def login_from(source, port, user, password):
    """A fresh handshake from a source address of our choice: the status of
    the answer, or of the first reply when it holds no challenge."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    connection.request("GET", "/private")
    response = connection.getresponse()
    response.read()
    challenge = response.headers.get("WWW-Authenticate")
    if response.status != 401 or not challenge:
        connection.close()
        return response.status
    connection.request("GET", "/private", headers={
        "Authorization": digest_answer(challenge, user, password, "GET", "/private", 1)})
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status


def fresh_logins(tmp, users):
    """Each login keeps its nonce as a session for the nonce lifetime, so the
    table's size over the lifetime is the rate at which new clients can log
    in for long: at the defaults, 600 clients from as many addresses, each
    logging in once, all get in (a table of 256 held 256 of them for 300 s,
    0.85 logins a second, and answered the others 503)."""
    with Server(tmp, "fresh-logins", "--htdigest", users, "--quiet") as server:
        codes = [login_from("127.0.%d.%d" % (7 + n // 250, n % 250 + 1), server.port, "alice", "secret")
                 for n in range(600)]
        check("600 fresh logins from 600 addresses at the defaults: all 200",
              codes == [200] * 600, "%d of 600; others %s" % (codes.count(200), sorted(set(codes))))
        check("then a new client logs in", login_from("127.0.20.1", server.port, "alice", "secret") == 200)


def trickled_requests(tmp, users):
    """Connections that send their request a byte at a time, as many as the
    server takes: each is closed at the request timeout, and a newcomer is
    served then, although every byte resets the idle timeout."""
    with Server(tmp, "trickle", "--htdigest", users, "--protect", "/private",
                "--max-connections", "32", "--max-per-address", "16", "--request-timeout", "2",
                "--connection-timeout", "10") as server:
        slow = []
        for host in (3, 4):
            for _ in range(16):
                sock = socket.create_connection(("127.0.0.1", server.port), timeout=5,
                                                source_address=("127.0.5.%d" % host, 0))
                sock.sendall(b"GET /public HTTP/1.1\r\n")
                slow.append(sock)
        start = time.monotonic()
        newcomer = socket.create_connection(("127.0.0.1", server.port), timeout=5,
                                            source_address=("127.0.5.9", 0))
        newcomer.sendall(b"GET /public HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        newcomer.settimeout(0.25)
        answer = b""
        while not answer and time.monotonic() - start < 10:
            for sock in slow:  # a byte a quarter second: never idle
                try:
                    sock.send(b"X")
                except OSError:
                    pass
            try:
                answer = newcomer.recv(64) or b"closed"
            except socket.timeout:
                pass
        newcomer.close()
        status = answer.split(b"\r\n")[0].decode(errors="replace")
        elapsed = time.monotonic() - start
        check("32 trickling connections fill the server: a newcomer is served at the request timeout",
              status.startswith("HTTP/1.1 200") and elapsed < 8, "%r after %.1f s" % (status, elapsed))
        late = r"^127\.0\.5\.[34]: connection closed: no whole request within 2 s"
        for _ in range(50):  # those opened a second later close a second later
            closed = server.lines(late)
            if len(closed) >= 32:
                break
            time.sleep(0.1)
        check("the late requests' connections are closed and logged", len(closed) == 32,
              "%d lines\n%s" % (len(closed), server.text()))
        for sock in slow:
            sock.close()


def idle_connections(tmp, users):
    """Idle connections from one address do not keep others out."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
    with Server(tmp, "flood", "--htdigest", users, "--protect", "/private") as server:
        flood = []
        for _ in range(1100):
            try:
                flood.append(socket.create_connection(("127.0.0.1", server.port), timeout=5))
            except OSError:
                break
        start = time.monotonic()
        try:
            status, _, _ = get_from("127.0.0.2", server.port, "/public")
        except OSError as error:
            status = str(error)
        check("1100 idle connections from 127.0.0.1: 127.0.0.2 is served", status == 200, str(status))
        check("at once", time.monotonic() - start < 5, "%.1f s" % (time.monotonic() - start))
        for sock in flood:
            sock.close()
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def get_from(source, port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5,
                                            source_address=(source, 0))
    connection.request("GET", path)
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status, response.headers, None


def idle_timeout(tmp, users):
    """An idle connection is closed after the connection timeout."""
    with Server(tmp, "timeout", "--htdigest", users, "--connection-timeout", "1") as server:
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        start = time.monotonic()
        try:
            closed = sock.recv(1) == b""
        except OSError:
            closed = True
        sock.close()
        check("an idle connection is closed after --connection-timeout 1",
              closed and time.monotonic() - start < 5, "%.1f s" % (time.monotonic() - start))


def monotonic_past_2_31(tmp, users):
    """The server's clock is its monotonic seconds cut to 32 bits: a time
    namespace that sets them past 2^31 (its offset, as a container's may
    be) must not stop the housekeeping, or guard entries are never forgotten
    and an address's old failures count against it for good."""
    launcher = None
    for how in (["-T"], ["-r", "-T"]):  # as root; else in a user namespace of our own
        if subprocess.run(["unshare"] + how + ["--monotonic", "2147483648", "true"],
                          stderr=subprocess.DEVNULL).returncode == 0:
            launcher = ["unshare"] + how + ["--monotonic", "2147483648"]
            break
    check("a time namespace can be made (unshare -T needs root or user namespaces)", launcher is not None)
    if launcher is None:
        return
    with Server(tmp, "clock-2-31", "--htdigest", users, "--bf-attempts", "2", "--bf-timeout", "1",
                "--bf-max-timeout", "1", "--bf-lifetime", "1", launcher=launcher) as server:
        url = server.url + "/private"
        before = [requests.get(url, auth=HTTPDigestAuth("alice", "wrong")).status_code for _ in range(2)]
        time.sleep(7)  # the entry's lifetime, and the server's housekeeping every 5 s
        after = [requests.get(url, auth=HTTPDigestAuth("alice", "wrong")).status_code for _ in range(2)]
        check("two failures, then 7 s quiet with a guard lifetime of 1 s: the next two are a fresh start",
              before == [401, 401] and after == [401, 401], "%s then %s" % (before, after))


def main():
    with tempfile.TemporaryDirectory(prefix="zelauth-hostile.") as tmp:
        users = make_users(tmp, {"alice": "secret", "mallory": "mine"})
        own_account_beside(tmp, users)
        whole_request_target(tmp, users)
        repeated_directives(tmp, users)
        nonce_counts_out_of_order(tmp, users)
        parallel_retries_at_small_tables(tmp, users)
        held_bodies(tmp, users)
        full_guard_table(tmp, users)
        challenge_flood(tmp, users)
        fresh_logins(tmp, users)
        locked_out_addresses(tmp, users)
        trickled_requests(tmp, users)
        control_characters_in_logs(tmp, users)
        long_fields_in_logs(tmp, users)
        idle_connections(tmp, users)
        idle_timeout(tmp, users)
        monotonic_past_2_31(tmp, users)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
