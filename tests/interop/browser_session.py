"""What the two browser drivers share (devtools.py for Chromium, bidi.py
for Firefox): finding the browser, a session over its WebSocket with
numbered commands and the events read meanwhile, and a page's records of
the login prompts and of what the browser sent."""
import json
import os
import shutil
import time


def find_browser(variable, *names):
    """$variable, or the first of names on PATH; None if absent."""
    named = os.environ.get(variable)
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


class Session:
    """A browser's process (self.process) and the WebSocket to it
    (self.ws), both opened and closed by the driver: each command takes
    the next number, and what arrives while a reply is awaited is queued
    for message(). Stopped on leaving a with-block."""

    def __init__(self, timeout):
        self.timeout = timeout
        self.next_id = 0
        self.queue = []  # messages read while waiting for another reply

    def stderr(self):
        return self.process.stderr()

    def message(self):
        return self.queue.pop(0) if self.queue else json.loads(self.ws.receive())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Tab:
    """A page's records: (url, scheme, realm) of each prompt, the
    responses' (url, status) by request id, the Authorization values in
    the order sent, and replies read while waiting. The driver's
    _handle(event) answers an event and says whether the page loaded."""

    def __init__(self, browser, credentials):
        self.browser = browser
        self.credentials = credentials
        self.prompts = []
        self.statuses = {}
        self.authorization = []
        self.replies = {}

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
