"""A browser process of a temporary profile of its own: started in a
process group of its own, so that its helpers (content processes, the
network service) are stopped with it, and its directory removed once the
whole group has gone (helpers may still write into it after the browser's
own exit). The directory holds the profile and the browser's TMPDIR and
HOME: Chromium puts its singleton socket in a directory of its own under
TMPDIR, and both browsers write crash-report settings and caches under
HOME (Firefox a Downloads folder too), which they leave behind."""
import os
import shutil
import signal
import subprocess
import tempfile
import time


class BrowserProcess:
    """argv(profile) gives the command line; the browser's standard error
    goes to a log beside the profile, read by stderr()."""

    def __init__(self, prefix, argv):
        self.directory = tempfile.mkdtemp(prefix=prefix)
        self.profile = os.path.join(self.directory, "profile")
        tmp = os.path.join(self.directory, "tmp")
        home = os.path.join(self.directory, "home")
        for path in (self.profile, tmp, home):
            os.mkdir(path, 0o700)
        environment = dict(os.environ, TMPDIR=tmp, HOME=home)
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            environment.pop(name, None)  # under HOME, as their defaults are
        self.log = open(os.path.join(self.directory, "stderr.log"), "w+")
        self.process = subprocess.Popen(argv(self.profile), stdout=subprocess.DEVNULL, stderr=self.log,
                                        env=environment, start_new_session=True)

    def running(self):
        return self.process.poll() is None

    def stderr(self):
        self.log.seek(0)
        return self.log.read()

    def stop(self, grace=30):
        """Waits up to grace seconds for an exit already asked for, then
        SIGTERM, then SIGKILL; the same for the group; then the directory goes."""
        try:
            self.process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        deadline = time.monotonic() + 30
        while True:
            try:
                os.killpg(self.process.pid, signal.SIGTERM if time.monotonic() < deadline else signal.SIGKILL)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        self.log.close()
        shutil.rmtree(self.directory, ignore_errors=True)
