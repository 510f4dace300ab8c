"""Handshakes one address starts at the same moment (a NAT, many tabs):
all challenges are fetched before any answer is sent, then answered in
reverse order. Up to the nonce table's bound per client id all log in at
the first try; beyond it, the displaced ones read as stale (a new
challenge with stale=true, so clients retry without asking the user),
never as a wrong password. Sessions the address made before (a browser
takes each new nonce a stale answer brings and leaves the old one behind)
leave room for such handshakes."""
import http.client
import sys
import tempfile

from interop import Server, check, digest_answer, finish, make_users



def request(source, port, path, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    connection.request("GET", path, headers=headers or {})
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status, response.headers


def handshakes(server, source, count):
    """Status and challenge of each answer, answered newest first."""
    paths = ["/private?tab=%d" % i for i in range(count)]
    challenges = [request(source, server.port, path)[1]["WWW-Authenticate"] for path in paths]
    replies = []
    for path, challenge in reversed(list(zip(paths, challenges))):
        answer = digest_answer(challenge, "alice", "secret", "GET", path, 1)
        status, headers = request(source, server.port, path, {"Authorization": answer})
        replies.append((status, headers.get("WWW-Authenticate", "")))
    return replies


def logins(server, source, count):
    """count logins, each of a handshake of its own: the statuses."""
    statuses = []
    for i in range(count):
        path = "/private?login=%d" % i
        challenge = request(source, server.port, path)[1]["WWW-Authenticate"]
        answer = digest_answer(challenge, "alice", "secret", "GET", path, 1)
        statuses.append(request(source, server.port, path, {"Authorization": answer})[0])
    return statuses


def main():
    with tempfile.TemporaryDirectory() as tmp:
        users = make_users(tmp, {"alice": "secret"})
        with Server(tmp, "handshakes", "--htdigest", users) as server:
            replies = handshakes(server, "127.6.0.3", 12)
            check("twelve simultaneous handshakes from one address all log in",
                  [s for s, _ in replies] == [200] * 12, str([s for s, _ in replies]))
            replies = handshakes(server, "127.6.0.4", 24)
            refused = [c for s, c in replies if s != 200]
            check("twenty-four: sixteen log in", len(replies) - len(refused) == 16, str(len(refused)))
            check("the displaced ones read as stale, never as a wrong password",
                  all("stale=true" in c for c in refused), str(refused))
            statuses = logins(server, "127.6.0.5", 15)
            check("fifteen logins one after another", statuses == [200] * 15, str(statuses))
            replies = handshakes(server, "127.6.0.5", 6)
            check("then six at once from the same address all log in: old sessions give way, not pending handshakes",
                  [s for s, _ in replies] == [200] * 6, str(replies))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
