"""Headless Firefox driven over WebDriver BiDi, with nothing but the
standard library: the browser is started with --remote-debugging-port=0,
which writes the port it took into WebDriverBiDiServer.json in the
profile, and one WebSocket (websocket.py) carries the commands and events.

An intercept in the authRequired phase stands in for the user at the login
prompt: the browser stops there exactly where it would ask a user (after
its own cache and the URL's credentials did not do), so the prompts are
counted."""
import json
import os
import time

from browser_process import BrowserProcess
from browser_session import Session, Tab, find_browser
from websocket import WebSocket

# Preferences that keep a headless Firefox off the network and quiet on a
# closed machine (the remote agent sets more of them itself); user.js is
# read at every start. Without them it looked up the remote settings, the
# update and the media plugin servers, and now and then something still
# looked up the first behind the proxy (so it resolves locally). The
# proxy, on a port nobody listens on, stops anything else at once, while
# loopback (the tests' servers) never goes through a proxy.
PREFERENCES = {
    "app.normandy.enabled": False,
    "app.update.disabledForTesting": True,
    "browser.safebrowsing.update.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "extensions.systemAddon.update.enabled": False,
    "extensions.update.enabled": False,
    "media.gmp-manager.updateEnabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.urlbar.speculativeConnect.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.dns.localDomains": "firefox.settings.services.mozilla.com",
    "network.dns.native_https_query": False,
    "network.http.speculative-parallel-limit": 0,
    "network.predictor.enabled": False,
    "network.prefetch-next": False,
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.share_proxy_settings": True,
    "network.trr.mode": 5,
    "services.settings.server": "http://127.0.0.1:9/v1",
    "toolkit.telemetry.enabled": False,
}


def find_firefox():
    """$FIREFOX, or firefox-esr (or firefox) on PATH; None if absent."""
    return find_browser("FIREFOX", "firefox-esr", "firefox")


def value_of(remote):
    """A BiDi remote value as Python: primitives, arrays and objects."""
    kind = remote.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind == "array":
        return [value_of(v) for v in remote["value"]]
    if kind == "object":
        return {k if isinstance(k, str) else value_of(k): value_of(v) for k, v in remote["value"]}
    return remote.get("value")


class Browser(Session):
    """A headless Firefox of its own profile, stopped on exit. Each page is
    in a user context of its own (a container), so logins do not carry over."""

    def __init__(self, executable, timeout=60):
        super().__init__(timeout)
        self.process = BrowserProcess("zelauth-firefox.", lambda profile: self._argv(executable, profile))
        server = os.path.join(self.process.profile, "WebDriverBiDiServer.json")
        deadline = time.monotonic() + timeout
        port = None
        while port is None:
            if not self.process.running() or time.monotonic() > deadline:
                output = self.stderr()
                self.close()
                raise OSError("Firefox did not open its WebDriver BiDi port:\n" + output)
            time.sleep(0.05)
            try:
                with open(server) as text:
                    port = json.load(text)["ws_port"]
            except (OSError, ValueError, KeyError):
                pass  # not there yet, or half written
        try:  # else the browser would outlive the test
            self.ws = WebSocket(port, "/session", timeout, "WebDriver BiDi")
            self.command("session.new", capabilities={})
        except OSError:
            self.close()
            raise

    @staticmethod
    def _argv(executable, profile):
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            for name, value in PREFERENCES.items():
                prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        return [executable, "--headless", "--no-remote", "--profile", profile,
                "--remote-debugging-port=0", "about:blank"]

    def send(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        return self.next_id

    def command(self, method, **params):
        """Sends a command and returns its result; events that arrive meanwhile are queued."""
        ident = self.send(method, **params)
        while True:
            reply = json.loads(self.ws.receive())
            if reply.get("id") == ident:
                if reply.get("type") == "error":
                    raise OSError("%s: %s: %s" % (method, reply.get("error"), reply.get("message")))
                return reply.get("result", {})
            self.queue.append(reply)

    def close(self):
        if getattr(self, "ws", None):
            try:  # the browser's own shutdown, which ends the session
                self.send("browser.close")
                self.ws.receive()
            except OSError:
                pass
            self.ws.close()
        self.process.stop(grace=30)


class Page(Tab):
    """A tab in a fresh user context. credentials(scheme, realm) is asked
    at each login prompt and returns (user, password), or None to cancel.
    The prompts asked, the responses' statuses and the Authorization values
    the browser sent are recorded."""

    EVENTS = ["network.authRequired", "network.beforeRequestSent", "network.responseCompleted",
              "browsingContext.load"]

    def __init__(self, browser, credentials):
        super().__init__(browser, credentials)
        self.user_context = browser.command("browser.createUserContext")["userContext"]
        self.context = browser.command("browsingContext.create", type="tab",
                                       userContext=self.user_context)["context"]
        self.subscription = browser.command("session.subscribe", events=self.EVENTS,
                                            contexts=[self.context]).get("subscription")
        browser.command("network.addIntercept", phases=["authRequired"], contexts=[self.context])

    def _handle(self, event):
        """Answers what the browser waits for; True when the page finished loading."""
        method, p = event.get("method"), event.get("params", {})
        if p.get("context") != self.context:
            return False
        if method == "network.authRequired":
            challenges = p["response"].get("authChallenges") or [{}]
            scheme, realm = challenges[0].get("scheme"), challenges[0].get("realm")
            self.prompts.append((p["request"]["url"], scheme, realm))
            given = self.credentials(scheme, realm)
            if given is None:
                self.browser.send("network.continueWithAuth", request=p["request"]["request"], action="cancel")
            else:
                self.browser.send("network.continueWithAuth", request=p["request"]["request"],
                                  action="provideCredentials",
                                  credentials={"type": "password", "username": given[0], "password": given[1]})
        elif method == "network.beforeRequestSent":
            for header in p["request"].get("headers", []):
                if header["name"].lower() == "authorization":
                    self.authorization.append(header["value"].get("value", ""))
        elif method == "network.responseCompleted":
            self.statuses[p["request"]["request"]] = (p["response"]["url"], p["response"]["status"])
        elif method == "browsingContext.load":
            return True
        return False

    def _reply(self, ident, what):
        self._wait(lambda: ident in self.replies, what)
        reply = self.replies.pop(ident)
        if reply.get("type") == "error":
            raise OSError("%s: %s: %s" % (what, reply.get("error"), reply.get("message")))
        return reply.get("result", {})

    def goto(self, url):
        """Navigates, waits for the load event and returns the document's text."""
        self.loaded = False
        # Waited for while the prompts it meets are answered.
        ident = self.browser.send("browsingContext.navigate", context=self.context, url=url, wait="complete")
        self._reply(ident, "loading " + url)
        return self.evaluate("document.body ? document.body.innerText : ''")

    def evaluate(self, expression):
        """The value of a JavaScript expression (a promise is awaited), while
        the page's requests and prompts are answered."""
        ident = self.browser.send("script.evaluate", expression=expression, awaitPromise=True,
                                  target={"context": self.context}, resultOwnership="none")
        result = self._reply(ident, "the script")
        if result.get("type") == "exception":
            raise OSError("script failed: %s" % result.get("exceptionDetails"))
        return value_of(result["result"])

    def close(self):
        self.browser.command("browser.removeUserContext", userContext=self.user_context)
