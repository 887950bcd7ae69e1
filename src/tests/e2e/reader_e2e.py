#!/usr/bin/env python3
"""The reading page in the real application window, driven over WebDriver. Run under Xvfb:

    reader_e2e.py <vireoviewer binary> <output folder> <corpus folder>

A temporary data folder's books folder holds sample EPUBs and a small PDF written here. The
library lists them with covers; a book opens with its first item in the frame; the table of
contents jumps to a chapter whose text shows, styled with Readium CSS; next moves on; a PDF
page renders; a book is removed; a bookmark survives restarting the application.
Screenshots go to the output folder."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_app import Driver, app_environment, check  # noqa: E402

APP, OUT, CORPUS = sys.argv[1], sys.argv[2], sys.argv[3]
SAMPLES = ["moby-dick.epub", "childrens-literature.epub", "trees.epub"]


def write_pdf(path, pages, padding):
    """A plain PDF with one line of text and a grey band per page, and an unused stream of
    `padding` bytes between its first objects and its pages."""
    filler = bytes(range(256)) * (padding // 256)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               b"<< /Length %d >>\nstream\n" % len(filler) + filler + b"\nendstream"]
    kids = []
    for text in pages:
        stream = (b"0.6 g 50 600 400 40 re f 0 g BT /F1 36 Tf 60 700 Td (" + text.encode() + b") Tj ET")
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R >> >> >>" % len(objects))
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(pages)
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


# Page-side probes (function bodies for WebDriver's execute).
ROWS = """const rows = [...document.querySelectorAll('#books li.book')].map((li) => {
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


def open_row(d, file):
    d.click(f'#books li[data-file="{file}"] button.open')


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    env = app_environment(os.path.join(OUT, "home"))
    books = os.path.join(env["XDG_DATA_HOME"], "app.vireoviewer", "books")
    os.makedirs(books)
    for name in SAMPLES:
        shutil.copy(os.path.join(CORPUS, "epub3-samples", name), books)
    # Stored books carry the library's names; a PDF fetched by URL is stored as ".epub" too.
    write_pdf(os.path.join(books, "handout.epub"), ["First page", "Second page"], 2 << 20)

    d = Driver(APP, env)
    try:
        d.start()
        check(d.s("GET", "/title") == "Vireo Viewer", "the page loads")
        rows = d.wait_for(ROWS, "four library rows with their covers loaded", 4)
        print("rows:", rows)
        files = {r["file"]: r for r in rows}
        check(set(files) == set(SAMPLES + ["handout.epub"]), "the library lists every stored book")
        check(files["moby-dick.epub"]["cover"] is True and files["childrens-literature.epub"]["cover"] is True,
              "covers show in the library")
        check(files["moby-dick.epub"]["title"] != "moby-dick", "titles come from the books")
        d.screenshot(os.path.join(OUT, "library.png"))

        # An EPUB: its first item in the frame, then a chapter through the table of contents.
        open_row(d, "moby-dick.epub")
        first = d.wait_for(FRAME_STATE, "the first item in the frame")
        check(first["readium"] and "readium-scroll-on" in first["view"], "Readium CSS styles the chapter")
        toc = d.run("return [...document.querySelectorAll('#toc a')].map((a) => a.textContent);")
        check(len(toc) > 10, f"the table of contents lists {len(toc)} entries")
        loomings = next(i for i, t in enumerate(toc) if "Loomings" in t)
        d.run("document.querySelectorAll('#toc a')[arguments[0]].click();", loomings)
        chapter = d.wait_for(FRAME_STATE.replace("return {", "if (!doc.body.innerText.includes('Ishmael')) "
                                                 "return null; return {"), "the chapter after the toc jump")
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
        d.screenshot(os.path.join(OUT, "chapter.png"))

        # A PDF: pages drawn by pdf.js.
        d.click("#close-book")
        d.wait_for("return !document.getElementById('library-view').hidden;", "the library again")
        open_row(d, "handout.epub")
        page1 = d.wait_for(PDF_PAGE, "page 1 drawn", "1")
        check(page1["dark"] > 1000 and page1["position"] == "1 / 2 쪽", f"a PDF page renders ({page1})")
        check(0 < page1["loaded"] < page1["total"] // 4,
              f"the PDF arrives in ranges ({page1['loaded']} of {page1['total']} bytes)")
        d.click("#next")
        page2 = d.wait_for(PDF_PAGE, "page 2 drawn", "2")
        check(page2["position"] == "2 / 2 쪽", "next turns the PDF page")
        d.screenshot(os.path.join(OUT, "pdf.png"))

        # Removing a book: two clicks, the row and the file go.
        d.click("#close-book")
        d.wait_for("return !document.getElementById('library-view').hidden;", "the library again")
        d.click('#books li[data-file="trees.epub"] button.remove')
        d.click('#books li[data-file="trees.epub"] button.remove')
        d.wait_for("return !document.querySelector('#books li[data-file=\"trees.epub\"]');", "the row to go")
        check(not os.path.exists(os.path.join(books, "trees.epub")), "a removed book leaves the books folder")

        # The bookmark after a restart.
        d.stop()
        d.start()
        d.wait_for(ROWS, "the library after restart", 3)
        open_row(d, "moby-dick.epub")
        d.wait_for(FRAME_STATE, "the book after restart")
        d.wait_for("return document.querySelector('#annotations li.bookmark .go');", "the bookmark after restart")
        d.click("#annotations li.bookmark .go")
        back = d.wait_for(FRAME_STATE.replace("return {", "if (!doc.body.innerText.includes('Ishmael')) "
                                              "return null; return {"), "the bookmarked chapter")
        check("Call me Ishmael" in back["text"], "the bookmark survives a restart and leads to its chapter")
        d.screenshot(os.path.join(OUT, "bookmark-after-restart.png"))
    finally:
        d.quit()


if __name__ == "__main__":
    main()
