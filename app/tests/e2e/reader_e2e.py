#!/usr/bin/env python3
"""The reading page in the real application window, driven over WebDriver, on a private Xvfb
screen:

    reader_e2e.py <vireoviewer binary> <output folder> <corpus folder>

A temporary data folder's books folder holds sample EPUBs, and a PDF, an LPF audiobook, a
DAISY 3 text book, an EPUB with audio and a marked package of the product's own format written
here. The library lists them with covers; a
book opens with its first item in the frame; the table of contents jumps to a chapter whose
text shows, styled with Readium CSS; next moves on, also through vertical text; a
fixed-layout page fits the frame; audio inside a chapter loads; a PDF page renders from
ranges; the audiobook's first track loads in the audio element; the DAISY book shows its
converted text; a book is removed;
a bookmark and a highlight survive restarting the application; a refused page link at
start-up is reported; a book downloads by URL from a loopback server; a manifest link and an
allowed page link at start-up open what they name, and so does an "open-manifest" event; an
"open-error" event and a file that is no publication show their texts. Screenshots go to the
output folder."""

import functools
import hashlib
import http.server
import io
import json
import math
import os
import shutil
import struct
import sys
import threading
import time
import wave
import zipfile
import zlib

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_app import app_window, check, fresh_library, require_corpus  # noqa: E402

SAMPLES = ["moby-dick.epub", "childrens-literature.epub", "trees.epub", "mymedia_lite.epub", "page-blanche.epub"]


def write_pdf(path, pages, padding):
    """A plain PDF with one line of text and a grey band per page, an outline entry per page
    named by its text, and an unused stream of `padding` bytes between its first objects and
    its pages."""
    filler = bytes(range(256)) * (padding // 256)
    objects = [b"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               b"<< /Length %d >>\nstream\n" % len(filler) + filler + b"\nendstream", None]
    kids = []
    for text in pages:
        stream = (b"0.6 g 50 600 400 40 re f 0 g BT /F1 36 Tf 60 700 Td (" + text.encode() + b") Tj ET")
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R >> >> >>" % len(objects))
        kids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % len(pages)
    first = len(objects) + 1
    for i, (text, kid) in enumerate(zip(pages, kids)):
        links = b"".join([b" /Prev %d 0 R" % (first + i - 1) if i else b"",
                          b" /Next %d 0 R" % (first + i + 1) if i + 1 < len(pages) else b""])
        objects.append(b"<< /Title (" + text.encode() + b") /Parent 5 0 R /Dest [%d 0 R /Fit]" % kid + links + b" >>")
    objects[4] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (first, len(objects), len(pages))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


CONTAINER = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile full-path="book.opf" media-type="application/oebps-package+xml"/></rootfiles>'
             '</container>')


def write_epub(path, title, chapters, progression=None, extra=None):
    """An EPUB 3 of XHTML chapters ({name: body markup}) in that order; `extra` adds entries
    ({name: bytes}) to the archive and the manifest."""
    extra = extra or {}
    items = "".join(f'<item id="c{i}" href="{name}" media-type="application/xhtml+xml"/>'
                    for i, name in enumerate(chapters))
    items += "".join(f'<item id="x{i}" href="{name}" media-type="application/octet-stream"/>'
                     for i, name in enumerate(extra))
    spine = "".join(f'<itemref idref="c{i}"/>' for i in range(len(chapters)))
    direction = f' page-progression-direction="{progression}"' if progression else ""
    opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">'
           '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
           f'<dc:identifier id="id">{title}</dc:identifier><dc:title>{title}</dc:title>'
           f'<dc:language>en</dc:language></metadata><manifest>{items}</manifest>'
           f'<spine{direction}>{spine}</spine></package>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", CONTAINER)
        z.writestr("book.opf", opf)
        for name, body in chapters.items():
            z.writestr(name, '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title>'
                             f'</head><body>{body}</body></html>')
        for name, data in extra.items():
            z.writestr(name, data)


def write_marked_package(source, path):
    """A package of the product's own format made from an EPUB: the marker entry, and every
    chapter and style sheet stored deflate-compressed by the package itself with an
    encryption.xml record (Compression Method 8, OriginalLength), so it reads right only
    through the package engine."""
    records = []
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(path, "w") as out:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename.endswith((".xhtml", ".html", ".css")) and not info.filename.startswith("META-INF/"):
                packer = zlib.compressobj(6, zlib.DEFLATED, -15)
                out.writestr(zipfile.ZipInfo(info.filename), packer.compress(data) + packer.flush(),
                             zipfile.ZIP_STORED)
                records.append(
                    '<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes256-cbc"/>'
                    f'<enc:CipherData><enc:CipherReference URI="{info.filename}"/></enc:CipherData>'
                    '<enc:EncryptionProperties><enc:EncryptionProperty>'
                    f'<c:Compression Method="8" OriginalLength="{len(data)}"/>'
                    '</enc:EncryptionProperty></enc:EncryptionProperties></enc:EncryptedData>')
            else:
                out.writestr(info, data, zipfile.ZIP_STORED if info.filename == "mimetype" else zipfile.ZIP_DEFLATED)
        out.writestr("META-INF/encryption.xml",
                     '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
                     'xmlns:enc="http://www.w3.org/2001/04/xmlenc#" '
                     'xmlns:c="http://www.idpf.org/2016/encryption#compression">' + "".join(records) + "</encryption>")
        out.writestr("META-INF/vireodrm.pkgdna", "dna")


def tone(seconds, hz, rate=8000):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i / rate)))
                               for i in range(int(seconds * rate))))
    return out.getvalue()


def write_audiobook(path):
    """An LPF audiobook of two tracks."""
    publication = {"name": "Two Tones", "readingOrder": [
        {"url": "tone1.wav", "encodingFormat": "audio/wav", "name": "First tone", "duration": "PT2S"},
        {"url": "tone2.wav", "encodingFormat": "audio/wav", "name": "Second tone", "duration": "PT2S"}]}
    write_zip(path, {"publication.json": json.dumps(publication),
                     "tone1.wav": tone(2, 440), "tone2.wav": tone(2, 660)})


def mp3(seconds, title=None):
    """An MP3 of silence: MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz, mono, whose zero
    side information decodes to nothing, and no Xing/Info header; behind an ID3v2.3 tag naming
    its title, or, without a title, a bare stream of frames."""
    frames = (bytes([0xFF, 0xFB, 0x90, 0xC4]) + bytes(413)) * int(seconds * 44100 / 1152)
    if title is None:
        return frames
    text = b"\x00" + title.encode("latin-1")
    tag = b"TIT2" + struct.pack(">I", len(text)) + b"\x00\x00" + text
    size = len(tag)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + tag + frames


def write_mp3_audiobook(path, seconds=30, tagged=True):
    """An LPF audiobook of two MP3 tracks, tagged or bare."""
    publication = {"name": "Tagged Silence" if tagged else "Bare Silence", "readingOrder": [
        {"url": f"part{n}.mp3", "encodingFormat": "audio/mpeg", "name": f"Part {n}"} for n in (1, 2)]}
    write_zip(path, {"publication.json": json.dumps(publication),
                     **{f"part{n}.mp3": mp3(seconds, f"Part {n}" if tagged else None) for n in (1, 2)}})


# The chapter's media elements, by id, with the file each names.
CHAPTER_MEDIA = {"by-src": "one.mp3", "by-source": "two.mp3", "video": "three.mp3"}
# Their attributes as the book writes them (those of a <source> after the bar).
WRITTEN = {"by-src": "controls=controls id=by-src src=one.mp3",
           "by-source": "controls=controls id=by-source preload=none | src=two.mp3 type=audio/mpeg",
           "video": "controls=controls id=video src=three.mp3"}


def write_media_chapter_book(path):
    """An EPUB whose one chapter holds an <audio src>, an <audio> with a <source> and a <video src>,
    each of a bare MP3 stream of its own."""
    body = ('<p>Sound and picture.</p>'
            '<p><audio id="by-src" controls="controls" src="one.mp3"/></p>'
            '<p><audio id="by-source" controls="controls" preload="none"><source src="two.mp3" type="audio/mpeg"/>'
            '</audio></p>'
            '<p><video id="video" controls="controls" src="three.mp3"/></p>')
    write_epub(path, "Chapter Media", {"media.xhtml": body}, extra={name: mp3(60) for name in CHAPTER_MEDIA.values()})


def write_daisy3(path):
    """A DAISY 3 text book: package, DTBook, SMIL and NCX."""
    write_zip(path, {
        "dtb/book.opf": '<?xml version="1.0"?><package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" '
                        'unique-identifier="uid"><metadata><dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                        '<dc:Title>Talking Book</dc:Title></dc-metadata></metadata><manifest>'
                        '<item id="t" href="book.xml" media-type="application/x-dtbook+xml"/>'
                        '<item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>'
                        '<item id="s" href="book.smil" media-type="application/smil"/>'
                        '</manifest><spine><itemref idref="s"/></spine></package>',
        "dtb/book.xml": '<?xml version="1.0"?><dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/"><head>'
                        '<meta name="dc:Title" content="Talking Book"/></head><book><bodymatter><level1>'
                        '<h1 id="h1">A converted chapter</h1><p id="p1">Words read from DTBook.</p>'
                        '</level1></bodymatter></book></dtbook>',
        "dtb/book.smil": '<?xml version="1.0"?><smil><body><seq><par id="s1"><text src="book.xml#p1"/></par>'
                         '</seq></body></smil>',
        "dtb/book.ncx": '<?xml version="1.0"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>'
                        '<navPoint><navLabel><text>Chapter</text></navLabel><content src="book.smil#s1"/>'
                        '</navPoint></navMap></ncx>',
    })


def write_epub_with_audio(path):
    """An EPUB 3 whose one chapter holds an audio element."""
    write_zip(path, {
        "mimetype": "application/epub+zip",
        "META-INF/container.xml": '<?xml version="1.0"?><container version="1.0" '
                                  'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                                  '<rootfile full-path="book.opf" media-type="application/oebps-package+xml"/>'
                                  '</rootfiles></container>',
        "book.opf": '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
                    'unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
                    '<dc:identifier id="id">listen</dc:identifier><dc:title>Listen</dc:title>'
                    '<dc:language>en</dc:language></metadata><manifest>'
                    '<item id="c" href="chapter.xhtml" media-type="application/xhtml+xml"/>'
                    '<item id="t" href="tone.wav" media-type="audio/wav"/></manifest>'
                    '<spine><itemref idref="c"/></spine></package>',
        "chapter.xhtml": '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title>'
                         '</head><body><p>A chapter with sound.</p><audio controls="controls" src="tone.wav"/>'
                         '</body></html>',
        "tone.wav": tone(1, 550),
    })


def serve(folder, dropped=(), slow=()):
    """A loopback HTTP server for `folder` that allows any origin, drops the connection
    unanswered for the paths in `dropped`, and answers those in `slow` a second late, not to be
    cached, counting their requests in `server.slow_requests`; answers the server and its base
    URL."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        def do_GET(self):
            if self.path in slow:
                server.slow_requests += 1
                time.sleep(1)
            if self.path not in dropped:
                super().do_GET()

        def end_headers(self):
            self.send_header("Access-Control-Allow-Origin", "*")
            if self.path in slow:
                self.send_header("Cache-Control", "no-store")
            super().end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    server.slow_requests = 0
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


# Page-side probes (function bodies for WebDriver's execute).
ROWS = """if (document.getElementById('books').hasAttribute('aria-busy')) return null;
const rows = [...document.querySelectorAll('#books li.book')].map((li) => {
  const img = li.querySelector('img.cover');
  return {file: li.dataset.file, title: li.querySelector('.title').textContent,
          cover: img ? img.complete && img.naturalWidth > 0 : null};
});
return rows.length === arguments[0] && rows.every((r) => r.cover !== false) ? rows : null;"""
FRAME_STATE = """const f = document.getElementById('frame');
const doc = f.contentDocument;
if (!f.dataset.href || !doc || !doc.body || document.getElementById('reader-view').hidden) return null;
return {href: f.dataset.href, text: doc.body.innerText.slice(0, 4000),
        readium: [...doc.querySelectorAll('link')].some((l) => l.href.includes('ReadiumCSS-before') && l.sheet),
        view: doc.documentElement.getAttribute('style') || '',
        position: document.getElementById('position').textContent};"""
PDF_PAGE = """const c = document.getElementById('pdf-canvas');
if (document.getElementById('reader-view').dataset.kind !== 'pdf' || c.dataset.page !== arguments[0]) return null;
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let dark = 0;
for (let i = 0; i < d.length; i += 4) if (d[i] < 200) dark++;
const v = document.getElementById('pdf-view').dataset;
return {dark, width: c.width, position: document.getElementById('position').textContent,
        loaded: Number(v.loaded), total: Number(v.total)};"""


SELECT_TEXT = """const f = document.getElementById('frame');
const doc = f.contentDocument;
const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const at = n.data.indexOf(arguments[0]);
  if (at < 0) continue;
  const range = doc.createRange();
  range.setStart(n, at);
  range.setEnd(n, at + arguments[0].length);
  f.contentWindow.getSelection().removeAllRanges();
  f.contentWindow.getSelection().addRange(range);
  return true;
}
return false;"""
PAINTED = """const w = document.getElementById('frame').contentWindow;
const h = w && w.CSS.highlights.get('vireo-highlight');
return h ? h.size : 0;"""
WITH_TEXT = FRAME_STATE.replace("return {", "if (!doc.body.innerText.includes(arguments[0])) return null; return {")


# The library shown with its rows in place (they are drawn again as it comes back).
LIBRARY = ("return !document.getElementById('library-view').hidden && "
           "!document.getElementById('books').hasAttribute('aria-busy');")


def open_row(d, file):
    d.click(f'#books li[data-file="{file}"] button.open')


# The player playing from arguments[0] seconds on, or the failure it shows instead.
PLAYING_FROM = """const a = document.getElementById('audio'), n = document.getElementById('notice');
if (!n.hidden) return {failed: n.textContent, error: a.error && a.error.code};
return a.readyState >= 1 && !a.paused && !a.seeking && a.currentTime >= arguments[0] ? {at: a.currentTime} : null;"""
# How often an audiobook is reopened: the page before failed about one reopen in five of an
# audiobook of bare MP3 streams.
QUICK_REOPENS = 20


def reopen_quickly(d, file):
    """Opens the audiobook `file` at 0:30 and reopens it 0.2-1 s after each close: it plays on
    from the place it was closed at, every time."""
    d.wait_for(LIBRARY, "the library")
    open_row(d, file)
    d.wait_for(PLAYING_FROM, "the audiobook playing", 0)
    d.run("document.getElementById('audio').currentTime = 30;")
    place = 30
    for n in range(1, QUICK_REOPENS + 1):
        d.wait_for(PLAYING_FROM, "the audiobook playing on", place + 0.3)
        place = d.run("return document.getElementById('audio').currentTime;")
        d.click("#close-book")
        time.sleep(0.2 + 0.2 * (n % 5))
        d.wait_for(LIBRARY, "the library")
        open_row(d, file)
        state = d.wait_for(PLAYING_FROM, f"reopen {n} of the audiobook", place)
        if "failed" in state:
            raise AssertionError(f"reopen {n} of {QUICK_REOPENS} of {file} fails ({state})")
    check(True, f"{file} plays on from its place through {QUICK_REOPENS} quick reopens ({place:.1f} s)")


# A media element of the chapter: whether it plays, else its state.
MEDIA_STATE = """const doc = document.getElementById('frame').contentDocument;
const m = doc && doc.getElementById(arguments[0]);
return m && {playing: !m.paused && m.currentTime > 0.2, error: m.error && m.error.code, network: m.networkState,
  ready: m.readyState, paused: m.paused, time: m.currentTime};"""
# Listens to each media element of the chapter as the book wrote it, for "playing".
LISTEN = """const doc = document.getElementById('frame').contentDocument;
for (const id of arguments[0]) {
  const m = doc.getElementById(id);
  m.addEventListener('playing', () => { m.heard = true; });
}"""
# Each media element of the chapter: whether that listener heard it play, and its attributes
# as WRITTEN has them.
HEARD = """const doc = document.getElementById('frame').contentDocument;
const attributes = (e) => [...e.attributes].map((a) => `${a.name}=${a.value}`).sort().join(' ');
return Object.fromEntries(arguments[0].map((id) => {
  const m = doc.getElementById(id);
  return [id, [m.heard === true, [m, ...m.querySelectorAll('source')].map(attributes).join(' | ')]];
}));"""


def click_play(d, element_id):
    """Clicks the play button of a media element of the frame (the driver's current frame):
    the first button of an audio control bar, the big button amid a video's picture."""
    element = d.find(f"#{element_id}")
    width = d.run("return document.getElementById(arguments[0]).getBoundingClientRect().width;", element_id)
    x = 0 if element_id == "video" else 24 - int(width // 2)
    d.s("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                          "actions": [{"type": "pointerMove", "origin": element, "x": x, "y": 0},
                                                      {"type": "pointerDown", "button": 0},
                                                      {"type": "pointerUp", "button": 0}]}]})
    d.s("DELETE", "/actions")


def reopen_media_quickly(d, file):
    """Opens the book `file` of write_media_chapter_book and reopens it 0.2-1 s after each close:
    once each media element shows its track's length (or 10 s after the chapter shows), a click
    on its play button makes it play within 10 s, every time; the element that plays is the one
    the book wrote, its attributes and sources as they were."""
    names = list(CHAPTER_MEDIA)
    for n in range(1, QUICK_REOPENS + 2):
        d.wait_for(LIBRARY, "the library")
        open_row(d, file)
        d.wait_for(WITH_TEXT, "the chapter with media", "Sound and picture.")
        d.run(LISTEN, names)
        end = time.monotonic() + 10
        while time.monotonic() < end and not all(d.run(MEDIA_STATE, name)["ready"] for name in names):
            time.sleep(0.1)
        time.sleep(0.5)  # a reader's glance at the controls, drawn anew
        d.enter_frame("#frame")
        clicked = {}
        for name in names:
            click_play(d, name)
            clicked[name] = time.monotonic()
        d.leave_frame()
        while clicked:
            for name, at in list(clicked.items()):
                state = d.run(MEDIA_STATE, name)
                if state["playing"]:
                    del clicked[name]
                elif state["error"] or time.monotonic() > at + 10:
                    raise AssertionError(f"open {n} of {QUICK_REOPENS + 1} of {file}: {name} does not play ({state})")
            time.sleep(0.2)
        heard = d.run(HEARD, names)
        if heard != {name: [True, written] for name, written in WRITTEN.items()}:
            raise AssertionError(f"open {n} of {file}: not the book's own elements play ({heard})")
        d.click("#close-book")
        time.sleep(0.2 + 0.2 * (n % 5))
    d.wait_for(LIBRARY, "the library")
    check(True, f"the book's own media elements of a chapter play at a click through {QUICK_REOPENS} quick reopens")


# Moves through the contents as a new reader makes them: the book `file` is opened from the
# library and the entry of the chapter `target` (the end of its href) clicked `delay` ms after
# the entries appear, for each of `delays` in turn, `rounds` times over; each move must end on
# its chapter, holding `text`, with its position and contents mark and no notice, within 20 s.
# Runs in the page; the progress goes to window.moves.
QUICK_MOVES = """const [file, target, text, rounds, delays] = arguments;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (test, limit) => {
  for (const end = performance.now() + limit; !test(); await sleep(1)) if (performance.now() > end) return false;
  return true;
};
const f = document.getElementById('frame');
const shown = (id) => !document.getElementById(id).hidden;
const library = () => shown('library-view') && !document.getElementById('books').hasAttribute('aria-busy');
const notice = () => shown('notice') ? document.getElementById('notice').textContent : null;
const position = () => document.getElementById('position').textContent;
const marked = () => document.querySelector('#toc a.current')?.dataset.href ?? null;
const there = () => f.dataset.href?.endsWith(target) && f.contentDocument?.URL === f.src &&
  f.contentDocument.body?.textContent.includes(text) && position() !== '' && marked()?.endsWith(target);
let loads = 0;
f.addEventListener('load', () => loads++);
window.moves = {done: 0, early: 0, stuck: [], error: null};
(async () => {
  for (let n = 0; n < rounds * delays.length; n++) {
    const delay = delays[n % delays.length];
    if (!await until(library, 20000)) throw new Error('the library does not come back');
    document.querySelector(`#books li[data-file="${file}"] button.open`).click();
    let entry;
    if (!await until(() => (entry = document.querySelector(`#toc a[data-href$="${target}"]`)), 20000))
      throw new Error('no contents entry');
    const before = loads;
    await sleep(delay);
    if (loads === before) window.moves.early++;  // the first chapter has not loaded yet
    entry.click();
    if (!await until(() => there() || notice(), 20000) || notice()) {
      window.moves.stuck.push({delay, src: f.src, shown: f.contentDocument?.URL ?? null, href: f.dataset.href ?? null,
        position: position(), marked: marked(), notice: notice()});
      if (notice()) document.getElementById('notice-close').click();
    }
    document.getElementById('close-book').click();
    window.moves.done = n + 1;
  }
})().catch((e) => { window.moves.error = String(e); });"""
MOVE_DELAYS = [0, 10, 20, 30, 50, 100, 200, 500]


def quick_moves(d, file, target, text, rounds):
    """Runs QUICK_MOVES from the library over MOVE_DELAYS and waits for it and the library:
    every move ends on its chapter (the page before left about one in sixty on the first
    chapter for good)."""
    total = rounds * len(MOVE_DELAYS)
    start = time.monotonic()
    d.run(QUICK_MOVES, file, target, text, rounds, MOVE_DELAYS)
    while True:
        time.sleep(0.5)
        moves = d.run("return window.moves;")
        if moves["error"]:
            raise AssertionError(f"move {moves['done'] + 1} of {total} in {file}: {moves['error']}")
        if moves["done"] == total:
            break
    d.wait_for(LIBRARY, "the library")
    check(not moves["stuck"], f"{total} moves clicked {MOVE_DELAYS} ms after the contents appear end on their "
                              f"chapter, {moves['early']} of them before the first chapter loaded "
                              f"({time.monotonic() - start:.0f} s; stuck: {moves['stuck'][:5]})")


def to_library(d):
    d.click("#close-book")
    d.wait_for(LIBRARY, "the library again")


def show_library(d, books):
    """Launches the application and waits for its library to list each book in the folder `books`."""
    d.start()
    d.wait_for(ROWS, "the library", len(os.listdir(books)))


def main():
    def stored():
        return sum(name.endswith(".epub") for name in os.listdir(books))

    env, books = fresh_library(OUT)
    for name in SAMPLES:
        shutil.copy(os.path.join(CORPUS, "epub3-samples", name), books)
    # Stored books carry the library's names; a PDF fetched by URL is stored as ".epub" too.
    write_pdf(os.path.join(books, "handout.epub"), ["First page", "Second page"], 2 << 20)
    write_audiobook(os.path.join(books, "tones.epub"))
    write_daisy3(os.path.join(books, "talking.epub"))
    write_epub_with_audio(os.path.join(books, "listen.epub"))
    write_marked_package(os.path.join(CORPUS, "epub3-samples", "moby-dick.epub"), os.path.join(books, "marked.epub"))
    with open(os.path.join(books, "broken.epub"), "wb") as f:
        f.write(b"not a publication")
    served = os.path.join(OUT, "served")
    os.makedirs(os.path.join(served, "webpub"))
    shutil.copy(os.path.join(CORPUS, "epub3-samples", "hefty-water.epub"), served)
    with open(os.path.join(served, "webpub", "manifest.json"), "w") as f:
        json.dump({"metadata": {"title": "Loopback Publication"}, "links": [],
                   "readingOrder": [{"href": "chapter.html", "type": "text/html", "title": "Only chapter"}]}, f)
    with open(os.path.join(served, "webpub", "chapter.html"), "w") as f:
        f.write("<!DOCTYPE html><html><head><title>c</title></head><body><p>Served over loopback.</p></body></html>")
    server, origin = serve(served)
    env["PAGE_ORIGINS"] = origin  # the loopback site may be shown as a page
    with app_window(APP, env, also_stop=[server.shutdown]) as d:
        d.start()
        check(d.s("GET", "/title") == "Vireo Viewer", "the page loads")
        rows = d.wait_for(ROWS, "the library rows with their covers loaded", stored())
        print("rows:", rows)
        files = {r["file"]: r for r in rows}
        check(set(files) == set(SAMPLES + ["handout.epub", "tones.epub", "talking.epub", "broken.epub",
                                           "listen.epub", "marked.epub"]),
              "the library lists every stored book")
        check(files["moby-dick.epub"]["cover"] is True and files["childrens-literature.epub"]["cover"] is True,
              "covers show in the library")
        check(files["moby-dick.epub"]["title"] == "Moby-Dick", "titles come from the books")
        d.run_async("Promise.all([...document.images].map((i) => i.decode())).then(arguments[0]);")
        d.screenshot(os.path.join(OUT, "library.png"))

        # A file that is no publication: the native side's text reaches the user.
        check(d.run("return !!document.querySelector('#books li[data-file=\"broken.epub\"] .unreadable');"),
              "an unreadable book is marked in the library")
        open_row(d, "broken.epub")
        notice = d.wait_for("const n = document.getElementById('notice'); return n.hidden ? null : n.textContent;",
                            "the failure's notice")
        check("지원하지 않는 형식" in notice, "a failed open shows the error text: " + notice)
        d.click("#notice-close")

        # An EPUB: its first item in the frame, then a chapter through the table of contents.
        open_row(d, "moby-dick.epub")
        first = d.wait_for(FRAME_STATE, "the first item in the frame")
        check(first["readium"] and "readium-scroll-on" in first["view"], "Readium CSS styles the chapter")
        toc = d.run("return [...document.querySelectorAll('#toc a')].map((a) => a.textContent);")
        check(len(toc) > 10, f"the table of contents lists {len(toc)} entries")
        loomings = next(i for i, t in enumerate(toc) if "Loomings" in t)
        d.run("document.querySelectorAll('#toc a')[arguments[0]].click();", loomings)
        chapter = d.wait_for(WITH_TEXT, "the chapter after the toc jump", "Ishmael")
        check("Call me Ishmael" in chapter["text"], "the table of contents jumps to the chapter text")
        check(chapter["position"].startswith("위치 "), "the position shows: " + chapter["position"])
        before = chapter["position"]
        d.click("#next")
        moved = d.wait_for(f"const p = document.getElementById('position').textContent; "
                           f"return p !== {before!r} ? p : null;", "next to move on")
        check(moved != before, f"next moves on ({before} -> {moved})")
        d.click("#bookmark-add")
        label = d.wait_for("const b = document.querySelector('#annotations li.bookmark .go'); "
                           "return b ? b.textContent : null;", "the bookmark in the list")
        check("Loomings" in label, "the bookmark is listed: " + label)
        check(os.path.exists(os.path.join(books, "moby-dick.epub.annots.json")), "the bookmark is stored")
        check(d.run(SELECT_TEXT, "Call me Ishmael"), "text selected in the chapter")
        d.click("#highlight-add")
        d.wait_for("return document.querySelector('#annotations li.highlight');", "the highlight in the list")
        check(d.wait_for(PAINTED, "the highlight painted") == 1, "the highlight shows in the chapter")
        d.screenshot(os.path.join(OUT, "chapter.png"))

        # A package of the product's own format: its compressed chapters come inflated from the
        # package engine.
        to_library(d)
        open_row(d, "marked.epub")
        d.wait_for(FRAME_STATE, "the marked package's first item in the frame")
        toc = d.run("return [...document.querySelectorAll('#toc a')].map((a) => a.textContent);")
        d.run("document.querySelectorAll('#toc a')[arguments[0]].click();",
              next(i for i, t in enumerate(toc) if "Loomings" in t))
        marked = d.wait_for(WITH_TEXT, "the marked package's chapter", "Ishmael")
        check("Call me Ishmael" in marked["text"], "a marked package shows its chapter text through the engine")
        d.screenshot(os.path.join(OUT, "marked.png"))
        to_library(d)
        relisted = {r["file"]: r for r in d.wait_for(ROWS, "the library rows again", stored())}
        check(relisted["marked.epub"]["title"] == "Moby-Dick", "once opened, a marked package is listed with its title")

        # A PDF: pages drawn by pdf.js.
        open_row(d, "handout.epub")
        page1 = d.wait_for(PDF_PAGE, "page 1 drawn", "1")
        check(page1["dark"] > 1000 and page1["position"] == "1 / 2 쪽", f"a PDF page renders ({page1})")
        check(0 < page1["loaded"] < page1["total"] // 4,
              f"the PDF arrives in ranges ({page1['loaded']} of {page1['total']} bytes)")
        d.click("#next")
        page2 = d.wait_for(PDF_PAGE, "page 2 drawn", "2")
        check(page2["position"] == "2 / 2 쪽", "next turns the PDF page")
        outline = d.run("return [...document.querySelectorAll('#toc a')].map((a) => a.textContent);")
        check(outline == ["First page", "Second page"], f"the PDF's outline is its table of contents ({outline})")
        d.run("document.querySelectorAll('#toc a')[0].click();")
        d.wait_for(PDF_PAGE, "page 1 from the outline", "1")
        check(True, "the outline jumps to its page")
        d.screenshot(os.path.join(OUT, "pdf.png"))

        # An LPF audiobook: its first track in the audio element.
        to_library(d)
        open_row(d, "tones.epub")
        audio = d.wait_for("const a = document.getElementById('audio'); "
                           "return a.readyState >= 1 ? {href: a.dataset.href, duration: a.duration, "
                           "position: document.getElementById('position').textContent} : null;", "the first track")
        check(audio["href"] == "tone1.wav" and abs(audio["duration"] - 2) < 0.1,
              f"the audiobook's first track loads in the audio element ({audio})")
        check(audio["position"].startswith("1 / 2 트랙"), "the track position shows")
        d.click("#next")
        d.wait_for("return document.getElementById('audio').dataset.href === 'tone2.wav';", "the second track")
        d.screenshot(os.path.join(OUT, "audiobook.png"))

        # A DAISY 3 book: its DTBook shown as converted text.
        to_library(d)
        open_row(d, "talking.epub")
        daisy = d.wait_for(WITH_TEXT, "the converted DTBook text", "Words read from DTBook.")
        check("A converted chapter" in daisy["text"], "the DAISY book shows its converted text")

        # Audio inside a chapter plays from the book.
        to_library(d)
        open_row(d, "listen.epub")
        d.wait_for(WITH_TEXT, "the chapter with sound", "A chapter with sound.")
        inner = d.wait_for("const a = document.getElementById('frame').contentDocument.querySelector('audio'); "
                           "return a && a.readyState >= 1 ? a.duration : null;", "the chapter's audio")
        check(abs(inner - 1) < 0.1, "audio inside a chapter loads")

        # Vertical Japanese text: next moves along the lines (to the left) within the chapter.
        to_library(d)
        open_row(d, "mymedia_lite.epub")
        d.wait_for(FRAME_STATE, "the vertical book")
        d.run("document.querySelectorAll('#toc a')[2].click();")
        d.wait_for("return document.getElementById('frame').dataset.href.endsWith('book_0003.xhtml');",
                   "the third chapter")
        d.click("#next")
        moved = d.wait_for("const d = document.getElementById('frame').contentDocument; "
                           "return d.scrollingElement.scrollLeft < 0 ? document.getElementById('frame').dataset.href "
                           ": null;", "the vertical text to move")
        check(moved.endswith("book_0003.xhtml"), "next pages through vertical text within its chapter")
        d.screenshot(os.path.join(OUT, "vertical.png"))

        # A fixed-layout page is scaled to fit the frame, without scrolling.
        to_library(d)
        open_row(d, "page-blanche.epub")
        d.wait_for(FRAME_STATE, "the fixed-layout book")
        fit = d.wait_for("const f = document.getElementById('frame'); const r = f.contentDocument.documentElement; "
                         "const box = r.getBoundingClientRect(); "
                         "return r.style.transform ? [box.width, box.height, f.clientWidth, f.clientHeight] : null;",
                         "the fitted page")
        check(fit[0] <= fit[2] + 1 and fit[1] <= fit[3] + 1, f"a fixed-layout page fits the frame ({fit})")

        # Removing a book: two clicks, the row and the file go.
        to_library(d)
        d.click('#books li[data-file="trees.epub"] button.remove')
        d.click('#books li[data-file="trees.epub"] button.remove')
        d.wait_for("return !document.querySelector('#books li[data-file=\"trees.epub\"]');", "the row to go")
        check(not os.path.exists(os.path.join(books, "trees.epub")), "a removed book leaves the books folder")

        # A restart, with a page link whose site is not allowed: the bookmark and the
        # highlight are still there, and the refused link is reported.
        d.stop()
        d.start(args=["vireoviewer://open?page=https://refused.invalid/"])
        notice = d.wait_for("const n = document.getElementById('notice'); return n.hidden ? null : n.textContent;",
                            "the refused page link's notice")
        check("이 링크는 열 수 없는 주소입니다." in notice, "a refused page link at start-up is reported")
        d.wait_for(ROWS, "the library after restart", stored())
        open_row(d, "moby-dick.epub")
        d.wait_for(FRAME_STATE, "the book after restart")
        d.wait_for("return document.querySelector('#annotations li.bookmark .go');", "the bookmark after restart")
        check(d.run("return !!document.querySelector('#annotations li.highlight');"), "the highlight is kept")
        d.click("#annotations li.bookmark .go")
        back = d.wait_for(WITH_TEXT, "the bookmarked chapter", "Ishmael")
        check("Call me Ishmael" in back["text"], "the bookmark survives a restart and leads to its chapter")
        check(d.wait_for(PAINTED, "the highlight painted again") == 1, "the highlight shows again")
        d.click("#annotations li.highlight .go")
        d.wait_for("const w = document.getElementById('frame').contentWindow; "
                   "const h = w.CSS.highlights.get('vireo-highlight'); "
                   "const top = h && h.size ? [...h][0].getBoundingClientRect().top : -1; "
                   "return top >= 0 && top < w.innerHeight;", "the highlighted words in view")
        d.screenshot(os.path.join(OUT, "bookmark-after-restart.png"))

        # A book by URL from a loopback server, its SHA-256 checked.
        to_library(d)
        with open(os.path.join(served, "hefty-water.epub"), "rb") as f:
            sha = hashlib.sha256(f.read()).hexdigest()
        for name, value in (("url", origin + "/hefty-water.epub"), ("sha", sha)):
            element = d.find(f'#download-form input[name="{name}"]')["element-6066-11e4-a52e-4f735466cecf"]
            d.s("POST", f"/element/{element}/value", {"text": value})
        d.run("window.progress = []; window.vireo.listen('open-progress', ({payload}) => progress.push(payload));")
        d.click("#download-start")
        title = d.wait_for("return document.getElementById('reader-view').hidden ? null : "
                           "document.getElementById('book-title').textContent;", "the downloaded book")
        check(os.path.exists(os.path.join(books, f"hefty-water-{sha[:16]}.epub")),
              f"a book downloads by URL into the library and opens ({title})")
        phases = d.run("return progress.map((p) => p.finished ? 'finished' : p.phase);")
        check(phases[0] == "download" and phases[-2:] == ["finished", "open"], f"download progress arrives ({phases})")
        to_library(d)
        d.wait_for(ROWS, "the downloaded book's row", stored())

        # Events of the native side: a manifest to open, an error to show.
        d.run("window.vireo.invoke('plugin:event|emit', {event: 'open-manifest', payload: arguments[0]});",
              origin + "/webpub/manifest.json")
        d.wait_for(WITH_TEXT, "the publication of an open-manifest event", "Served over loopback.")
        d.run("window.vireo.invoke('plugin:event|emit', {event: 'open-error', "
              "payload: {detail: 'e2e detail', userMessage: '이 책의 내용을 읽지 못했습니다.'}});")
        shown = d.wait_for("const n = document.getElementById('notice'); "
                           "return n.hidden ? null : [n.textContent, n.title];", "the open-error notice")
        check("이 책의 내용을 읽지 못했습니다." in shown[0] and shown[1] == "e2e detail",
              "an open-error event shows its user message")

        # A manifest link at start-up opens that publication.
        d.stop()
        d.start(args=[f"vireoviewer://open?url={origin}/webpub/manifest.json"])
        served_chapter = d.wait_for(WITH_TEXT, "the linked publication", "Served over loopback.")
        check(served_chapter["href"] == "chapter.html", "a manifest link at start-up opens that publication")

        # A page link at start-up to a site that "PAGE_ORIGINS" allows shows that page.
        d.stop()
        d.start(args=[f"vireoviewer://open?page={origin}/webpub/chapter.html"])
        d.wait_for("return !document.getElementById('page-view').hidden;", "the page view")
        d.enter_frame("#page-frame")
        d.wait_for("return document.body && document.body.innerText.includes('Served over loopback.');",
                   "the linked page's text")
        d.leave_frame()
        check(True, "a page link at start-up shows an allowed page")


if __name__ == "__main__":
    APP, OUT, CORPUS = sys.argv[1], sys.argv[2], sys.argv[3]
    require_corpus(CORPUS)
    main()
