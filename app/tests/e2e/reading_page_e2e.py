#!/usr/bin/env python3
"""The reading page's behaviour around opening, turning, leaving and reopening books, in the
real application window driven over WebDriver on a private Xvfb screen:

    reading_page_e2e.py <vireoviewer binary> <output folder> <corpus folder> <part>

Each part is a test of its own, with a window and a library of its own:

- books: the window keeps answering while books of every kind follow one another (an
  audiobook that plays, a PDF, a DAISY book) and while a huge resource is being read; an LPF
  e-book shows its HTML chapters; the page counter never shows the book before; a
  fixed-layout book turns a page per press; a picture strip fills the frame's width; the
  keyboard reaches the text as a book opens and the arrows follow a right-to-left book; the
  reader's place is kept per book; a DAISY navigation file's headings lead to their text;
  Devanagari shows as letters; fetches of the page that fail show a sentence; a manifest
  linked from a web server opens without a false alarm and keeps its bookmarks, and the
  reader's place survives a restart.
- audiobooks: an audiobook reopens playing in a later track, and one that fails leaves an
  empty player; an audiobook of bare MP3 streams reopened soon after closing plays on from
  its place every time; a track taken while paused leaves the page idle; a track that never
  settles does not hold up the next.
- chapter_media: the audio and video of a chapter reopened quickly play at a click every
  time and leave the page idle when paused; a chapter's sound that cannot play shows its
  failure.
- contents: a contents entry clicked at any moment as a book opens ends on its chapter, also
  when the frame drops its navigation, and a move the frame never takes says so.
- late_font: the place in a chapter whose web font comes late holds through restarts.

Screenshots go to the output folder, and so do the threads of the application's processes
when the window freezes."""

import json
import os
import shutil
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reader_e2e import (CHAPTER_MEDIA, FRAME_STATE, LIBRARY, MEDIA_STATE, PDF_PAGE, WITH_TEXT,  # noqa: E402
                        click_play, open_row, quick_moves, reopen_media_quickly, reopen_quickly, serve,
                        show_library, to_library, write_audiobook, write_daisy3, write_epub, write_media_chapter_book,
                        write_mp3_audiobook, write_pdf, write_zip)
from webdriver_app import app_window, check, cpu_percent, fresh_library, require_corpus  # noqa: E402

# How often each delay of a click on a contents entry is tried.
QUICK_MOVE_ROUNDS = 12


def write_huge_resource_book(path, mib):
    """An EPUB carrying a resource of `mib` MiB, mostly zeros, deflated to a small file. Each
    MiB opens with 20 KiB of random bytes, so the entry expands about fifty times: slow to
    read, yet no compression bomb, which the reader refuses before inflating."""
    write_epub(path, "Heavy", {"c.xhtml": "<p>Light chapter.</p>"})
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        with z.open("zeros.bin", "w", force_zip64=True) as f:
            zeros = bytes((1 << 20) - (20 << 10))
            for _ in range(mib):
                f.write(os.urandom(20 << 10) + zeros)


def write_ncc_daisy(path):
    """A DAISY 2.02 book whose only text is its navigation file: each heading links to a SMIL
    point, which names the heading itself as its text."""
    gap = '<p style="height: 2500px">…</p>'
    ncc = ('<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head>'
           '<title>Heard Book</title></head><body>'
           f'<h1 id="h1"><a href="s1.smil#t1">First heading</a></h1>{gap}'
           f'<h1 id="h2"><a href="s2.smil#t2">Second heading</a></h1>{gap}</body></html>')

    def smil(n):
        return ('<?xml version="1.0" encoding="utf-8"?><smil><body><seq>'
                f'<par id="t{n}"><text src="ncc.html#h{n}"/><audio src="a{n}.wav" clip-begin="npt=0s" '
                'clip-end="npt=1s"/></par></seq></body></smil>')
    write_zip(path, {"ncc.html": ncc, "s1.smil": smil(1), "s2.smil": smil(2)})


def long_text(words):
    return "".join(f"<p>{words} {i}, and the line goes on for a while to fill the page.</p>" for i in range(120))


PLAYING = "const a = document.getElementById('audio'); return a.readyState >= 1 && !a.paused ? a.dataset.href : null;"
NOTICE = "const n = document.getElementById('notice'); return n.hidden ? null : n.textContent;"
# Makes the audio element's pipeline look as if it never settles: no metadata, no error, still
# loading, until window.stall.on is false.
STALL = """const a = document.getElementById('audio');
window.stall = {element: a, on: true, src: null};
for (const name of ['readyState', 'networkState']) {
  const real = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, name).get;
  Object.defineProperty(a, name, {configurable: true, get() {
    return window.stall.on && this.srcObject ? {readyState: 0, networkState: 2}[name] : real.call(this);
  }});
}
for (const type of ['loadedmetadata', 'error', 'emptied'])
  a.addEventListener(type, (e) => { if (window.stall.on) e.stopImmediatePropagation(); }, true);"""
# Makes the audio element report its duration as WebKit sometimes does: 0 at the only
# durationchange, the track's length some time after its metadata with no event at all.
LATE_DURATION = """const a = document.getElementById('audio');
const real = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'duration').get;
let known = false;
Object.defineProperty(a, 'duration', {configurable: true, get() { return known ? real.call(this) : 0; }});
a.addEventListener('loadedmetadata', () => setTimeout(() => { known = true; }, 500), {once: true});"""
# The chapter of write_late_font_publication once its font has come: its scrolling.
LATE_CHAPTER = """const f = document.getElementById('frame'), doc = f.contentDocument;
if (f.dataset.href !== 'late.html' || ![...doc.fonts].some((face) => face.family === 'Late' && face.status === 'loaded'))
  return null;
return {top: doc.scrollingElement.scrollTop, room: doc.scrollingElement.scrollHeight - doc.scrollingElement.clientHeight};"""
# The progression of the place kept for the publication at arguments[0], from the page's storage.
KEPT = """const records = JSON.parse(localStorage.getItem('annotations ' + arguments[0]) ?? '[]');
return records.find((r) => r.kind === 'place')?.progression;"""
# The audio player paused with its track of arguments[0] at its start.
PAUSED_AT_START = """const a = document.getElementById('audio');
return a.dataset.href === arguments[0] && a.readyState >= 1 && a.paused && a.currentTime === 0;"""
# Makes the reading frame drop the next arguments[0] navigations the page asks of it (every one
# for -1), as WebKitGTK drops the second of two navigations of a frame that overlap.
DROP = """const f = document.getElementById('frame');
const real = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'src');
let left = arguments[0];
window.dropped = 0;
Object.defineProperty(f, 'src', {configurable: true, get() { return real.get.call(this); }, set(value) {
  if (left === 0) return real.set.call(this, value);
  left--;
  window.dropped++;
}});"""
ENTRY = "[...document.querySelectorAll('#toc a')].find((a) => a.dataset.href.endsWith(arguments[0])).click();"
SCROLL = """const s = document.getElementById('frame').contentDocument.scrollingElement;
return {top: s.scrollTop, room: s.scrollHeight - s.clientHeight,
        href: document.getElementById('frame').dataset.href};"""
# The first Devanagari letters drawn in the font the chapter uses: identical pictures mean
# both fell back to the same empty box.
DEVANAGARI_DRAWN = """const doc = document.getElementById('frame').contentDocument;
const span = doc && doc.querySelector('#ln1 + span');
if (!span) return null;
const c = document.createElement('canvas');
c.width = 120; c.height = 60;
const g = c.getContext('2d');
const draw = (t) => {
  g.clearRect(0, 0, 120, 60);
  g.font = '32px ' + getComputedStyle(span).fontFamily;
  g.fillText(t, 10, 45);
  return g.getImageData(0, 0, 120, 60).data.join(',');
};
return {different: draw('क') !== draw('ख'), inked: /[1-9]/.test(draw('क'))};"""


def settled_scroll(d, last):
    """The chapter's scrolling once it stops moving (the arrows scroll smoothly), from `last`."""
    for _ in range(50):
        time.sleep(0.2)
        now = d.run(f"return (() => {{ {SCROLL} }})();")
        if now == last:
            break
        last = now
    return last


def keys(d, *names):
    """Presses and releases each key (W3C key values) on whatever has the focus."""
    codes = {"Space": "\ue00d", "End": "\ue010", "Home": "\ue011", "ArrowLeft": "\ue012", "ArrowRight": "\ue014",
             "ArrowDown": "\ue015"}
    actions = []
    for name in names:
        actions += [{"type": "keyDown", "value": codes[name]}, {"type": "keyUp", "value": codes[name]}]
    d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    d.s("DELETE", "/actions")


def check_idle(d, what):
    """Checks that the web process is idle while `what` shows: under half a core over 3 s, within
    five tries (it may take longer to settle on a busy machine)."""
    cpu = [cpu_percent(d.proc.pid, "WebKitWebProces", 3)]
    while cpu[-1] >= 50 and len(cpu) < 5:
        cpu.append(cpu_percent(d.proc.pid, "WebKitWebProces", 3))
    check(cpu[-1] < 50, f"{what} leave the web process idle (" + ", ".join(f"{c:.0f}" for c in cpu) +
          "% of a core, 3 s each)")


def write_late_font_publication(folder, font):
    """A web publication in `folder` ("late.json") whose one long chapter, of paragraphs that wrap
    over several lines, is set in the web font `font` (bytes, "late.otf")."""
    with open(os.path.join(folder, "late.json"), "w") as f:
        json.dump({"metadata": {"title": "Late Face"}, "links": [],
                   "readingOrder": [{"href": "late.html", "type": "text/html", "title": "Late chapter"}]}, f)
    with open(os.path.join(folder, "late.html"), "w") as f:
        f.write('<!DOCTYPE html><html><head><title>late</title><style>@font-face { font-family: Late; '
                'src: url(late.otf); } body { font-family: Late, monospace; }</style></head><body>' +
                "".join(f"<p>{i}. " + "Words in a face of their own, which run over several lines. " * 5 + "</p>"
                        for i in range(80)) + "</body></html>")
    with open(os.path.join(folder, "late.otf"), "wb") as f:
        f.write(font)


def write_far_publications(served):
    """Under `served`: a web publication ("manifest.json"), and two whose one item the server is
    to drop unanswered, so that the page's fetch fails ("broken-chapter.json", "broken-track.json")."""
    with open(os.path.join(served, "manifest.json"), "w") as f:
        json.dump({"metadata": {"title": "Far Publication"}, "links": [],
                   "readingOrder": [{"href": "far.html", "type": "text/html", "title": "Far chapter"}]}, f)
    with open(os.path.join(served, "far.html"), "w") as f:
        f.write("<!DOCTYPE html><html><head><title>far</title></head><body><p>Served from afar.</p></body></html>")
    for name, item in (("broken-chapter.json", {"href": "broken.html", "type": "text/html"}),
                       ("broken-track.json", {"href": "broken.mp3", "type": "audio/mpeg"})):
        with open(os.path.join(served, name), "w") as f:
            json.dump({"metadata": {"title": name}, "links": [], "readingOrder": [item]}, f)


def write_mute_audiobook(path):
    """An LPF audiobook whose one track is missing."""
    write_zip(path, {"publication.json": json.dumps({"name": "Mute", "readingOrder": [
        {"url": "missing.wav", "encodingFormat": "audio/wav"}]})})


def books_of_every_kind(app, out, corpus, env, books):
    for name in ("haruko-html-jpeg.epub", "vertically-scrollable-manga.epub", "mahabharata.epub"):
        shutil.copy(os.path.join(corpus, "epub3-samples", name), books)
    write_audiobook(os.path.join(books, "tones.epub"))
    write_pdf(os.path.join(books, "handout.epub"), ["First page", "Second page", "Third page"], 0)
    write_daisy3(os.path.join(books, "talking.epub"))
    write_zip(os.path.join(books, "lpf-text.epub"), {
        "publication.json": json.dumps({"name": "Text in a Package", "readingOrder": [
            {"url": "one.html", "encodingFormat": "text/html", "name": "One"}]}),
        "one.html": "<!DOCTYPE html><html><head><title>1</title></head><body><p>An LPF chapter.</p></body></html>"})
    write_mute_audiobook(os.path.join(books, "mute.epub"))
    write_epub(os.path.join(books, "leftward.epub"), "Leftward",
               {"one.xhtml": long_text("First chapter"), "two.xhtml": long_text("Second chapter")}, "rtl")
    write_huge_resource_book(os.path.join(books, "heavy.epub"), 256)
    write_ncc_daisy(os.path.join(books, "heard.epub"))
    served = os.path.join(out, "served")
    os.makedirs(served)
    write_far_publications(served)
    server, origin = serve(served, dropped={"/broken.html", "/broken.mp3"})
    link = f"vireoviewer://open?url={origin}/manifest.json"

    with app_window(app, env, also_stop=[server.shutdown], threads_to=out) as d:
        show_library(d, books)
        text = d.run("return document.getElementById('library-view').innerText;")
        check("연결 확인" not in text and "page-ping" not in text, "the library shows no developer panel")

        # Books of every kind one after another, twice, the audiobook playing: every step
        # answers (a frozen window fails the WebDriver calls).
        for _ in range(2):
            open_row(d, "tones.epub")
            d.wait_for(PLAYING, "the audiobook playing")
            to_library(d)
            open_row(d, "handout.epub")
            d.wait_for(PDF_PAGE, "the PDF's first page", "1")
            to_library(d)
            open_row(d, "talking.epub")
            d.wait_for(WITH_TEXT, "the DAISY text", "Words read from DTBook.")
            to_library(d)
        check(True, "the window answers through a sequence of audiobook, PDF and DAISY books")

        # A huge resource is read off the main thread: a command answers while it is read.
        order = d.run_async("""const done = arguments[0];
(async () => {
  const base = await window.vireo.invoke('library_open', {file: 'heavy.epub'});
  const at = {};
  const read = fetch(base + 'zeros.bin', {headers: {Range: 'bytes=0-0'}}).then((r) => { at.read = performance.now(); return r.status; });
  await new Promise((r) => setTimeout(r, 100));
  await window.vireo.invoke('plugin:app|version');
  at.answered = performance.now();
  at.status = await read;
  done(at);
})().catch((e) => done({error: String(e)}));""")
        check(order.get("status") == 206 and order["answered"] < order["read"],
              f"a command answers while a huge resource is read ({order})")

        # An LPF package of HTML chapters is read as text, not played.
        open_row(d, "lpf-text.epub")
        lpf = d.wait_for(WITH_TEXT, "the LPF chapter", "An LPF chapter.")
        check(d.run("return document.getElementById('reader-view').dataset.kind;") == "html",
              f"an LPF e-book shows its HTML chapter ({lpf['href']})")
        to_library(d)

        # The page counter belongs to the book shown: a PDF's, then none for a track that fails.
        open_row(d, "handout.epub")
        check(d.wait_for(PDF_PAGE, "the PDF", "1")["position"] == "1 / 3 쪽", "the PDF's counter shows")
        d.click("#next")
        d.wait_for(PDF_PAGE, "the second page", "2")
        d.click("#next")
        d.wait_for(PDF_PAGE, "the third page", "3")
        to_library(d)
        open_row(d, "mute.epub")
        d.wait_for(NOTICE, "the failed track's notice")
        position = d.run("return document.getElementById('position').textContent;")
        check("쪽" not in position, f"a failing audiobook shows no stale page counter ({position!r})")
        d.click("#notice-close")
        to_library(d)

        # A fixed-layout book turns one page per press, its page never scrolled.
        open_row(d, "haruko-html-jpeg.epub")
        first = d.wait_for(FRAME_STATE, "the fixed-layout book")["href"]
        d.wait_for("return document.getElementById('frame').contentDocument.documentElement.style.transform;",
                   "the fitted page")
        d.click("#next")
        turned = d.wait_for(f"const f = document.getElementById('frame'); return f.dataset.href !== {first!r} && "
                            "f.contentDocument && f.contentDocument.documentElement.style.transform ? "
                            "[f.dataset.href, f.contentDocument.scrollingElement.scrollTop] : null;",
                            "the next fixed-layout page", timeout=5)
        check(turned[1] == 0, f"one press turns a fixed-layout page ({first} -> {turned})")
        to_library(d)

        # A strip of pictures scrolled down fills the frame's width.
        open_row(d, "vertically-scrollable-manga.epub")
        strip = d.wait_for("const f = document.getElementById('frame'); const i = f.contentDocument && "
                           "f.contentDocument.querySelector('img'); return i && i.complete && i.naturalWidth ? "
                           "[i.getBoundingClientRect().width, f.clientWidth] : null;", "the first strip")
        check(strip[0] >= 0.9 * strip[1], f"a scrolled strip fills the frame's width ({strip})")
        d.screenshot(os.path.join(out, "strip.png"))
        to_library(d)

        # The keyboard reaches the text at once; in a right-to-left book ← goes forward.
        open_row(d, "leftward.epub")
        d.wait_for(WITH_TEXT, "the right-to-left book", "First chapter 0")
        check(d.run("return document.activeElement === document.getElementById('frame') && "
                    "document.getElementById('frame').contentDocument.hasFocus();"), "the text has the focus")
        keys(d, "Space")
        down = d.wait_for(f"const s = (() => {{ {SCROLL} }})(); return s.top > 0 ? s : null;", "Space to scroll")
        keys(d, "End")
        d.wait_for(f"const s = (() => {{ {SCROLL} }})(); return s.top >= s.room - 1 ? s : null;", "End to the end")
        keys(d, "ArrowLeft")
        d.wait_for(WITH_TEXT, "← to the next chapter", "Second chapter 0")
        check(True, f"Space, End and ← work without a click ({down})")
        # After a click on the next-page button the arrows still scroll the text.
        d.click("#next")
        paged = settled_scroll(d, d.wait_for(f"const s = (() => {{ {SCROLL} }})(); return s.top > 0 ? s : null;",
                                             "the next page"))
        keys(d, "ArrowDown", "ArrowDown", "ArrowDown")
        kept = d.wait_for(f"const s = (() => {{ {SCROLL} }})(); return s.top > {paged['top']} ? s : null;",
                          "↓ to scroll after a click on the next-page button", timeout=10)
        check(True, f"the arrows scroll the text after a click on the next-page button ({paged} -> {kept})")
        # The place the book keeps is where the scrolling stops.
        kept = settled_scroll(d, kept)
        to_library(d)

        # The place is kept per book: a reopened book goes back where the reader left it.
        open_row(d, "leftward.epub")
        back = d.wait_for(f"const s = (() => {{ {SCROLL} }})(); return s.href === 'two.xhtml' && s.top > 0 ? s : null;",
                          "the place in the reopened book")
        check(abs(back["top"] - kept["top"]) < 40, f"a reopened book is where it was left ({kept} -> {back})")
        to_library(d)
        open_row(d, "handout.epub")
        check(d.wait_for(PDF_PAGE, "the PDF's kept page", "3")["position"] == "3 / 3 쪽", "a PDF reopens at its page")
        to_library(d)
        open_row(d, "tones.epub")
        d.wait_for(PLAYING, "the first track")
        d.click("#next")
        d.wait_for("return document.getElementById('audio').dataset.href === 'tone2.wav';", "the second track")
        to_library(d)
        open_row(d, "tones.epub")
        d.wait_for("const a = document.getElementById('audio'); return a.dataset.href === 'tone2.wav' && "
                   "a.readyState >= 1;", "the audiobook's kept track")
        check(True, "an audiobook reopens at its track")
        to_library(d)

        # The headings of a DAISY navigation file lead to their text.
        open_row(d, "heard.epub")
        d.wait_for(WITH_TEXT, "the navigation file", "First heading")
        d.run("document.getElementById('frame').contentDocument.querySelector('a[href=\"s2.smil#t2\"]').click();")
        d.wait_for("const s = document.getElementById('frame').contentDocument.scrollingElement; "
                   "return s.scrollTop > 2000;", "the second heading in view")
        check(d.run(NOTICE) is None, "a heading of a DAISY navigation file leads to its text")
        to_library(d)

        # Devanagari shows as letters.
        open_row(d, "mahabharata.epub")
        d.wait_for(FRAME_STATE, "the Mahabharata")
        # Moves asked in quick succession: the last one shows, and the frame is its document.
        d.run("const links = [...document.querySelectorAll('#toc a')];"
              "for (const n of ['b01002', 'b01003', 'b01004', 'b01001']) "
              "links.find((a) => a.dataset.href.endsWith(n + '.xhtml')).click();")
        d.wait_for(WITH_TEXT, "a Devanagari chapter", "नारायणं")
        time.sleep(1.5)
        settled = d.run("const f = document.getElementById('frame'); return [f.dataset.href, f.src === "
                        "f.contentDocument?.URL, f.contentDocument?.body.innerText.includes('नारायणं')];")
        check(settled[0].endswith("b01001.xhtml") and settled[1] and settled[2],
              f"the last of quick moves shows, in the frame's own document ({settled})")
        drawn = d.wait_for(DEVANAGARI_DRAWN, "the Devanagari letters drawn")
        check(drawn["different"] and drawn["inked"], f"Devanagari letters have glyphs ({drawn})")
        d.screenshot(os.path.join(out, "devanagari.png"))
        to_library(d)

        # The page's own failures, here fetches that fail, show as a short sentence; the raw
        # text is kept as the detail.
        for name, sentence in (("broken-chapter.json", "본문을 불러오지 못했습니다."),
                               ("broken-track.json", "트랙을 불러오지 못했습니다.")):
            d.run("window.vireo.invoke('plugin:event|emit', {event: 'open-manifest', payload: arguments[0]});",
                  f"{origin}/{name}")
            shown = d.wait_for("const n = document.getElementById('notice'); "
                               "return n.hidden ? null : [n.querySelector('.text').textContent, n.title];",
                               "the failure's notice")
            check(shown[0] == sentence and shown[1] != "", f"a failed fetch shows a sentence, its text as detail ({shown})")
            d.click("#notice-close")
            to_library(d)

        # A manifest on a web server, opened by a link at start-up: no alarm about a missing
        # book, and its bookmark is there when the link opens it again.
        d.stop()
        d.start(args=[link])
        d.wait_for(WITH_TEXT, "the linked publication", "Served from afar.")
        d.click("#bookmark-add")
        d.wait_for("return document.querySelector('#annotations li.bookmark');", "the bookmark")
        check(d.run(NOTICE) is None, "a linked publication opens without a notice")
        to_library(d)
        open_row(d, "leftward.epub")
        d.wait_for(f"const s = (() => {{ {SCROLL} }})(); return s.href === 'two.xhtml' && s.top > 0 ? s : null;",
                   "the place after a restart")
        check(True, "the place survives a restart")
        d.stop()
        d.start(args=[link])
        d.wait_for(WITH_TEXT, "the linked publication again", "Served from afar.")
        d.wait_for("return document.querySelector('#annotations li.bookmark');", "the bookmark after a restart")
        check(True, "a linked publication keeps its bookmark")
        to_library(d)


def audiobooks(app, out, corpus, env, books):
    write_mp3_audiobook(os.path.join(books, "silence.epub"))
    write_mp3_audiobook(os.path.join(books, "bare.epub"), 60, tagged=False)
    write_mute_audiobook(os.path.join(books, "mute.epub"))

    with app_window(app, env, threads_to=out) as d:
        show_library(d, books)

        # An audiobook reopens in a later track as the first open starts it, playing; a closed
        # book leaves no title behind; a failing audiobook leaves an empty player, not the time
        # and state of the track before.
        open_row(d, "silence.epub")
        d.wait_for(PLAYING, "the audiobook playing")
        d.click("#next")
        d.wait_for("const a = document.getElementById('audio'); "
                   "return a.dataset.href === 'part2.mp3' && !a.paused && a.currentTime > 1;", "the second track")
        d.click("#close-book")
        check(d.run("return document.getElementById('book-title').textContent + "
                    "document.getElementById('toc').textContent;") == "", "a closed book leaves no title behind")
        d.wait_for(LIBRARY, "the library")
        d.run(LATE_DURATION)
        open_row(d, "silence.epub")
        resumed = d.wait_for("const a = document.getElementById('audio'); return a.dataset.href === 'part2.mp3' && "
                             "a.readyState >= 1 && !a.paused && !a.seeking ? a.currentTime : null;",
                             "the second track playing again, its duration known without an event", timeout=10)
        d.run("delete document.getElementById('audio').duration;")
        with open(os.path.join(books, "silence.epub.annots.json")) as f:
            place = f.read()
        check(resumed >= 1, f"an audiobook resumes in its second track, playing ({resumed:.1f} s, place {place})")
        to_library(d)
        open_row(d, "mute.epub")
        d.wait_for(NOTICE, "the failed track's notice")
        player = d.run("const a = document.getElementById('audio'); "
                       "return {shown: a.getClientRects().length > 0, source: a.srcObject !== null, paused: a.paused};")
        check(player == {"shown": False, "source": False, "paused": True},
              f"a failed audiobook leaves an empty player ({player})")
        d.click("#notice-close")
        to_library(d)

        reopen_quickly(d, "bare.epub")
        to_library(d)

        # The audiobook player with a track taken while paused, through a contents entry or the
        # next-track button, leaves the web process idle: its control turned a spinner for a
        # track played from memory, and kept two cores busy so for as long as it was shown.
        open_row(d, "silence.epub")
        d.wait_for(PLAYING, "the audiobook playing")
        d.run("document.getElementById('audio').pause();")
        for how, button, track in (("a contents entry", "#toc a", "part1.mp3"),
                                   ("the next-track button", "#next", "part2.mp3")):
            d.click(button)
            d.wait_for(PAUSED_AT_START, f"the track taken through {how}", track)
            check_idle(d, f"an audiobook paused, its track taken through {how},")
            check(d.run(PAUSED_AT_START, track), f"the track taken through {how} stays paused at its start")
        to_library(d)

        # A track whose pipeline never reports (made so here: WebKit's does, rarely, on a busy
        # machine) is not torn down and does not hold up the next track, which plays in a fresh
        # element; once it reports, it is let go of.
        d.run(STALL)
        open_row(d, "silence.epub")
        d.wait_for("const s = window.stall; s.src = s.element.srcObject; return s.src !== null;",
                   "the stalled track taken")
        d.click("#close-book")
        d.wait_for(LIBRARY, "the library")
        open_row(d, "silence.epub")
        d.wait_for("const a = document.getElementById('audio'); "
                   "return a !== window.stall.element && a.readyState >= 1 && !a.paused ? a.dataset.href : null;",
                   "the next track playing in a fresh element")
        aside = d.run("const s = window.stall.element; return {connected: s.isConnected, paused: s.paused, "
                      "source: s.srcObject === window.stall.src};")
        check(aside == {"connected": True, "paused": True, "source": True},
              f"a stalled track is set aside, not torn down, and the next one plays ({aside})")
        d.run("window.stall.on = false; window.stall.element.dispatchEvent(new Event('loadedmetadata'));")
        d.wait_for("const s = window.stall.element; return !s.isConnected && s.srcObject === null && "
                   "s.networkState === HTMLMediaElement.NETWORK_EMPTY;", "the stalled element let go of")
        check(True, "once it reports, a stalled track is let go of")
        to_library(d)


def chapter_media(app, out, corpus, env, books):
    write_media_chapter_book(os.path.join(books, "chapter-media.epub"))
    write_epub(os.path.join(books, "noise.epub"), "Noise", {"noise.xhtml": '<p>Noise.</p><p><audio id="noise" '
               'controls="controls"><source src="noise.mp3" type="audio/mpeg"/></audio></p>'},
               extra={"noise.mp3": b"not a sound " * 4000})

    with app_window(app, env, threads_to=out) as d:
        show_library(d, books)
        reopen_media_quickly(d, "chapter-media.epub")

        # Paused, the audio controls of a chapter leave the web process idle once their tracks
        # have started (later on a busy machine): WebKit's control turned a spinner for a track
        # played from memory, and kept two cores busy so for as long as the chapter was shown.
        open_row(d, "chapter-media.epub")
        d.wait_for("const doc = document.getElementById('frame').contentDocument; return doc && "
                   "arguments[0].every((id) => doc.getElementById(id)?.readyState >= 1);", "the chapter's media",
                   list(CHAPTER_MEDIA))
        check_idle(d, "paused chapter media")
        to_library(d)

        # A <source> that cannot play shows its failure, not a control that seems to play.
        open_row(d, "noise.epub")
        d.wait_for(f"return (() => {{ {MEDIA_STATE} }})()?.error;", "the failure shown", "noise", timeout=10)
        d.enter_frame("#frame")
        click_play(d, "noise")
        d.leave_frame()
        time.sleep(1)
        noise = d.run(MEDIA_STATE, "noise")
        check(noise["error"] == 4 and noise["time"] == 0, f"a <source> that cannot play shows its failure ({noise})")
        to_library(d)


def contents_moves(app, out, corpus, env, books):
    shutil.copy(os.path.join(corpus, "epub3-samples", "moby-dick.epub"), books)

    with app_window(app, env, threads_to=out) as d:
        show_library(d, books)

        # Contents entries clicked as a new reader does, from the moment they appear to half a
        # second later, while the book's first chapter loads or after: every move ends on its
        # chapter.
        quick_moves(d, "moby-dick.epub", "chapter_003.xhtml", "gable-ended Spouter-Inn", QUICK_MOVE_ROUNDS)
        # A navigation of the frame that never happens is asked again; a move whose chapter the
        # frame never takes says so, and the next move shows its chapter. (The book reopens at
        # chapter 3, where the moves left it.)
        open_row(d, "moby-dick.epub")
        d.wait_for(WITH_TEXT, "Moby-Dick", "gable-ended Spouter-Inn")
        d.run(DROP, 1)
        d.run(ENTRY, "chapter_004.xhtml")
        d.wait_for(WITH_TEXT, "the chapter whose navigation the frame dropped", "Upon waking next morning", timeout=10)
        check(d.run("return window.dropped;") == 1, "a move whose navigation the frame drops ends on its chapter")
        d.run(DROP, -1)
        d.run(ENTRY, "chapter_005.xhtml")
        failed = d.wait_for("const n = document.getElementById('notice'); "
                            "return n.hidden ? null : n.querySelector('.text').textContent;",
                            "the notice of a move the frame never takes", timeout=30)
        d.run("delete document.getElementById('frame').src;")
        d.click("#notice-close")
        d.run(ENTRY, "chapter_005.xhtml")
        d.wait_for(WITH_TEXT, "the next move's chapter", "I quickly followed suit")
        check(failed == "본문을 불러오지 못했습니다.", f"a move the frame never takes says so ({failed!r}), and the "
                                                "next one shows its chapter")
        to_library(d)


def late_font(app, out, corpus, env, books):
    served = os.path.join(out, "served")
    os.makedirs(served)
    with zipfile.ZipFile(os.path.join(corpus, "epub3-samples", "wasteland-otf.epub")) as z:
        write_late_font_publication(served, z.read("EPUB/OldStandard-Regular.otf"))
    server, origin = serve(served, slow={"/late.otf"})
    late = f"{origin}/late.json"

    # A chapter whose web font comes a second after it, first laid out in a fallback face:
    # its place, restored once the font has come, holds through three restarts.
    with app_window(app, env, also_stop=[server.shutdown], threads_to=out) as d:
        d.start(args=[f"vireoviewer://open?url={late}"])
        d.wait_for(LATE_CHAPTER, "the chapter in its web font")
        for _ in range(3):
            d.click("#next")
        left = settled_scroll(d, None)
        to_library(d)
        kept = d.run(KEPT, late)
        for n in range(1, 4):
            d.stop()
            d.start(args=[f"vireoviewer://open?url={late}"])
            back = d.wait_for(f"const c = (() => {{ {LATE_CHAPTER} }})(); return c?.top > 0 ? c : null;",
                              f"the place after restart {n}")
            time.sleep(1.5)  # the place kept again meanwhile
            to_library(d)
            again = d.run(KEPT, late)
            if abs(back["top"] - left["top"]) > 10 or abs(again - kept) * back["room"] > 10:
                raise AssertionError(f"restart {n} moves the place ({left}, {kept} -> {back}, {again})")
        check(server.slow_requests == 4, f"the font came late in each of the {server.slow_requests} runs")
        check(True, f"a place in a chapter whose font comes late holds through three restarts ({left} -> {back})")


# Each part runs in a window of its own with a library of its own, as a test of its own
# (app/CMakeLists.txt names them), so that none waits on another.
PARTS = {"books": books_of_every_kind, "audiobooks": audiobooks, "chapter_media": chapter_media,
         "contents": contents_moves, "late_font": late_font}


def main(app, out, corpus, part):
    require_corpus(corpus)
    env, books = fresh_library(out)
    PARTS[part](app, out, corpus, env, books)


if __name__ == "__main__":
    main(*sys.argv[1:])
