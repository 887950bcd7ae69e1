#!/usr/bin/env python3
"""An SVG item of the reading order in the real application window, driven over WebDriver, on a
private Xvfb screen:

    svg_page_e2e.py <vireoviewer binary> <output folder>

Two books, one of fixed layout and one reflowable, hold an XHTML chapter, an SVG page and
another chapter. The SVG page, in a folder of its own, links two pictures of the book (by
xlink:href and by href) and a style sheet, all relative to itself, and carries scripts (inline,
from the book, in a handler attribute) that would take the pictures away and change its text.
The screen shows the pictures and the style sheet's colour where the page puts them, and the
page's text and pictures stay as written; the page fits the frame whole, the position counter
shows its place, a page turn leads on to the next chapter and back, and its link leads to the
chapter it names. Screenshots go to the output folder."""

import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_book_e2e import SVG, XLINK, write_epub  # noqa: E402
from reader_e2e import open_row, show_library, to_library  # noqa: E402
from reading_page_e2e import keys  # noqa: E402
from webdriver_app import app_window, check, fresh_library  # noqa: E402

APP, OUT = sys.argv[1], sys.argv[2]

# The colours the screen must show: the two pictures and the style sheet's fill.
LINKED, PLAIN, STYLED = (30, 160, 90), (230, 120, 20), (40, 70, 200)

# What each of the page's scripts would do: take the pictures away, change the text and tell
# the page.
RUN = ("for(const i of [...document.querySelectorAll('image')])i.remove();"
       "document.getElementById('label').textContent='script ran';"
       "try{top.__svgRan=(top.__svgRan||[]).concat('%s')}catch(e){}")

PAGE = f"""<?xml version="1.0" encoding="UTF-8"?>
<?xml-stylesheet type="text/css" href="../style/page.css"?>
<svg xmlns="{SVG}" xmlns:xlink="{XLINK}" width="600px" height="900px" viewBox="0 0 600 900"
     onload="{RUN % 'onload'}">
  <script>{RUN % 'inline'}</script>
  <script xlink:href="../run.js"/>
  <image id="linked" x="0" y="0" width="300" height="600" preserveAspectRatio="none" xlink:href="../images/linked.png"/>
  <image id="plain" x="300" y="0" width="300" height="600" preserveAspectRatio="none" href="../images/plain.png"/>
  <rect id="styled" class="styled" x="0" y="600" width="300" height="300" fill="white"/>
  <a xlink:href="../after.xhtml"><rect id="onward" x="300" y="600" width="300" height="300" fill="gray"/></a>
  <text id="label" x="20" y="60" font-size="40">Quiet page</text>
</svg>"""


def solid_png(rgb, size=4):
    """A PNG of `size` by `size` pixels of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_pixels(png):
    """The pixels of an 8-bit RGB or RGBA PNG, as screenshots are: pixel(x, y) -> (R, G, B)."""
    at, idat = 8, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise AssertionError(f"a screenshot PNG of a kind this test does not read ({data})")
        elif kind == b"IDAT":
            idat += data
        at += 12 + length
    n = 3 if colour == 2 else 4
    stride = width * n
    raw, rows, prior = zlib.decompress(idat), [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b, c = prior[i], prior[i - n] if i >= n else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prior = line
    return lambda x, y: tuple(rows[y][x * n:x * n + 3])


# The SVG page shown in the frame, with what the reader and the screen need to know of it.
SVG_PAGE = """const f = document.getElementById('frame'), doc = f.contentDocument;
if (f.dataset.href !== 'pages/page.svg' || !doc || doc.readyState !== 'complete') return null;
const root = doc.documentElement, frame = f.getBoundingClientRect(), box = root.getBoundingClientRect();
const centre = (id) => {
  const r = doc.getElementById(id)?.getBoundingClientRect();
  return r ? [frame.left + r.left + r.width / 2, frame.top + r.top + r.height / 2] : null;
};
return {url: doc.URL, svg: root.namespaceURI === arguments[0], label: doc.getElementById('label').textContent,
        images: doc.querySelectorAll('image').length, scripts: doc.querySelectorAll('script').length,
        ran: window.__svgRan ?? null, box: [box.left, box.top, box.width, box.height],
        frame: [f.clientWidth, f.clientHeight], scroll: [root.scrollTop, root.scrollLeft],
        centres: {linked: centre('linked'), plain: centre('plain'), styled: centre('styled')},
        scale: window.devicePixelRatio, position: document.getElementById('position').textContent};"""
# The chapter arguments[0] shown in the frame.
CHAPTER = """const f = document.getElementById('frame'), doc = f.contentDocument;
return f.dataset.href === arguments[0] && doc?.readyState === 'complete' &&
  doc.body?.textContent.includes(arguments[1]);"""
# The position the book's positions list gives the SVG page's start, "위치 N / total". The list
# lies at the top of the book, one folder above the page.
POSITION_OF = """const done = arguments[0];
const page = document.getElementById('frame').contentDocument.baseURI;
fetch(new URL('../positions.json', page)).then((r) => r.json()).then((list) => {
  const p = list.positions.find((p) => new URL(p.href, new URL('..', page)).href === page);
  done(p ? `위치 ${p.locations.position} / ${list.total}` : null);
}, (e) => done(String(e)));"""


def check_page(d, name, again=False):
    """Checks the SVG page the frame shows, and what the screen shows of it unless it shows `again`."""
    page = d.wait_for(SVG_PAGE, f"the SVG page of the {name} book", SVG)
    shown = "again" if again else "in"
    check(page["url"].startswith("blob:") and page["svg"], f"the {name} book's SVG page shows {shown} its own document")
    check(page["label"] == "Quiet page" and page["images"] == 2 and page["ran"] is None and page["scripts"] == 0,
          f"none of the SVG page's scripts ran ({page})")
    width, height = page["frame"]
    left, top, w, h = page["box"]
    fits = left >= -1 and top >= -1 and left + w <= width + 1 and top + h <= height + 1
    check(fits and (abs(w - width) <= 1 or abs(h - height) <= 1) and page["scroll"] == [0, 0],
          f"the SVG page fits the frame whole ({page['box']} in {page['frame']})")
    if again:
        return page
    shot = os.path.join(OUT, f"{name}.png")
    d.screenshot(shot)
    with open(shot, "rb") as f:
        pixel = png_pixels(f.read())
    for part, colour in (("linked", LINKED), ("plain", PLAIN), ("styled", STYLED)):
        x, y = (round(v * page["scale"]) for v in page["centres"][part])
        seen = pixel(x, y)
        check(all(abs(s - c) <= 8 for s, c in zip(seen, colour)),
              f"the {name} book's SVG page draws its {part} part from the book ({seen} at {x},{y}, want {colour})")
    return page


def main():
    env, books = fresh_library(OUT)
    files = {
        "before.xhtml": '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>b</title>'
                        '</head><body><p>The chapter before.</p></body></html>',
        "after.xhtml": '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>a</title>'
                       '</head><body><p>The chapter after.</p></body></html>',
        "pages/page.svg": PAGE,
        "images/linked.png": solid_png(LINKED),
        "images/plain.png": solid_png(PLAIN),
        "style/page.css": ".styled { fill: rgb%s; }" % (STYLED,),
        "run.js": RUN % "book-script",
    }
    spine = [("c1", "before.xhtml", "application/xhtml+xml"), ("c2", "pages/page.svg", "image/svg+xml"),
             ("c3", "after.xhtml", "application/xhtml+xml")]
    write_epub(os.path.join(books, "fixed.epub"), "Fixed", spine, files, fixed=True)
    write_epub(os.path.join(books, "flowing.epub"), "Flowing", spine, files)
    with app_window(APP, env) as d:
        show_library(d, books)
        for name in ("fixed", "flowing"):
            open_row(d, f"{name}.epub")
            d.wait_for(CHAPTER, f"the {name} book's first chapter", "before.xhtml", "The chapter before.")
            d.click("#next")
            page = check_page(d, name)
            position = d.run_async(POSITION_OF)
            check(page["position"] == position, f"the position counter shows the SVG page's place ({position})")

            # The page's link leads to the chapter it names; the previous page is the SVG page
            # again, whole, and one press of the key that turns the page leads on, since an SVG
            # page never scrolls.
            d.enter_frame("#frame")
            d.click("#onward")
            d.leave_frame()
            d.wait_for(CHAPTER, "the chapter the SVG page links to", "after.xhtml", "The chapter after.")
            d.click("#prev")
            check_page(d, name, again=True)
            keys(d, "ArrowRight")  # to the frame, which has the focus
            d.wait_for(CHAPTER, "the chapter after, one key press on", "after.xhtml", "The chapter after.")
            to_library(d)


if __name__ == "__main__":
    main()
