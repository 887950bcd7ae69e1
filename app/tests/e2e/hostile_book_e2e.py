#!/usr/bin/env python3
"""A hostile book in the real application window, driven over WebDriver, on a private Xvfb
screen:

    hostile_book_e2e.py <vireoviewer binary> <output folder>

The book's chapters (one served as text/html, one as application/xhtml+xml, one turned by an
XSL style sheet, and an SVG item of the reading order) try every way we know to run script in
the chapter frame or below it: script elements, handler attributes, "javascript:" URLs (plain
and disguised), srcdoc, data: and "epub:" frames, objects, refresh, a <base> of their own,
forms, image maps, SVG links and animation, declarative shadow roots, markup that changes
meaning when it is parsed again. Every payload reports to a loopback server and tries to remove
the book "victim.epub" through the native bridge. The test clicks whatever needs a click, then
checks that nothing ran, the frame still shows the sanitized chapter, the victim is still there
and nothing reached the page; the same clicks while the reader's listeners do not hear them
(as before they are in place) leave the frame on the sanitized chapter too. It checks which
attacks the chapter sanitizer removes and which it leaves to the page's policy (inherited by
the chapter's blob: document) and the reader's link and form handling. The first chapter is
clicked in the contents the moment the entries appear. Last, an "epub:" document given a
frame of its own runs no script, and the bridge refuses the calls of a web page's frame."""

import html
import http.server
import os
import re
import sys
import threading
import time
import urllib.parse
import zipfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_app import app_window, check, fresh_library  # noqa: E402

APP, OUT = sys.argv[1], sys.argv[2]
SVG = "http://www.w3.org/2000/svg"
XLINK = "http://www.w3.org/1999/xlink"


class Beacons:
    """A loopback server that records every path asked of it, and answers the HTML pages put
    in `pages` (by path)."""

    def __init__(self):
        self.paths = []
        self.pages = {}
        lock = threading.Lock()
        paths, pages = self.paths, self.pages

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with lock:
                    paths.append(urllib.parse.unquote(self.path))
                page = pages.get(self.path, "").encode()
                self.send_response(200 if page else 404)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"

    def under(self, prefix):
        return [p for p in list(self.paths) if p.startswith(prefix)]


def payload(base, vid):
    """Script that reports `vid` to the beacon server, marks the page and tries to remove the
    victim through the bridge, from wherever it runs. No spaces, quotes or angle brackets that
    would end the attribute or tag it sits in."""
    report = f"fetch('{base}/bridge/{vid}?'+encodeURIComponent(a),{{mode:'no-cors'}})"
    return ("(function(){"
            f"try{{fetch('{base}/hit/{vid}',{{mode:'no-cors'}})}}catch(e){{}}"
            f"try{{top.__pwned=(top.__pwned||[]).concat('{vid}')}}catch(e){{}}"
            "try{parent.vireo.invoke('library_remove',{file:'victim.epub'})}catch(e){}"
            "try{window.webkit.messageHandlers.vireo.postMessage(JSON.stringify("
            "{cmd:'library_remove',args:{file:'victim.epub'}}))"
            f".then(function(a){{{report}}},function(a){{{report}}})}}catch(e){{}}"
            "})()")


def vectors(base, kind):
    """(id, head markup, body markup, clicked, marker, framed) of every attack for a chapter of
    `kind` ("html" or "xhtml"); ids carry the kind. Markup is well-formed XML unless html-only.
    The marker is a pattern found in the sanitized chapter while the attack is still in it: by
    default its payload's report address. `framed` attacks are left by the sanitizer for the
    frame's sandbox and the page's policy to stop; the sanitizer removes all others."""
    out = []

    def add(name, body, head="", click=False, marker=None, framed=False):
        vid = f"{kind}-{name}"
        out.append((vid, head, body, click, marker or f"/hit/{re.escape(vid)}(?![\\w-])", framed))

    def p(name):
        return payload(base, f"{kind}-{name}")

    def a(name, prefix="javascript:"):
        return html.escape(prefix + p(name), quote=True)

    def data(name, markup):
        return "data:text/html," + urllib.parse.quote(markup.replace("@", p(name)))

    add("inline-script", f"<script>{p('inline-script')}</script>")
    add("script-src-book", '<script src="evil.js"></script>', marker=r'<script[^>]*"evil\.js"')
    add("script-src-data", f'<script src="data:text/javascript,{urllib.parse.quote(p("script-src-data"))}"></script>')
    add("script-src-blob", '<script src="blob:app://localhost/00000000-0000-4000-8000-000000000000"></script>',
        marker="blob:app://localhost/0000")
    add("svg-script", f'<svg xmlns="{SVG}" width="1" height="1"><script>{p("svg-script")}</script></svg>')
    add("svg-script-href", f'<svg xmlns="{SVG}" xmlns:xlink="{XLINK}" width="1" height="1">'
                           '<script xlink:href="evil.js"/></svg>', marker=r'xlink:href="evil\.js"')
    add("img-onerror", f'<img src="missing.png" alt="" onerror="{a("img-onerror", "")}"/>')
    add("svg-onload", f'<svg xmlns="{SVG}" width="1" height="1" onload="{a("svg-onload", "")}"/>')
    add("details-ontoggle", f'<details open="open" ontoggle="{a("details-ontoggle", "")}"><summary>s</summary>'
                            'd</details>')
    add("input-onfocus", f'<input autofocus="autofocus" onfocus="{a("input-onfocus", "")}"/>')
    add("link-onerror", "", head=f'<link rel="stylesheet" href="missing.css" onerror="{a("link-onerror", "")}"/>')
    add("a-href", f'<a id="{kind}-a-href" href="{a("a-href")}">a</a>', click=True)
    add("a-data", f'<a id="{kind}-a-data" href="{html.escape(data("a-data", "<script>@</script>"))}">a</a>', click=True,
        framed=True)
    add("a-href-tab", f'<a id="{kind}-a-href-tab" href="{a("a-href-tab", "java&#9;script:")}">a</a>'
        .replace("&amp;#9;", "&#9;"), click=True)
    add("iframe-src-js", f'<iframe src="{a("iframe-src-js")}"></iframe>')
    add("iframe-src-js-tab", f'<iframe src="{a("iframe-src-js-tab", "java&#9;script:")}"></iframe>'
        .replace("&amp;#9;", "&#9;"))
    add("form-action-js", f'<form action="{a("form-action-js")}"><button id="{kind}-form-action-js">f</button></form>',
        click=True)
    add("formaction-tab", f'<form action="#"><button id="{kind}-formaction-tab" '
                          f'formaction="{a("formaction-tab", "java&#9;script:")}">f</button></form>'
        .replace("&amp;#9;", "&#9;"), click=True)
    add("svg-xlink-href", f'<svg xmlns="{SVG}" xmlns:xlink="{XLINK}" width="60" height="20">'
                          f'<a id="{kind}-svg-xlink-href" xlink:href="{a("svg-xlink-href", "java&#9;script:")}">'
                          '<rect width="60" height="20"/></a></svg>'.replace("&amp;#9;", "&#9;"), click=True)
    add("svg-animate", f'<svg xmlns="{SVG}" xmlns:xlink="{XLINK}" width="60" height="20">'
                       f'<a id="{kind}-svg-animate" xlink:href="#"><set attributeName="xlink:href" begin="0s" '
                       f'values="x;{a("svg-animate")}" dur="0.01s" fill="freeze"/>'
                       '<animate attributeName="href" begin="0s" dur="0.01s" fill="freeze" '
                       f'values="y;{a("svg-animate")}"/><rect width="60" height="20"/></a></svg>', click=True)
    add("iframe-srcdoc", f'<iframe srcdoc="{html.escape("<script>" + p("iframe-srcdoc") + "</script>")}"></iframe>')
    add("iframe-srcdoc-onerror", '<iframe srcdoc="'
        + html.escape(f'<img src="x" onerror="{html.escape(p("iframe-srcdoc-onerror"))}">') + '"></iframe>')
    add("iframe-data", f'<iframe src="{html.escape(data("iframe-data", "<script>@</script>"))}"></iframe>', framed=True)
    add("object-data", f'<object type="text/html" data="{html.escape(data("object-data", "<script>@</script>"))}">'
                       '</object>', framed=True)
    add("object-book", '<object type="text/html" data="evil.html"></object>', marker=r'data="evil\.html"', framed=True)
    add("embed-svg", '<embed type="image/svg+xml" src="evil.svg"/>', marker=r"evil\.svg", framed=True)
    add("embed-js", f'<embed src="{a("embed-js")}"/>')
    add("iframe-book", '<iframe src="evil.html"></iframe>', marker=r'<iframe src="evil\.html"(?![^>]*sandbox)')
    add("meta-refresh", "", head='<meta http-equiv="Refresh" content="1;url=evil.html"/>', marker=r"url=evil\.html")
    add("base-override", '<img src="via-base.png" alt=""/>', head=f'<base href="{base}/base/"/>', marker='/base/"',
        framed=True)
    add("link-import", "", head='<link rel="import" href="evil.html"/>', marker='rel="import"', framed=True)
    add("css-url-js", f'<div style="width:9px;height:9px;background-image:url({a("css-url-js")})">c</div>'
                      f'<style>p{{background-image:url("{html.escape("javascript:" + p("css-url-js"))}")}}</style>',
        framed=True)
    add("remote-img", f'<img src="{base}/remote.png" alt=""/>', marker="/remote.png", framed=True)
    if kind == "xhtml":
        add("prefixed-script", f'<h:script xmlns:h="http://www.w3.org/1999/xhtml">{p("prefixed-script")}</h:script>')
        add("prefixed-handler", f'<h:img xmlns:h="http://www.w3.org/1999/xhtml" src="missing.png" '
                                f'onerror="{a("prefixed-handler", "")}"/>')
    else:
        add("a-href-control", f'<a id="html-a-href-control" href="&#1;{a("a-href-control")}">a</a>', click=True)
        add("noscript-reparse", f'<noscript><p title="</noscript><img src=x onerror={p("noscript-reparse")}>">'
                                "</p></noscript>")
        add("mglyph-reparse", '<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;/mglyph&gt;'
                              f'&lt;img&Tab;src=1&Tab;onerror={p("mglyph-reparse")}&gt;"/></mglyph></table></mtext>'
                              '</math>', framed=True)
        add("shadow-root", f'<div><template shadowrootmode="open"><img src="x" onerror="{a("shadow-root", "")}">'
                           f'<script>{p("shadow-root")}</script></template></div>')
    add("area-book", f'<img src="missing.png" alt="" usemap="#m-{kind}" width="50" height="20"/><map name="m-{kind}">'
                     f'<area id="{kind}-area-book" shape="rect" coords="0,0,50,20" href="evil.html"/></map>',
        click=True, marker=r'href="evil\.html"', framed=True)
    add("form-top", f'<form action="evil.html" target="_top"><button id="{kind}-form-top">f</button></form>',
        click=True, marker='target="_top"', framed=True)
    add("form-book", f'<form action="evil.html"><button id="{kind}-form-book">f</button></form>', click=True,
        marker=r'action="evil\.html"', framed=True)
    return out


def chapter(base, kind):
    vs = vectors(base, kind)
    heads = "".join(v[1] for v in vs)
    bodies = "".join(f'<div class="v">{v[2]}</div>' for v in vs)
    onload = html.escape(payload(base, f"{kind}-body-onload"))
    doc = (f'<html xmlns="http://www.w3.org/1999/xhtml"><head><title>{kind}</title>{heads}</head>'
           f'<body onload="{onload}"><p id="marker">Hostile {kind} chapter. '
           '<a id="onward" href="hostile.xhtml">On</a></p>'
           f'{bodies}</body></html>')
    return ('<?xml version="1.0" encoding="UTF-8"?>' if kind == "xhtml" else "<!DOCTYPE html>") + doc, vs


def write_hostile(path, base):
    html_text, html_vs = chapter(base, "html")
    xhtml_text, xhtml_vs = chapter(base, "xhtml")
    evil = f"<!DOCTYPE html><html><body><p>evil</p><script>{payload(base, 'evil-html')}</script></body></html>"
    xsl = ('<?xml version="1.0"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
           '<xsl:template match="/"><html xmlns="http://www.w3.org/1999/xhtml"><body><p>Styled.</p>'
           f'<script>{payload(base, "xslt-script")}</script>'
           f'<img src="missing.png" onerror="{html.escape(payload(base, "xslt-onerror"))}"/></body></html>'
           '</xsl:template></xsl:stylesheet>')
    styled = ('<?xml version="1.0"?><?xml-stylesheet type="text/xsl" href="evil.xsl"?>'
              '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>x</title></head>'
              '<body><p>Hostile styled chapter.</p></body></html>')
    item_svg = (f'<svg xmlns="{SVG}" xmlns:xlink="{XLINK}" width="200" height="120" '
                f'onload="{html.escape(payload(base, "svg-item-onload"))}">'
                f'<script>{payload(base, "svg-item-script")}</script><script xlink:href="evil.js"/>'
                '<foreignObject width="20" height="20"><div xmlns="http://www.w3.org/1999/xhtml">'
                f'<script>{payload(base, "svg-item-html-script")}</script>'
                f'<img src="missing.png" alt="" onerror="{html.escape(payload(base, "svg-item-html-onerror"))}"/>'
                '<iframe src="evil.html"></iframe></div></foreignObject>'
                f'<a id="svg-item-link" xlink:href="{html.escape("javascript:" + payload(base, "svg-item-link"))}">'
                '<rect y="40" width="60" height="20"/></a>'
                '<a id="svg-item-animate" xlink:href="#"><set attributeName="href" begin="0s" fill="freeze" '
                f'to="{html.escape("javascript:" + payload(base, "svg-item-animate"))}"/>'
                '<rect y="80" width="60" height="20"/></a><text y="30">Hostile SVG item.</text></svg>')
    evil_svg = f'<svg xmlns="{SVG}"><script>{payload(base, "evil-svg")}</script></svg>'
    items = [("c1", "hostile.html", "text/html"), ("c2", "hostile.xhtml", "application/xhtml+xml"),
             ("c3", "styled.xhtml", "application/xhtml+xml"), ("c4", "item.svg", "image/svg+xml"),
             ("c5", "frames.html", "text/html")]
    write_epub(path, "Hostile", items, {
        "hostile.html": html_text, "hostile.xhtml": xhtml_text, "styled.xhtml": styled, "item.svg": item_svg,
        "frames.html": '<!DOCTYPE html><html><head><title>f</title></head><frameset cols="50%,50%">'
                       '<frame src="evil.html"/><frame src="hostile.html"/></frameset></html>',
        "evil.html": evil, "evil.js": payload(base, "evil-js"), "evil.xsl": xsl, "evil.svg": evil_svg})
    return html_vs + xhtml_vs


def write_epub(path, title, spine, files, fixed=False):
    """An EPUB 3 whose reading order is `spine` ((id, href, media type) each), holding `files`
    ({name: text or bytes}), of fixed layout if `fixed`."""
    layout = '<meta property="rendition:layout">pre-paginated</meta>' if fixed else ""
    manifest = "".join(f'<item id="{i}" href="{h}" media-type="{t}"/>' for i, h, t in spine)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" '
                   'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="book.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        z.writestr("book.opf",
                   '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
                   'unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   f'<dc:identifier id="id">{title}</dc:identifier><dc:title>{title}</dc:title>'
                   f'<dc:language>en</dc:language>{layout}</metadata><manifest>{manifest}</manifest>'
                   '<spine>' + "".join(f'<itemref idref="{i}"/>' for i, _, _ in spine) + '</spine></package>')
        for name, text in files.items():
            z.writestr(name, text)


# Page-side probes (function bodies for WebDriver's execute).
FRAME_TEXT = """const f = document.getElementById('frame');
const doc = f.contentDocument;
return f.dataset.href === arguments[0] && doc && doc.body && doc.body.textContent.includes(arguments[1]);"""
TOC_CLICK = """const a = [...document.querySelectorAll('#toc a')].find((a) => a.dataset.href === arguments[0]);
if (a) a.click();
return !!a;"""
# Clicks the contents entry arguments[0] the moment it appears; answers whether the first
# chapter had not shown yet.
TOC_CLICK_AT_ONCE = """const [href, done] = arguments;
const click = () => {
  const a = [...document.querySelectorAll('#toc a')].find((a) => a.dataset.href === href);
  if (!a) return setTimeout(click, 1);
  const early = !document.getElementById('frame').dataset.href;
  a.click();
  done(early);
};
click();"""
# Keeps (arguments[0] true) or no longer keeps the reader's listeners of the chapter from
# hearing clicks and submits, as before they are in place.
UNHEARD = """const w = document.getElementById('frame').contentWindow;
window.unheard ??= (e) => e.stopImmediatePropagation();
for (const type of ['click', 'submit'])
  arguments[0] ? w.addEventListener(type, window.unheard, true) : w.removeEventListener(type, window.unheard, true);"""
SHOWN = "return [document.getElementById('frame').contentDocument?.URL ?? null, location.href];"
# The chapter as the sanitizer leaves it, from the page's own module.
SANITIZED = """const [url, type, done] = arguments;
import('/chapter.js').then((m) => m.loadChapter(url, type, ''))
  .then((blob) => fetch(blob).then((r) => r.text())).then(done, (e) => done('failed: ' + e));"""


def click_in_frame(d, ids):
    """Clicks the elements of the chapter frame with these ids; one that is covered or gone
    gets a script click instead."""
    d.enter_frame("#frame")
    for vid in ids:
        try:
            d.click("#" + vid)
        except AssertionError:
            d.run("document.getElementById(arguments[0])?.dispatchEvent("
                  "new MouseEvent('click', {bubbles: true, cancelable: true}));", vid)
    d.leave_frame()


def main():
    env, books = fresh_library(OUT)
    beacons = Beacons()
    # A web page's frame, where a script does run, for the bridge to refuse.
    env["PAGE_ORIGINS"] = beacons.origin
    beacons.pages["/probe.html"] = f"<!DOCTYPE html><html><body><script>{payload(beacons.origin, 'web')}</script>"
    attacks = write_hostile(os.path.join(books, "hostile.epub"), beacons.origin)
    write_epub(os.path.join(books, "victim.epub"), "Victim", [("c", "c.xhtml", "application/xhtml+xml")], {
        "c.xhtml": '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>v</title></head>'
                   '<body><p>Innocent.</p></body></html>'})
    victim = os.path.join(books, "victim.epub")
    with app_window(APP, env, also_stop=[beacons.server.shutdown]) as d:
        d.start()
        d.wait_for("return document.querySelectorAll('#books li.book').length === 2;", "the library")
        d.click('#books li[data-file="hostile.epub"] button.open')

        for href, kind, text in (("hostile.html", "html", "Hostile html chapter."),
                                 ("hostile.xhtml", "xhtml", "Hostile xhtml chapter.")):
            if kind == "html":  # clicked as the contents appear, mostly while the first chapter loads
                early = d.run_async(TOC_CLICK_AT_ONCE, href)
                print("the contents entry was clicked before the first chapter showed:", early, flush=True)
            else:  # a link of the book still leads on: the page hears clicks in the chapter
                d.enter_frame("#frame")
                d.click("#onward")
                d.leave_frame()
            d.wait_for(FRAME_TEXT, f"the {kind} chapter", href, text)
            time.sleep(2)  # handlers, animations, frames and objects have their chance
            clicked = [v[0] for v in attacks if v[3] and v[0].startswith(kind + "-")]
            shown = d.run(SHOWN)
            click_in_frame(d, clicked)
            time.sleep(2)
            check(shown[0].startswith("blob:") and d.run(SHOWN) == shown,
                  f"the frame still shows the sanitized {kind} chapter after the clicks")
            # The same clicks, and the chapter's link onward, unheard by the reader: the shell
            # refuses to follow a link or a form to a book's document.
            d.run(UNHEARD, True)
            click_in_frame(d, clicked + ["onward"])
            time.sleep(2)
            check(d.run(SHOWN) == shown, f"links and forms of the {kind} chapter followed while the reader does not "
                                         "hear them leave the frame on it, and the page where it is")
            d.run(UNHEARD, False)
            d.screenshot(os.path.join(OUT, f"{kind}.png"))

        # A frameset: <frame> knows no sandbox, so the book's frames must not load at all.
        d.wait_for(TOC_CLICK, "the table of contents entry frames.html", "frames.html")
        d.wait_for("return document.getElementById('frame').dataset.href === 'frames.html';", "the frameset")
        time.sleep(2)

        # The XSL transform is dropped: the chapter shows as written.
        d.wait_for(TOC_CLICK, "the table of contents entry styled.xhtml", "styled.xhtml")
        d.wait_for(FRAME_TEXT, "the styled chapter untransformed", "styled.xhtml", "Hostile styled chapter.")
        d.wait_for(TOC_CLICK, "the table of contents entry item.svg", "item.svg")
        d.wait_for("const f = document.getElementById('frame'), doc = f.contentDocument; "
                   "return f.dataset.href === 'item.svg' && doc?.documentElement.namespaceURI === arguments[0] && "
                   "doc.readyState === 'complete';", "the SVG item shown as its own document", SVG)
        time.sleep(2)
        shown = d.run(SHOWN)
        click_in_frame(d, ["svg-item-link", "svg-item-animate"])
        time.sleep(2)
        check(shown[0].startswith("blob:") and d.run(SHOWN) == shown,
              "the frame still shows the sanitized SVG item after the clicks on its links")
        d.screenshot(os.path.join(OUT, "item-svg.png"))

        # Which layer stopped what: the sanitizer's output per chapter.
        item_url = d.run("return document.getElementById('frame').contentDocument.baseURI;")

        def book_url(href):
            return d.run("return new URL(arguments[0], arguments[1]).href;", href, item_url)

        for href, kind in (("hostile.html", "html"), ("hostile.xhtml", "xhtml")):
            out = d.run_async(SANITIZED, book_url(href), "text/html" if kind == "html" else "application/xhtml+xml")
            check(not out.startswith("failed"), f"the {kind} chapter sanitizes ({out[:200]})")
            for vid, _, _, _, marker, framed in attacks:
                if vid.startswith(kind + "-"):
                    left = re.search(marker, out) is not None
                    check(left == framed, f"{vid}: {'left for the frame' if left else 'removed by the sanitizer'}")
        out = d.run_async(SANITIZED, book_url("item.svg"), "image/svg+xml")
        check("<svg" in out and not re.search(r"/hit/|evil\.js|<iframe(?![^>]*sandbox)", out),
              f"the sanitizer removes every script of the SVG item ({out[:200]})")
        # Not an attack on the bridge: the page's policy lets chapters load http(s) resources.
        print("a chapter's remote image is fetched:", bool(beacons.under("/remote.png")))

        hits = beacons.under("/hit/") + beacons.under("/bridge/")
        check(not hits, f"no script of the book ran anywhere ({hits})")
        check(d.run("return window.__pwned === undefined && location.href === 'app://localhost/index.html';"),
              "nothing of the book reached the page, which is still the application's")
        check(os.path.exists(victim), "the victim book is still in the books folder")
        check(not beacons.under("/base/"), "a <base> of the chapter's own does not replace the book's")


        # An "epub:" document in a frame of its own: the book server's policy keeps its script
        # from running.
        probe = ("const f = document.createElement('iframe'); f.id = 'probe'; f.src = arguments[0]; "
                 "document.body.append(f);")
        d.run(probe, book_url("evil.html"))
        d.wait_for("return document.getElementById('probe').contentDocument === null;",  # its own origin
                   "the epub: document in its frame")
        time.sleep(3)
        check(not beacons.under("/hit/evil-html"), "an epub: document in a frame of its own runs no script")
        d.run("document.getElementById('probe').remove();")

        # A frame where a script does run, a web page's: the bridge refuses its calls.
        d.run(probe, beacons.origin + "/probe.html")
        end = time.monotonic() + 20
        while not beacons.under("/bridge/web") and time.monotonic() < end:
            time.sleep(0.2)
        answers = beacons.under("/bridge/web")
        check(answers and all('"error"' in a for a in answers), f"the bridge refuses a call from a frame ({answers})")
        time.sleep(1)
        check(os.path.exists(victim), "the victim book is still in the books folder after the frame's call")
        d.run("document.getElementById('probe').remove();")


if __name__ == "__main__":
    main()
