"""Driving the real application window over WebDriver: WebKitWebDriver on a loopback port,
plain W3C protocol through urllib. Shared by the end-to-end scripts in this folder."""

import atexit
import base64
import contextlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def require_corpus(corpus):
    """Ends the test as skipped (status 77, which CTest counts as a skip) when the sample
    corpus folder is absent."""
    if not os.path.isdir(os.path.join(corpus, "epub3-samples")):
        print(f"skipped: no sample corpus at {corpus} (set VIREO_CORPUS_DIR)", flush=True)
        sys.exit(77)


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("ok:", what, flush=True)


def start_display():
    """A private Xvfb screen on a display number the server picks itself (no race with other
    servers starting at the same time); answers (process, DISPLAY value). The server does not
    reset when its last client leaves, so restarting the application never meets a resetting
    server."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        raise AssertionError("Xvfb did not start")
    return proc, ":" + number


def descendants(root):
    """The process ids below `root`, with their command names."""
    parent, name = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parent[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found, todo = {}, [root]
    while todo:
        pid = todo.pop()
        for child, p in parent.items():
            if p == pid:
                found[child] = name[child]
                todo.append(child)
    return found


def cpu_percent(root, name, seconds):
    """The CPU time that the processes below `root` whose command name starts with `name` take
    over the next `seconds`, in percent of one core."""
    def ticks():
        total = 0
        for pid, command in descendants(root).items():
            if command.startswith(name):
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])  # utime, stime
        return total
    before = ticks()
    time.sleep(seconds)
    return (ticks() - before) * 100 / seconds / os.sysconf("SC_CLK_TCK")


def write_threads(root, out):
    """Writes the threads of every process below `root` (the application, its web and network
    processes) to `out`, a file each."""
    for pid, name in descendants(root).items():
        path = os.path.join(out, f"threads-{name}-{pid}.txt")
        with open(path, "w") as f:
            subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"], stdout=f,
                           stderr=subprocess.STDOUT, timeout=120)
        print("threads written to", path, flush=True)


@contextlib.contextmanager
def app_window(app, env, also_stop=(), threads_to=None):
    """A private X screen (its DISPLAY set in `env`) and a WebKitWebDriver for `app`; yields
    the Driver, which writes the threads of the application's processes to the folder
    `threads_to`, if given, when a call gets no answer. Afterwards, whatever happened, quits
    the driver, calls each of `also_stop` (say, a test server's shutdown) and stops the screen."""
    xvfb, env["DISPLAY"] = start_display()
    env.pop("XAUTHORITY", None)
    d = None
    try:
        d = Driver(app, env, threads_to)
        yield d
    finally:
        if d:
            d.quit()
        for stop in also_stop:
            stop()
        xvfb.terminate()
        xvfb.wait(timeout=20)


def app_environment(home):
    """An environment whose XDG folders lie under `home` (created)."""
    env = dict(os.environ)
    for var, sub in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config")):
        env[var] = os.path.join(home, sub)
        os.makedirs(env[var], exist_ok=True)
    # The single-instance socket lives in the runtime folder: a private one keeps this app
    # from handing its launch to another test's app running at the same time.
    # A short path under /tmp, since the socket's path must fit a socket address.
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="vireo-run-")
    atexit.register(shutil.rmtree, env["XDG_RUNTIME_DIR"], ignore_errors=True)
    # The GUI libraries keep caches for the process lifetime; leak reports would be noise.
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:suppressions=" + os.path.join(os.path.dirname(__file__), "ubsan.supp")
    return env


def fresh_library(out):
    """Empties `out` and makes an environment whose home lies under it, with an empty
    library folder: (environment, books folder)."""
    shutil.rmtree(out, ignore_errors=True)
    env = app_environment(os.path.join(out, "home"))
    books = os.path.join(env["XDG_DATA_HOME"], "app.vireoviewer", "books")
    os.makedirs(books)
    return env, books


class Driver:
    """One WebKitWebDriver process; `start()` launches the application in a new session."""

    def __init__(self, app, env, threads_to=None):
        self.app = app
        self.threads_to = threads_to  # where the threads go when a call gets no answer
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        self.timeout = 60  # seconds a call may take
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"], env=env)
        for _ in range(100):
            try:
                self.call("GET", "/status")
                return
            except (urllib.error.URLError, ConnectionError, AssertionError):
                time.sleep(0.1)
        raise AssertionError("WebKitWebDriver did not answer")

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=self.timeout) as res:
                return json.loads(res.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}")
        except (TimeoutError, urllib.error.URLError) as e:
            if self.threads_to and isinstance(getattr(e, "reason", e), TimeoutError):
                write_threads(self.proc.pid, self.threads_to)
                self.threads_to = None  # once: the calls after a freeze get no answer either
            raise

    def s(self, method, path, body=None):
        return self.call(method, f"/session/{self.session}{path}", body)

    def start(self, url="app://localhost/index.html", args=()):
        """Launches the application (with extra command-line `args`) and loads `url`."""
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "vireoviewer",
            "webkitgtk:browserOptions": {"binary": self.app, "args": ["--automation", *args]},
        }}}
        self.session = self.call("POST", "/session", caps)["sessionId"]
        self.s("POST", "/timeouts", {"script": 30000})
        self.s("POST", "/url", {"url": url})

    def stop(self):
        """Ends the session, which closes the application."""
        if self.session:
            try:
                self.s("DELETE", "")
            except Exception as e:  # the session may already be gone after a failure
                print("closing the session:", e)
            self.session = None

    def quit(self):
        self.stop()
        self.proc.terminate()
        self.proc.wait(timeout=20)

    def run(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.s("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, script, what, *args, timeout=30):
        """Polls `script` (a function body returning a value) until it answers truthy."""
        end = time.monotonic() + timeout
        while True:
            value = self.run(script, *args)
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.2)

    def find(self, css):
        return self.s("POST", "/element", {"using": "css selector", "value": css})

    def click(self, css):
        self.s("POST", f"/element/{self.find(css)['element-6066-11e4-a52e-4f735466cecf']}/click", {})

    def enter_frame(self, css):
        self.s("POST", "/frame", {"id": self.find(css)})

    def leave_frame(self):
        self.s("POST", "/frame/parent", {})

    def screenshot(self, path):
        # Two animation frames, so the picture shows what the last change drew.
        self.run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()));")
        png = base64.b64decode(self.s("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        check(png.startswith(b"\x89PNG"), "screenshot saved to " + path)
