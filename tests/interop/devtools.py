"""Headless Chromium driven over its DevTools protocol, with nothing but the
standard library: the browser is started with --remote-debugging-port=0,
which writes the port it took into DevToolsActivePort in the profile, and
one WebSocket (RFC 6455, text frames) carries the commands and events.

The Fetch domain stands in for the user at the login prompt: the browser
asks it for credentials exactly where a user would be asked (after its own
cache and the URL's credentials did not do), so the prompts are counted."""
import json
import os
import time

from browser_process import BrowserProcess
from browser_session import Session, Tab, find_browser
from websocket import WebSocket

# The flags that keep a headless Chromium off the network and quiet on a
# closed machine; --no-sandbox only for root, where it will not start
# without it (a user's browser keeps its sandbox).
FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--remote-debugging-port=0", "about:blank"]


def find_chromium():
    """$CHROMIUM, or chromium (or chromium-browser) on PATH; None if absent."""
    return find_browser("CHROMIUM", "chromium", "chromium-browser")


class Browser(Session):
    """A headless Chromium of its own profile, stopped on exit. Each page is
    in a browser context of its own, so logins do not carry over."""

    def __init__(self, executable, timeout=60):
        super().__init__(timeout)
        flags = list(FLAGS)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")
        self.process = BrowserProcess("zelauth-chromium.",
                                      lambda profile: [executable, "--user-data-dir=" + profile] + flags)
        active = os.path.join(self.process.profile, "DevToolsActivePort")
        deadline = time.monotonic() + timeout
        lines = []
        while len(lines) < 2:
            if not self.process.running() or time.monotonic() > deadline:
                output = self.stderr()
                self.close()
                raise OSError("Chromium did not open its DevTools port:\n" + output)
            time.sleep(0.05)
            if os.path.exists(active):
                with open(active) as text:
                    lines = text.read().split()
        self.ws = WebSocket(int(lines[0]), lines[1], timeout, "DevTools")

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

    def close(self):
        if getattr(self, "ws", None):
            self.ws.close()
        self.process.stop(grace=0)

class Page(Tab):
    """A tab in a fresh browser context. credentials(scheme, realm) is asked
    at each login prompt and returns (user, password), or None to cancel.
    The prompts asked, the responses' statuses and the Authorization values
    the browser sent are recorded by URL path."""

    def __init__(self, browser, credentials):
        super().__init__(browser, credentials)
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
