#!/usr/bin/env python3
"""The real application window, driven over WebDriver (WebKitWebDriver, plain W3C
protocol on a loopback port). Run under Xvfb:

    window_e2e.py <vireoviewer binary> <output folder>

Checks that the page loads from the embedded assets, that it reaches native commands and
receives an event, that a script in an epub: iframe reaches no command, and saves a
screenshot as <output folder>/window.png."""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

APP, OUT = sys.argv[1], sys.argv[2]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as res:
                return json.loads(res.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}")

    def s(self, method, path, body=None):
        return self.call(method, f"/session/{self.session}{path}", body)

    def run_async(self, script):
        return self.s("POST", "/execute/async", {"script": script, "args": []})


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("ok:", what)


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    home = os.path.join(OUT, "home")
    env = dict(os.environ)
    for var, sub in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config")):
        env[var] = os.path.join(home, sub)
        os.makedirs(env[var])
    # The GUI libraries keep caches for the process lifetime; leak reports would be noise.
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    data_dir = os.path.join(env["XDG_DATA_HOME"], "app.vireoviewer")
    books = os.path.join(data_dir, "books")
    os.makedirs(books)
    marker = os.path.join(books, "keep.epub")
    with open(marker, "wb") as f:
        f.write(b"not a book")
    with open(os.path.join(books, "left.epub.part"), "wb") as f:
        f.write(b"half")

    port = free_port()
    driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env=env)
    d = Driver(port)
    try:
        for _ in range(100):
            try:
                d.call("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError, AssertionError):
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "vireoviewer",
            "webkitgtk:browserOptions": {"binary": APP, "args": ["--automation"]},
        }}}
        d.session = d.call("POST", "/session", caps)["sessionId"]
        d.s("POST", "/timeouts", {"script": 30000})
        d.s("POST", "/url", {"url": "app://localhost/index.html"})

        check(d.s("GET", "/title") == "Vireo Viewer", "the page loads from the embedded assets")
        check(not os.path.exists(os.path.join(books, "left.epub.part")), "start-up removed the partial file")

        page = d.run_async("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const out = {};
              out.version = await window.vireo.invoke("plugin:app|version");
              out.voices = await window.vireo.invoke("tts_list_voices");
              try { await window.vireo.invoke("library_open", {file: "../x"}); }
              catch (e) { out.badName = e; }
              try { await window.vireo.invoke("no_such_command"); }
              catch (e) { out.notFound = e; }
              const got = new Promise((r) => window.vireo.listen("e2e-ping", ({payload}) => r(payload)));
              await window.vireo.invoke("plugin:event|emit", {event: "e2e-ping", payload: {n: 7}});
              out.event = await got;
              return out;
            })().then(done, (e) => done({failed: String(e)}));
        """)
        print("page:", json.dumps(page, ensure_ascii=False))
        check(page.get("version") == "1.8.3", "a shell command answers")
        check(page.get("voices") == [], "an application command answers")
        check(page.get("badName") == "잘못된 책 이름입니다.", "a failing command rejects with its plain text")
        check(page.get("notFound") == "Command no_such_command not found", "an unknown command is not found")
        check(page.get("event") == {"n": 7}, "the page receives an event from the native side")

        # A chapter-like document in an epub: iframe must not reach any command.
        d.run_async("""
            const done = arguments[arguments.length - 1];
            const f = document.createElement("iframe");
            f.id = "probe";
            f.src = "epub://localhost/0000/chapter.xhtml";
            f.onload = () => done(true);
            document.body.append(f);
        """)
        frame = d.s("POST", "/element", {"using": "css selector", "value": "#probe"})
        d.s("POST", "/frame", {"id": frame})
        inner = d.run_async("""
            const done = arguments[arguments.length - 1];
            const out = {bridge: typeof window.vireo, origin: location.origin};
            const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vireo;
            out.handler = !!h;
            if (!h) { done(out); return; }
            const call = JSON.stringify({nonce: "guess", cmd: "wipe_app_data", args: {}});
            h.postMessage(call).then((t) => { out.answer = JSON.parse(t); done(out); },
                                     (e) => { out.rejected = String(e); done(out); });
        """)
        print("iframe:", json.dumps(inner, ensure_ascii=False))
        check(inner.get("bridge") == "undefined", "the iframe has no bridge")
        answer = inner.get("answer") or {}
        check("answer" not in inner or "error" in answer, "the iframe's direct call is refused")
        if "error" in answer:
            check("not allowed" in answer["error"], "the refusal names the reason")
        d.s("POST", "/frame/parent", {})
        time.sleep(0.5)
        check(os.path.exists(marker), "the books folder is untouched")
        check(d.s("GET", "/title") == "Vireo Viewer", "the application still runs")

        png = base64.b64decode(d.s("GET", "/screenshot"))
        with open(os.path.join(OUT, "window.png"), "wb") as f:
            f.write(png)
        check(png.startswith(b"\x89PNG"), "screenshot saved to " + os.path.join(OUT, "window.png"))
    finally:
        if d.session:
            try:
                d.s("DELETE", "")
            except Exception as e:  # the session may already be gone after a failure
                print("closing the session:", e)
        driver_proc.terminate()
        driver_proc.wait(timeout=20)


if __name__ == "__main__":
    main()
