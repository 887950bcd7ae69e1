#!/usr/bin/env python3
"""The real application window, driven over WebDriver, on a private Xvfb screen:

    window_e2e.py <vireoviewer binary> <output folder>

Checks that the page loads from the embedded assets, that it reaches native commands and
receives an event, that a book's script in an epub: iframe does not run and a script run there
all the same reaches no command, and saves a screenshot as <output folder>/window.png."""

import json
import os
import re
import shutil
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_app import app_environment, app_window, check  # noqa: E402

APP, OUT = sys.argv[1], sys.argv[2]


# A chapter whose own script tries the commands that would hurt most, straight through the
# message handler that WebKit exposes to every frame, and writes what happened into the page.
# The book server's policy keeps the script from running; the test runs it in the frame itself.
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


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    env = app_environment(os.path.join(OUT, "home"))
    data_dir = os.path.join(env["XDG_DATA_HOME"], "app.vireoviewer")
    books = os.path.join(data_dir, "books")
    os.makedirs(books)
    marker = os.path.join(books, "keep.epub")
    with open(marker, "wb") as f:
        f.write(b"not a book")
    with open(os.path.join(books, "left.epub.part"), "wb") as f:
        f.write(b"half")
    write_probe_epub(os.path.join(books, "probe.epub"))
    with app_window(APP, env) as d:
        d.start()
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

        # A book chapter in an epub: iframe: its own script does not run, and run there all the
        # same, it reaches no command.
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
        d.enter_frame("#chapter")
        time.sleep(2)  # the chapter's own script has had its chance
        check(d.run("return document.getElementById('result').textContent;") == "pending",
              "the chapter's own script does not run")
        d.run(PROBE_JS)
        origin, text = d.wait_for("const r = document.getElementById('result')?.textContent; "
                                  "return r && r !== 'pending' ? [location.origin, r] : null;",
                                  "the probe script to run in the chapter's frame")
        result = json.loads(text)
        print("chapter:", json.dumps(result, ensure_ascii=False))
        check(origin == "epub://localhost", "the chapter runs under the epub origin")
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
        d.leave_frame()
        time.sleep(0.5)
        check(os.path.exists(marker) and os.path.exists(os.path.join(books, "probe.epub")),
              "the books folder is untouched")
        check(d.s("GET", "/title") == "Vireo Viewer", "the application still runs")

        with open(os.path.join(data_dir, "logs", "vireoviewer.log"), encoding="utf-8") as f:
            log = f.read()
        check(re.search(r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[WARN\]\[shell\] refused page call: "
                        r"command library_remove not allowed from a frame$", log, re.M) is not None,
              "the refusals are in the log file")

        d.screenshot(os.path.join(OUT, "window.png"))


if __name__ == "__main__":
    main()
