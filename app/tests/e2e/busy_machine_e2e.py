#!/usr/bin/env python3
"""The reading window under quick hands and a busy machine, in the real application window
driven over WebDriver on a private Xvfb screen:

    busy_machine_e2e.py <vireoviewer binary> <output folder> <corpus folder> <part>

While processes started here keep every core busy, the page's own buttons are pressed in
quick succession. Each part is a test of its own, with a window and a library of its own:

- closes: an audiobook tagged like most MP3 files is opened and closed again while its
  player is still starting, now and then a book in between, and the window never freezes; a
  PDF closed soon after it opens always gives the library back, and opens again afterwards.
- audio_reopens: an audiobook of bare MP3 streams reopened soon after each close plays on
  from its place, every time.
- media_reopens: the audio and video of a chapter of bare MP3 streams play when clicked,
  every time.
- contents: a contents entry clicked at any moment as a book opens ends on its chapter,
  every time.

When the window freezes, the threads of its processes are written to the output folder."""

import contextlib
import multiprocessing
import os
import shutil
import sys
import time
import urllib.error

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reader_e2e import (PDF_PAGE, open_row, quick_moves, reopen_media_quickly, reopen_quickly,  # noqa: E402
                        show_library, to_library, write_media_chapter_book, write_mp3_audiobook, write_pdf)
from webdriver_app import app_window, check, fresh_library, require_corpus  # noqa: E402

AUDIO_ROUNDS = 150  # the page before froze within 28 to 53 rounds, 3 runs out of 3
PDF_ROUNDS = 20
MOVE_ROUNDS = 12  # of each delay of a click on a contents entry


def spin():
    while True:
        pass


class Busy:
    """`count` processes that each keep a core busy while the block runs."""

    def __init__(self, count):
        self.count = count

    def __enter__(self):
        self.procs = [multiprocessing.Process(target=spin, daemon=True) for _ in range(self.count)]
        for p in self.procs:
            p.start()
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            p.join()


# Runs in the page: `rounds` rounds of `step`, one after another, each with the next number of
# a seeded sequence in 0..1; the progress goes to window.quick. `until` waits for a condition
# at most `limit` ms.
QUICK = """const [rounds, seed] = arguments;
let x = seed;
const random = () => { x = (x * 1103515245 + 12345) % 2147483648; return x / 2147483648; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, test, limit) => {
  for (const end = performance.now() + limit; !test(); await sleep(2))
    if (performance.now() > end) throw new Error(`waited in vain for ${what} (${state()})`);
};
const state = () => JSON.stringify({library: shown('library-view'), reader: shown('reader-view'),
  busy: document.getElementById('books').hasAttribute('aria-busy'), notice: document.getElementById('notice').textContent,
  audio: audio().srcObject !== null, ready: audio().readyState, network: audio().networkState});
const shown = (id) => !document.getElementById(id).hidden;
const library = () => shown('library-view') && !document.getElementById('books').hasAttribute('aria-busy');
const open = (file) => document.querySelector(`#books li[data-file="${file}"] button.open`).click();
const close = () => document.getElementById('close-book').click();
const audio = () => document.getElementById('audio');  // the player may hand a stalled track's id on
window.quick = {done: 0, error: null};
(async () => {
  for (let round = 0; round < rounds; round++) {
    await (STEP)(round, random());
    window.quick.done = round + 1;
  }
})().catch((e) => { window.quick.error = String(e); });"""

# An audiobook closed while its player starts (within 40 ms of taking its track), and every
# tenth round a book opened and closed within 50-350 ms.
AUDIO_STEP = """async (round, r) => {
  await until('the library', library, 20000);
  const before = audio().srcObject;
  open('silence.epub');
  await until('the track', () => shown('reader-view') && ![null, before].includes(audio().srcObject), 20000);
  await sleep(r * 40);
  close();
  if (round % 10) return;
  await until('the library', library, 20000);
  open('moby-dick.epub');
  await until('the book', () => shown('reader-view'), 20000);
  await sleep(50 + r * 300);
  close();
}"""

# A PDF closed 150-350 ms after the reader shows: the library is back at once.
PDF_STEP = """async (round, r) => {
  await until('the library', library, 20000);
  open('handout.epub');
  await until('the reader', () => shown('reader-view'), 20000);
  await sleep(150 + r * 200);
  close();
  if (!shown('library-view')) throw new Error('closing left the reader on screen');
}"""


def quick_rounds(d, step, rounds, seed):
    """Runs `rounds` rounds of `step` in the page and waits for them; a window that stops
    answering fails (the driver writes the threads of its processes)."""
    d.run(QUICK.replace("STEP", step), rounds, seed)
    done = -1
    while done < rounds:
        time.sleep(0.5)
        try:
            state = d.run("return window.quick;")
        except (urllib.error.URLError, TimeoutError, ConnectionError) as e:
            raise AssertionError(f"the window froze after {done} of {rounds} rounds ({e})")
        if state["error"]:
            raise AssertionError(f"round {state['done'] + 1} of {rounds}: {state['error']}")
        done = state["done"]


@contextlib.contextmanager
def library_window(app, out, env, books):
    """The application showing its library of the books in the folder `books`, its driver's
    calls failing after 20 s (a frozen web process answers none)."""
    with app_window(app, env, threads_to=out) as d:
        show_library(d, books)
        d.timeout = 20
        yield d


def quick_closes(app, out, corpus, env, books):
    shutil.copy(os.path.join(corpus, "epub3-samples", "moby-dick.epub"), books)
    write_mp3_audiobook(os.path.join(books, "silence.epub"))
    write_pdf(os.path.join(books, "handout.epub"), ["First page", "Second page"], 2 << 20)
    with library_window(app, out, env, books) as d:
        with Busy(os.cpu_count() + 2):
            start = time.monotonic()
            quick_rounds(d, AUDIO_STEP, AUDIO_ROUNDS, 25)
            check(True, f"the window answers through {AUDIO_ROUNDS} audiobooks closed while starting "
                        f"({time.monotonic() - start:.0f} s)")
            start = time.monotonic()
            quick_rounds(d, PDF_STEP, PDF_ROUNDS, 7)
            check(True, f"{PDF_ROUNDS} PDFs closed soon after opening give the library back at once "
                        f"({time.monotonic() - start:.0f} s)")
        open_row(d, "handout.epub")
        d.wait_for(PDF_PAGE, "the PDF's first page", "1")
        check(True, "the PDF opens again afterwards")
        to_library(d)
        open_row(d, "silence.epub")
        playing = d.wait_for("const a = document.getElementById('audio'); "
                             "return a.readyState >= 1 && !a.paused ? a.dataset.href : null;", "the audiobook")
        check(playing == "part1.mp3", "the audiobook plays afterwards")


def audio_reopens(app, out, corpus, env, books):
    write_mp3_audiobook(os.path.join(books, "bare.epub"), 60, tagged=False)
    with library_window(app, out, env, books) as d, Busy(os.cpu_count() + 2):
        reopen_quickly(d, "bare.epub")
        to_library(d)


def media_reopens(app, out, corpus, env, books):
    write_media_chapter_book(os.path.join(books, "chapter-media.epub"))
    with library_window(app, out, env, books) as d, Busy(os.cpu_count() + 2):
        reopen_media_quickly(d, "chapter-media.epub")


def contents_moves(app, out, corpus, env, books):
    shutil.copy(os.path.join(corpus, "epub3-samples", "moby-dick.epub"), books)
    with library_window(app, out, env, books) as d, Busy(os.cpu_count() + 2):
        quick_moves(d, "moby-dick.epub", "chapter_003.xhtml", "gable-ended Spouter-Inn", MOVE_ROUNDS)


# Each part runs in a window of its own with a library of its own, as a test of its own
# (app/CMakeLists.txt names them), so that none comes near its limit.
PARTS = {"closes": quick_closes, "audio_reopens": audio_reopens, "media_reopens": media_reopens,
         "contents": contents_moves}


def main(app, out, corpus, part):
    require_corpus(corpus)
    env, books = fresh_library(out)
    PARTS[part](app, out, corpus, env, books)


if __name__ == "__main__":
    main(*sys.argv[1:])
