"""Headless Chromium driven over its DevTools protocol, with nothing but the
standard library: the browser is started with --remote-debugging-port=0,
which writes the port it took into DevToolsActivePort in the profile, and
one WebSocket (RFC 6455, text frames) carries the commands and events.

The Fetch domain stands in for the user at the login prompt: the browser
asks it for credentials exactly where a user would be asked (after its own
cache and the URL's credentials did not do), so the prompts are counted."""
import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

# The flags that keep a headless Chromium off the network and quiet on a
# closed machine; --no-sandbox only for root, where it will not start
# without it (a user's browser keeps its sandbox).
FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--remote-debugging-port=0", "about:blank"]


def find_chromium():
    """$CHROMIUM, or chromium (or chromium-browser) on PATH; None if absent."""
    named = os.environ.get("CHROMIUM")
    if named:
        return named if os.access(named, os.X_OK) else None
    return shutil.which("chromium") or shutil.which("chromium-browser")


class WebSocket:
    """A client end of RFC 6455 for text messages."""

    def __init__(self, port, path, timeout):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("DevTools closed the connection during the handshake")
            head += chunk
        head, self.pending = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise OSError("DevTools refused the WebSocket: %r" % head[:200])

    def _read(self, n):
        while len(self.pending) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise OSError("DevTools closed the connection")
            self.pending += chunk
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x80 | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack("!H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack("!Q", n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send(self, text):
        self._frame(1, text.encode())

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._read(8))[0]
            if second & 0x80:  # servers do not mask; read past it if one does
                self._read(4)
            payload = self._read(n)
            opcode = first & 0x0F
            if opcode == 9:  # ping
                self._frame(10, payload)
                continue
            if opcode == 8:
                raise OSError("DevTools closed the WebSocket")
            if opcode in (0, 1, 2):
                message += payload
                if first & 0x80:
                    return message.decode()

    def close(self):
        self.sock.close()


class Browser:
    """A headless Chromium of its own profile, stopped on exit. Each page is
    in a browser context of its own, so logins do not carry over."""

    def __init__(self, executable, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="zelauth-chromium.")
        flags = list(FLAGS)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")
        self.log = open(os.path.join(self.profile, "stderr.log"), "w+")
        # A process group of its own: its helpers are stopped with it.
        self.process = subprocess.Popen([executable, "--user-data-dir=" + self.profile] + flags,
                                        stdout=subprocess.DEVNULL, stderr=self.log, start_new_session=True)
        active = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + timeout
        lines = []
        while len(lines) < 2:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise OSError("Chromium did not open its DevTools port:\n" + self.stderr())
            time.sleep(0.05)
            if os.path.exists(active):
                with open(active) as text:
                    lines = text.read().split()
        self.ws = WebSocket(int(lines[0]), lines[1], timeout)
        self.next_id = 0
        self.queue = []  # messages read while waiting for another reply

    def stderr(self):
        self.log.seek(0)
        return self.log.read()

    def send(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        return self.next_id

    def command(self, method, session=None, **params):
        """Sends a command and returns its result; what arrives meanwhile is queued."""
        ident = self.send(method, session, **params)
        while True:
            reply = json.loads(self.ws.receive())
            if reply.get("id") == ident:
                if "error" in reply:
                    raise OSError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.queue.append(reply)

    def message(self):
        return self.queue.pop(0) if self.queue else json.loads(self.ws.receive())

    def close(self):
        if getattr(self, "ws", None):
            self.ws.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # Helpers (the network service) may still write into the profile
        # after the browser's exit: the profile goes once the group is gone.
        deadline = time.monotonic() + 30
        while True:
            try:
                os.killpg(self.process.pid, signal.SIGTERM if time.monotonic() < deadline else signal.SIGKILL)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Page:
    """A tab in a fresh browser context. credentials(scheme, realm) is asked
    at each login prompt and returns (user, password), or None to cancel.
    The prompts asked, the responses' statuses and the Authorization values
    the browser sent are recorded by URL path."""

    def __init__(self, browser, credentials):
        self.browser = browser
        self.credentials = credentials
        self.prompts = []        # (url, scheme, realm) of each prompt
        self.statuses = {}       # request id -> (url, status)
        self.authorization = []  # Authorization values in the order sent
        self.replies = {}
        self.context = browser.command("Target.createBrowserContext")["browserContextId"]
        target = browser.command("Target.createTarget", url="about:blank",
                                 browserContextId=self.context)["targetId"]
        self.session = browser.command("Target.attachToTarget", targetId=target,
                                       flatten=True)["sessionId"]
        self.cmd("Network.enable")
        self.cmd("Page.enable")
        self.cmd("Fetch.enable", handleAuthRequests=True, patterns=[{"urlPattern": "*"}])

    def cmd(self, method, **params):
        return self.browser.command(method, self.session, **params)

    def _handle(self, event):
        """Answers what the browser waits for; True when the page finished loading."""
        if event.get("sessionId") != self.session:
            return False
        method, p = event["method"], event["params"]
        if method == "Fetch.requestPaused":
            self.browser.send("Fetch.continueRequest", self.session, requestId=p["requestId"])
        elif method == "Fetch.authRequired":
            c = p["authChallenge"]
            self.prompts.append((p["request"]["url"], c.get("scheme"), c.get("realm")))
            given = self.credentials(c.get("scheme"), c.get("realm"))
            response = ({"response": "CancelAuth"} if given is None else
                        {"response": "ProvideCredentials", "username": given[0], "password": given[1]})
            self.browser.send("Fetch.continueWithAuth", self.session, requestId=p["requestId"], authChallengeResponse=response)
        elif method == "Network.responseReceived":
            self.statuses[p["requestId"]] = (p["response"]["url"], p["response"]["status"])
        elif method == "Network.requestWillBeSentExtraInfo":
            for name, value in p.get("headers", {}).items():
                if name.lower() == "authorization":
                    self.authorization.append(value)
        elif method == "Page.loadEventFired":
            return True
        return False

    def _wait(self, done, what):
        deadline = time.monotonic() + self.browser.timeout
        while not done():
            if time.monotonic() > deadline:
                raise OSError("%s did not finish within %d s" % (what, self.browser.timeout))
            message = self.browser.message()
            if "id" in message:
                self.replies[message["id"]] = message
            elif self._handle(message):
                self.loaded = True

    def goto(self, url):
        """Navigates, waits for the load event and returns the document's text."""
        self.loaded = False
        # Not awaited: its reply waits for the request, which waits for us.
        self.browser.send("Page.navigate", self.session, url=url)
        self._wait(lambda: self.loaded, "loading " + url)
        return self.evaluate("document.body ? document.body.innerText : ''")

    def evaluate(self, expression):
        """The value of a JavaScript expression (a promise is awaited), while
        the page's requests and prompts are answered."""
        ident = self.browser.send("Runtime.evaluate", self.session, expression=expression,
                                  awaitPromise=True, returnByValue=True)
        self._wait(lambda: ident in self.replies, "the script")
        answer = self.replies.pop(ident)
        if "error" in answer:
            raise OSError("Runtime.evaluate: %s" % answer["error"])
        result = answer["result"]
        if "exceptionDetails" in result:
            raise OSError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def close(self):
        self.browser.command("Target.disposeBrowserContext", browserContextId=self.context)
