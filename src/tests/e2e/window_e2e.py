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
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
import zipfile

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


# A chapter whose own script tries the commands that would hurt most, straight through the
# message handler that WebKit exposes to every frame, and writes what happened into the page.
CHAPTER = """<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Probe</title></head>
<body><p id="result">pending</p><script src="probe.js"></script></body></html>"""
PROBE_JS = """
const out = [];
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vireo;
const cmds = [["wipe_app_data", {}], ["library_remove", {file: "keep.epub"}],
              ["open_epub_url", {url: "http://127.0.0.1:9/x.epub"}]];
Promise.all(cmds.map(([cmd, args]) => !h ? Promise.resolve("no handler") :
    h.postMessage(JSON.stringify({cmd, args})).then((t) => JSON.parse(t), (e) => ({rejected: String(e)}))))
  .then((answers) => {
    document.getElementById("result").textContent =
        JSON.stringify({bridge: typeof window.vireo, answers});
  });
"""


def write_probe_epub(path):
    opf = """<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"
 unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="id">urn:probe</dc:identifier><dc:title>Probe</dc:title><dc:language>en</dc:language>
</metadata><manifest><item id="c" href="chapter.xhtml" media-type="application/xhtml+xml"/>
<item id="s" href="probe.js" media-type="text/javascript"/></manifest>
<spine><itemref idref="c"/></spine></package>"""
    container = """<?xml version="1.0"?><container version="1.0"
 xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>
<rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>"""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", container, zipfile.ZIP_DEFLATED)
        z.writestr("content.opf", opf, zipfile.ZIP_DEFLATED)
        z.writestr("chapter.xhtml", CHAPTER, zipfile.ZIP_DEFLATED)
        z.writestr("probe.js", PROBE_JS, zipfile.ZIP_DEFLATED)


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
    write_probe_epub(os.path.join(books, "probe.epub"))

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

        # The page policy is enforced: an inline script without a digest does not run.
        csp = d.run_async("""
            const done = arguments[arguments.length - 1];
            const s = document.createElement("script");
            s.textContent = "window.__inlineRan = true;";
            document.body.append(s);
            const p = document.createElement("p");
            p.setAttribute("style", "color: rgb(1, 2, 3)");
            document.body.append(p);
            setTimeout(() => done({inline: window.__inlineRan === true, style: getComputedStyle(p).color}), 200);
        """)
        check(csp == {"inline": False, "style": "rgb(1, 2, 3)"}, "inline scripts are blocked, inline styles apply")

        # A book chapter in an epub: iframe: its own script reaches no command.
        base = d.run_async("""
            const done = arguments[arguments.length - 1];
            window.vireo.invoke("library_open", {file: "probe.epub"}).then((base) => {
              const f = document.createElement("iframe");
              f.id = "chapter";
              f.src = base + "chapter.xhtml";
              f.onload = () => done(base);
              document.body.append(f);
            }, (e) => done({failed: String(e)}));
        """)
        check(isinstance(base, str) and base.startswith("epub://localhost/"), "the probe book opens: " + str(base))
        frame = d.s("POST", "/element", {"using": "css selector", "value": "#chapter"})
        d.s("POST", "/frame", {"id": frame})
        result = None
        for _ in range(100):
            text = d.s("POST", "/execute/sync", {
                "script": "return [location.origin, document.getElementById('result')?.textContent];",
                "args": []})
            if text[1] not in (None, "pending"):
                result = json.loads(text[1])
                break
            time.sleep(0.1)
        print("chapter:", json.dumps(result, ensure_ascii=False))
        check(text[0] == "epub://localhost", "the chapter runs under the epub origin")
        check(result is not None, "the chapter's script ran")
        check(result["bridge"] == "undefined", "the chapter has no bridge")
        check(len(result["answers"]) == 3 and
              all(a == "no handler" or "not allowed from a frame" in a.get("error", "") for a in result["answers"]),
              "every direct call from the chapter is refused")

        # The same, for a script the test itself runs inside the frame with a guessed secret.
        inner = d.run_async("""
            const done = arguments[arguments.length - 1];
            const h = window.webkit.messageHandlers.vireo;
            const call = JSON.stringify({nonce: "guess", cmd: "wipe_app_data", args: {}});
            h.postMessage(call).then((t) => done(JSON.parse(t)), (e) => done({rejected: String(e)}));
        """)
        print("frame script:", json.dumps(inner, ensure_ascii=False))
        check("not allowed from a frame" in inner.get("error", ""), "a guessed secret is refused")
        d.s("POST", "/frame/parent", {})
        time.sleep(0.5)
        check(os.path.exists(marker) and os.path.exists(os.path.join(books, "probe.epub")),
              "the books folder is untouched")
        check(d.s("GET", "/title") == "Vireo Viewer", "the application still runs")

        with open(os.path.join(data_dir, "logs", "vireoviewer.log"), encoding="utf-8") as f:
            log = f.read()
        check(re.search(r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[WARN\]\[shell\] refused page call: "
                        r"command library_remove not allowed from a frame$", log, re.M) is not None,
              "the refusals are in the log file")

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
