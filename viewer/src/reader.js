// The reading view of one publication, described by its web-publication manifest: HTML
// chapters (Readium CSS for reflowable books) and SVG pages in a frame, PDF pages drawn by
// pdf.js, or audio tracks in an <audio> element; the table of contents, previous/next, the
// position out of the positions list's total, and bookmarks and highlights.
import { Annotations } from "./annotations.js";
import { findText, imageChapter, isDocument, laidOut, loadChapter, readiumFolder } from "./chapter.js";
import { Player, release, settled, showLoaded, start } from "./media.js";
import { el, failure, invoke, notify, PageError } from "./native.js";
import { PdfView } from "./pdf.js";

const PDF_PROFILE = "https://readium.org/webpub-manifest/profiles/pdf";
const POSITION_LIST_TYPE = "application/vnd.readium.position-list+json";
const SVG = "http://www.w3.org/2000/svg";

// How long the frame may take to start showing a document before it is sent there again (the
// time doubles at each try), how many tries a move has, and how long a document shown may take
// to finish loading before the reader goes on.
const FRAME_PATIENCE = 500;
const FRAME_TRIES = 5;
const LOAD_PATIENCE = 10000;

const withoutHash = (url) => url.split("#")[0];
const hashOf = (url) => (url.includes("#") ? decodeURIComponent(url.slice(url.indexOf("#") + 1)) : "");

async function fetchJson(url, signal) {
  let response, text;
  try {
    response = await fetch(url, { cache: "no-store", signal });
    text = await response.text();
  } catch (error) {
    throw new PageError("책 정보를 불러오지 못했습니다.", `${url}: ${error}`);
  }
  if (!response.ok) throw text || `HTTP ${response.status}`;
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new PageError("책 정보를 읽지 못했습니다.", `${url}: ${error}`);
  }
}

export class Reader {
  constructor(root, onClose) {
    this.root = root;
    const $ = (id) => root.querySelector(id);
    this.title = $("#book-title");
    this.tocNav = $("#toc");
    this.position = $("#position");
    this.frame = $("#frame");
    this.pdf = new PdfView($("#pdf-view"));
    this.pdfHost = $("#pdf-view");
    this.player = new Player($("#audio"));
    this.trackTitle = $("#track-title");
    this.highlightButton = $("#highlight-add");
    this.annotations = new Annotations($("#annotations"), (r) => this.goToRecord(r), () => this.paintHighlights());

    $("#close-book").addEventListener("click", () => onClose());
    $("#toc-toggle").addEventListener("click", () => root.classList.toggle("side-hidden"));
    // After a click on a button, the keys scroll the text again.
    $("#prev").addEventListener("click", () => this.previous().finally(() => this.focusText()));
    $("#next").addEventListener("click", () => this.next().finally(() => this.focusText()));
    $("#bookmark-add").addEventListener("click", () => this.addBookmark());
    this.highlightButton.addEventListener("click", () => this.addHighlight());
    this.player.on("ended", () => {
      if (this.index >= 0 && this.index + 1 < this.items.length) this.go(this.index + 1, { play: true });
    });
    this.player.on("timeupdate", () => this.moved());
    // A PDF page is drawn for the width it has; draw it again when that changes.
    let width = 0;
    new ResizeObserver(([entry]) => {
      const now = Math.round(entry.contentRect.width);
      if (this.kind === "pdf" && this.pdf.doc && width && now !== width) this.showPage(this.page);
      width = now;
    }).observe(this.pdfHost);
    new ResizeObserver(() => {
      if (this.kind === "html" && this.fixedPage()) this.fitPage();
    }).observe(this.frame);
    document.addEventListener("keydown", (event) => this.onKey(event));
    this.index = -1;
    this.moves = 0;
    this.session = new AbortController();  // aborted when the book closes
    this.placeTimer = null;
    this.chapterLeft = Promise.resolve();  // the last chapter's media let go of
    this.mediaDocs = new Set();  // chapter documents whose media the page may have started
    this.placed = null;  // the chapter document whose place has been restored
  }

  // The player's element now: it may hand a track that is slow to start to a fresh one.
  get audio() {
    return this.player.audio;
  }

  // Opens the publication whose manifest is at `manifestUrl`; rejects with a text or a
  // PageError. Closing the book while it opens ends the opening quietly.
  async open(manifestUrl) {
    this.close();  // whatever was shown before, audio included
    const session = (this.session = new AbortController());  // one the close leaves the frame to
    try {
      await this.load(manifestUrl, session);
    } catch (error) {
      if (!session.signal.aborted) throw error;
    }
  }

  async load(manifestUrl, session) {
    const gone = () => session.signal.aborted;
    const manifest = await fetchJson(manifestUrl, session.signal);
    if (gone()) return;
    const items = (manifest.readingOrder ?? []).filter((l) => l && typeof l.href === "string");
    if (items.length === 0) throw "이 책에는 읽을 내용이 없습니다.";
    this.manifestUrl = manifestUrl;
    this.manifest = manifest;
    this.items = items.map((link) => ({ ...link, url: new URL(link.href, manifestUrl).href }));
    this.kind = this.kindOf(manifest);
    const positions = await this.loadPositions(manifest, manifestUrl, session.signal);
    if (gone()) return;
    this.positions = positions;

    const meta = manifest.metadata ?? {};
    this.title.textContent = typeof meta.title === "string" ? meta.title : "";
    this.readium = meta.layout === "fixed" ? null : readiumFolder(meta);
    this.root.dataset.kind = this.kind;
    this.highlightButton.hidden = this.kind !== "html";
    this.renderToc(manifest.toc ?? []);
    const moves = this.moves;
    await this.annotations.load(manifestUrl);
    if (gone()) return;
    // The last chapter's media must have let go before the frame takes another document.
    await this.chapterLeft;
    if (gone()) return;
    // Back where the reader left off, else at the start, unless the reader has moved
    // meanwhile (through the contents); an audiobook plays as it opens, whichever track its
    // place is in.
    if (this.moves === moves) {
      const place = this.annotations.place;
      const spot = place && this.locate(place.href, place);
      await this.go(spot?.index ?? 0, { ...spot?.at, play: this.kind === "audio" });
      if (gone()) return;
    }
    this.focusText();
    if (this.kind === "pdf" && !(manifest.toc?.length > 0)) await this.pdfToc();
  }

  // The keys that scroll and page (Space, arrows, Home, End) reach the text without a click.
  focusText() {
    if (this.kind === "html") this.frame.contentWindow?.focus();
    else if (this.kind === "pdf") this.pdfHost.focus();
    else this.audio.focus();
  }

  // A PDF's own outline stands in for the missing table of contents.
  async pdfToc() {
    const href = this.items[0].href;
    const doc = this.pdf.doc;
    const links = (entries) =>
      entries.map((e) => ({ title: e.title, href: e.page ? `${href}#page=${e.page}` : href, children: links(e.children) }));
    try {
      const outline = await this.pdf.outline();
      if (outline.length > 0 && doc === this.pdf.doc) {
        this.renderToc(links(outline));
        this.markToc();
      }
    } catch {
      // the page list stays as the table of contents
    }
  }

  // The audio player only for a reading order of audio: a package labelled as an audiobook
  // may still hold HTML chapters (an LPF e-book).
  kindOf(manifest) {
    const profiles = [].concat(manifest.metadata?.conformsTo ?? []);
    const types = this.items.map((l) => l.type ?? "");
    if (profiles.includes(PDF_PROFILE) || types.every((t) => t === "application/pdf")) return "pdf";
    if (types.every((t) => t.startsWith("audio/"))) return "audio";
    return "html";
  }

  async loadPositions(manifest, manifestUrl, signal) {
    const link = (manifest.links ?? []).find((l) => l?.type === POSITION_LIST_TYPE);
    if (!link) return { byUrl: new Map(), total: 0 };
    try {
      const list = await fetchJson(new URL(link.href, manifestUrl).href, signal);
      const byUrl = new Map();
      for (const p of list.positions ?? []) {
        if (typeof p.href !== "string") continue;
        const key = withoutHash(new URL(p.href, manifestUrl).href);
        if (!byUrl.has(key)) byUrl.set(key, []);
        byUrl.get(key).push(p);
      }
      return { byUrl, total: list.total ?? 0 };
    } catch {
      return { byUrl: new Map(), total: 0 };  // the book still reads without positions
    }
  }

  renderToc(toc) {
    const list = (links) =>
      el(
        "ol",
        {},
        ...links
          .filter((l) => l && typeof l.href === "string")
          .map((l) =>
            el(
              "li",
              {},
              el("a", { href: "#", "data-href": l.href, onclick: (e) => { e.preventDefault(); this.goToHref(l.href); } },
                l.title || l.href),
              Array.isArray(l.children) && l.children.length ? list(l.children) : null,
            ),
          ),
      );
    const entries = toc.length ? toc : this.items.map((item, i) => ({ href: item.href, title: item.title || `${i + 1}` }));
    this.tocNav.replaceChildren(list(entries));
  }

  // Moves to an href of the book (relative to the manifest), fragment included.
  async goToHref(href, extra = {}) {
    let spot = this.locate(href, extra);
    if (!spot) {
      const text = await smilText(new URL(href, this.manifestUrl).href, this.session.signal);
      spot = text && this.locate(text, extra);
    }
    if (!spot) {
      notify("이 책 안에서 찾을 수 없는 위치입니다.", href);
      return;
    }
    await this.go(spot.index, { ...spot.at, play: this.kind === "audio" && !this.audio.paused });
  }

  // The reading-order item of an href and the place in it ({index, at} for `go`), or null
  // when the href is not in the reading order. `extra` carries a record's place.
  locate(href, extra = {}) {
    const url = new URL(href, this.manifestUrl).href;
    const index = this.items.findIndex((item) => withoutHash(item.url) === withoutHash(url));
    if (index < 0) return null;
    const fragment = hashOf(url);
    const at = { progression: extra.progression, page: extra.page, time: extra.time, text: extra.text };
    if (this.kind === "pdf") at.page = Number(/page=(\d+)/.exec(fragment)?.[1] ?? at.page ?? 1);
    else if (this.kind === "audio") at.time = Number(/t=([\d.]+)/.exec(fragment)?.[1] ?? at.time ?? 0);
    else if (fragment) at.fragment = fragment;
    return { index, at };
  }

  goToRecord(record) {
    return this.goToHref(record.href, record);
  }

  // Shows reading-order item `index` at a place: {progression, fragment, text} for HTML,
  // {page, fromEnd} for PDF, {time, play} for audio.
  async go(index, at = {}) {
    if (index < 0 || index >= this.items.length) return;
    const item = this.items[index];
    // A later move, or closing the book, makes this one stale: it stops at its next step
    // instead of showing an item over the one asked for since.
    const session = this.session;
    const move = ++this.moves;
    const stale = () => move !== this.moves || session.signal.aborted;
    try {
      if (this.kind === "pdf") await this.showPdf(index, item, at, stale);
      else if (this.kind === "audio") await this.showAudio(index, item, at, stale);
      else await this.showHtml(index, item, at, stale);
    } catch (error) {
      if (!stale()) notify(error);
      return;
    }
    if (stale()) return;
    this.index = index;
    this.markToc();
    this.moved();
  }

  // Marks the table-of-contents entries of the current item (of the current page in a PDF).
  markToc() {
    const item = this.items[this.index];
    if (!item) return;
    const page = this.kind === "pdf" ? `${withoutHash(item.url)}#page=${this.page}` : null;
    for (const a of this.tocNav.querySelectorAll("a")) {
      const url = new URL(a.dataset.href, this.manifestUrl).href;
      const here = url.includes("#") && page ? url === page : withoutHash(url) === withoutHash(item.url);
      a.classList.toggle("current", here);
    }
  }

  async showHtml(index, item, at, stale) {
    const frame = this.frame;
    // A place in the chapter already shown needs no reload.
    const shown = index === this.index && frame.dataset.href === item.href && frame.contentDocument;
    if (!shown) {
      const src = isDocument(item.type, withoutHash(item.url))
        ? await loadChapter(item.url, item.type, this.readium)
        : imageChapter(item.url);
      if (stale()) {
        URL.revokeObjectURL(src);
        return;
      }
      await this.leaveChapter();
      if (stale()) {
        URL.revokeObjectURL(src);
        return;
      }
      if (this.frameBlob) URL.revokeObjectURL(this.frameBlob);
      this.frameBlob = src;
      await this.showDocument(src, stale).catch((error) => {
        delete frame.dataset.href;  // the frame may show anything now: the next move loads its chapter
        throw error;
      });
      if (stale()) return;
      frame.dataset.href = item.href;
      const doc = frame.contentDocument;
      if (this.fixedPage()) this.fitPage();
      this.loadMedia(doc);
      doc.addEventListener("scroll", () => this.moved(), { passive: true });
      doc.addEventListener("keydown", (event) => this.onKey(event));
      this.paintHighlights();
    }
    // The place once the chapter's layout has settled, none kept for the chapter before; in
    // whole pixels, as scrolling cuts off a part of one, which would set the place back a
    // little at every reopen.
    const doc = frame.contentDocument;
    await laidOut(doc);
    if (stale()) return;
    this.placed = doc;
    const scroll = this.scroll();
    const target = at.fragment ? doc.getElementById(at.fragment) : at.text ? findText(doc, at.text) : null;
    if (target) (target.startContainer?.parentElement ?? target).scrollIntoView();
    else if (!scroll) return;  // a fixed page shows whole
    else if (at.fromEnd) scroll.to(scroll.room);
    else scroll.to(Math.round((at.progression ?? 0) * scroll.room));
  }

  // Sends the frame to the document `src` (a sanitized chapter) and settles once the frame
  // shows it, loaded. Its links and forms are the reader's from the moment it is in the frame.
  // WebKitGTK drops now and then the second of two navigations of a frame that overlap, and
  // loads the first one's document: a load of another document, or a frame that does not start
  // showing `src` in time, sends it there again, with more time at each try. A move whose
  // document never shows fails; a stale one settles at once.
  showDocument(src, stale) {
    const frame = this.frame;
    return new Promise((resolve, reject) => {
      let tries = 0, asked = 0, shown = 0;
      const navigate = () => {
        tries++;
        asked = performance.now();
        frame.src = src;
      };
      const end = (settle) => {
        clearInterval(timer);
        frame.removeEventListener("load", check);
        settle();
      };
      const check = (event) => {
        if (stale()) return end(resolve);
        const doc = frame.contentDocument;
        if (doc?.URL === src) {
          if (!shown) {
            shown = performance.now();
            doc.addEventListener("click", (e) => this.onFrameClick(e));
            doc.addEventListener("submit", (e) => e.preventDefault());  // a book's forms go nowhere
          }
          // An image or font that never arrives does not hold the move up for good.
          const waited = performance.now() - shown > LOAD_PATIENCE;
          if (doc.readyState === "complete" || (doc.readyState === "interactive" && waited)) end(resolve);
          return;
        }
        if (event?.type !== "load" && performance.now() - asked < FRAME_PATIENCE << (tries - 1)) return;
        if (tries < FRAME_TRIES) navigate();
        else end(() => reject(new PageError("본문을 불러오지 못했습니다.", `the frame did not show ${src}`)));
      };
      const timer = setInterval(check, 20);
      frame.addEventListener("load", check);
      navigate();
    });
  }

  // Whether the frame shows a page that is scaled whole to fit it, never scrolled: a page of a
  // fixed-layout book, or an SVG item, which has no text to flow.
  fixedPage() {
    return this.readium === null || this.frame.contentDocument?.documentElement?.namespaceURI === SVG;
  }

  // A fixed page is scaled as a whole to fit the frame, at the size it declares (else the size
  // it takes).
  fitPage() {
    const doc = this.frame.contentDocument;
    if (!doc) return;
    const root = doc.documentElement;
    const [declaredWidth, declaredHeight] = pageSize(doc);
    const width = declaredWidth || root.scrollWidth;
    const height = declaredHeight || root.scrollHeight;
    const scale = Math.min(this.frame.clientWidth / width, this.frame.clientHeight / height);
    Object.assign(root.style, {
      width: `${width}px`, height: `${height}px`, overflow: "hidden", transformOrigin: "0 0",
      transform: `translateX(${Math.max(0, (this.frame.clientWidth - width * scale) / 2)}px) scale(${scale})`,
    });
  }

  // Audio and video of a chapter: fetched and given to the element from memory, as WebKitGTK's
  // media pipeline cannot load "epub:" URLs itself. The element stays the one the book wrote,
  // its attributes and <source> children as the book wrote them (but for its preload while a
  // start lasts, see media.js); it shows its own failure.
  loadMedia(doc) {
    this.mediaDocs.add(doc);
    const shown = () => this.frame.contentDocument === doc && this.mediaDocs.has(doc);
    for (const media of doc.querySelectorAll("audio, video")) {
      const url = bookSource(media);
      if (!url) continue;
      fetch(url, { signal: this.session.signal })
        .then((r) => (r.ok ? r.blob() : Promise.reject(r.status)))
        .then(async (blob) => {
          await settled(media);  // its own try at the "epub:" URL
          if (!shown()) return;
          await start(media, blob, shown);
          if (shown()) await showLoaded(media);
        })
        .catch(() => {});
    }
  }

  // Lets go of the media of the chapter shown (see media.js), so that the frame may take
  // another document.
  leaveChapter() {
    const doc = this.frame.contentDocument;
    if (!doc || !this.mediaDocs.delete(doc)) return this.chapterLeft;
    // Only the media the page started: a book's own sources go with the document as ever.
    const media = [...doc.querySelectorAll("audio, video")].filter((m) => m.srcObject);
    this.chapterLeft = Promise.all(media.map(release));
    return this.chapterLeft;
  }

  async showPdf(index, item, at, stale) {
    this.frame.removeAttribute("src");
    delete this.frame.dataset.href;
    await this.pdf.open(item.url);
    if (stale()) return;
    const count = this.pdf.pageCount;
    const page = at.fromEnd ? count : Math.min(Math.max(1, at.page ?? 1), count);
    await this.pdf.show(page);
    this.page = page;
  }

  // WebKitGTK's media pipeline loads http(s) and blob: URLs only, so a track of the book
  // is fetched whole and played from a blob: URL.
  async showAudio(index, item, at, stale) {
    this.frame.removeAttribute("src");
    delete this.frame.dataset.href;
    if (this.player.href !== item.href) {
      let blob;
      try {
        const response = await fetch(item.url, { signal: this.session.signal });
        if (!response.ok) throw (await response.text()) || `HTTP ${response.status}`;
        blob = await response.blob();
      } catch (error) {
        throw failure("트랙을 불러오지 못했습니다", error);
      }
      if (stale()) return;
      await this.player.load(blob, item.href);
      if (stale()) return;
    }
    this.trackTitle.textContent = item.title || `${index + 1}`;
    if (this.audio.error) throw new PageError("트랙을 재생하지 못했습니다.", this.audio.error.message);
    if (at.time) await this.player.seek(at.time);
    if (stale()) return;
    if (at.play) this.audio.play().catch(() => {});  // autoplay may be refused
    else showLoaded(this.audio);
  }

  // The chapter's scrolling along its reading direction: down for horizontal text, to the
  // left for vertical-rl text (scrollLeft runs negative there), to the right for vertical-lr.
  // {at, room, page, to(offset)}, or null without a chapter document and for a fixed page,
  // which is fitted to the frame and never scrolls.
  scroll() {
    const doc = this.frame.contentDocument;
    const s = doc?.scrollingElement ?? doc?.documentElement;
    if (!s || this.fixedPage()) return null;
    const mode = getComputedStyle(doc.body ?? s).writingMode;
    if (mode.startsWith("vertical")) {
      const sign = mode === "vertical-rl" ? -1 : 1;
      return { at: Math.abs(s.scrollLeft), room: s.scrollWidth - s.clientWidth, page: s.clientWidth,
        to: (x) => { s.scrollLeft = sign * x; } };
    }
    return { at: s.scrollTop, room: s.scrollHeight - s.clientHeight, page: s.clientHeight,
      to: (y) => { s.scrollTop = y; } };
  }

  // Where the reader is inside the current item, 0..1.
  progression() {
    if (this.kind === "pdf") return this.pdf.pageCount > 1 ? (this.page - 1) / (this.pdf.pageCount - 1) : 0;
    if (this.kind === "audio") return this.audio.duration ? this.audio.currentTime / this.audio.duration : 0;
    const s = this.scroll();
    return s && s.room > 0 ? Math.min(1, s.at / s.room) : 0;
  }

  // The position record of the current place, or null when the book has no positions.
  currentPosition() {
    const item = this.items[this.index];
    const list = item && this.positions.byUrl.get(withoutHash(item.url));
    if (!list || list.length === 0) return null;
    return list[Math.min(list.length - 1, Math.floor(this.progression() * list.length))];
  }

  showPosition() {
    if (this.index < 0) return;
    let text;
    if (this.kind === "pdf") text = `${this.page} / ${this.pdf.pageCount} 쪽`;
    else if (this.kind === "audio") text = `${this.index + 1} / ${this.items.length} 트랙 · ${clock(this.audio.currentTime)}`;
    else {
      const p = this.currentPosition();
      text = p ? `위치 ${p.locations.position} / ${this.positions.total}` : `${this.index + 1} / ${this.items.length}`;
    }
    this.position.textContent = text;
  }

  async next() {
    if (this.kind === "pdf" && this.page < this.pdf.pageCount) return this.showPage(this.page + 1);
    if (this.kind === "html") {
      const s = this.scroll();
      if (s && s.at < s.room - 2) {
        s.to(Math.min(s.room, s.at + s.page * 0.9));
        return this.showPosition();
      }
    }
    if (this.index + 1 < this.items.length) await this.go(this.index + 1, { play: !this.audio.paused });
  }

  async previous() {
    if (this.kind === "pdf" && this.page > 1) return this.showPage(this.page - 1);
    if (this.kind === "html") {
      const s = this.scroll();
      if (s && s.at > 0) {
        s.to(Math.max(0, s.at - s.page * 0.9));
        return this.showPosition();
      }
    }
    if (this.index > 0) await this.go(this.index - 1, { fromEnd: true, play: !this.audio.paused });
  }

  async showPage(number) {
    try {
      await this.pdf.show(number);
      this.page = number;
      this.markToc();
      this.moved();
    } catch (error) {
      notify(error);
    }
  }

  // ← and → follow the book's progression: in a right-to-left book and in vertical-rl text
  // the next page lies to the left.
  onKey(event) {
    if (this.root.hidden || this.index < 0 || event.target?.closest?.("input, textarea")) return;
    const [forward, back] = this.leftward() ? ["ArrowLeft", "ArrowRight"] : ["ArrowRight", "ArrowLeft"];
    if ([forward, "PageDown"].includes(event.key)) this.next();
    else if ([back, "PageUp"].includes(event.key)) this.previous();
    else return;
    event.preventDefault();
  }

  leftward() {
    if (this.manifest.metadata?.readingProgression === "rtl") return true;
    const body = this.kind === "html" ? this.frame.contentDocument?.body : null;
    return !!body && getComputedStyle(body).writingMode === "vertical-rl";
  }

  // Links inside a chapter, SVG ones included: to the book itself, moved to here; outside
  // links go to the system's browser; nothing navigates the frame away from the sanitized
  // chapter (to the book's own, unsanitized document at its "epub:" URL, say).
  onFrameClick(event) {
    const link = event.target.closest?.("a[href], area[href], a[*|href]");
    if (!link) return;
    event.preventDefault();
    const url = typeof link.href === "string" ? link.href : new URL(link.href.animVal, link.baseURI).href;
    if (url.startsWith("epub:") || url.startsWith(new URL(".", this.manifestUrl).href)) this.goToHref(url);
    else if (/^(https?|mailto|tel):/.test(url)) invoke("plugin:opener|open_url", { url }).catch((e) => notify(e));
  }

  label() {
    const item = this.items[this.index];
    const current = this.tocNav.querySelector("a.current");
    const name = current?.textContent || item.title || `${this.index + 1}`;
    if (this.kind === "pdf") return `${name} · ${this.page}쪽`;
    if (this.kind === "audio") return `${name} · ${clock(this.audio.currentTime)}`;
    const p = this.currentPosition();
    return p ? `${name} · 위치 ${p.locations.position}` : name;
  }

  // Where the reader is: {href, and page, time or progression}.
  here() {
    const record = { href: this.items[this.index].href };
    if (this.kind === "pdf") record.page = this.page;
    else if (this.kind === "audio") record.time = this.audio.currentTime;
    else record.progression = this.progression();
    return record;
  }

  addBookmark() {
    if (this.index < 0) return;
    return this.annotations.add({ kind: "bookmark", ...this.here(), label: this.label() });
  }

  // After every move: the position shows at once, and the place is kept at most once a
  // second (scrolling and playing move often), so a reopened book starts from there.
  moved() {
    this.showPosition();
    if (this.index < 0 || this.placeTimer) return;
    this.placeTimer = setTimeout(() => {
      this.placeTimer = null;
      this.keepPlace();
    }, 1000);
  }

  // A chapter shown before its place is restored is not where the reader left off.
  keepPlace() {
    if (this.index < 0 || (this.kind === "html" && this.frame.contentDocument !== this.placed)) return;
    return this.annotations.setPlace({ kind: "place", ...this.here() });
  }

  addHighlight() {
    const selection = this.frame.contentWindow?.getSelection();
    const text = selection?.toString().trim();
    if (!text) {
      notify("밑줄 칠 글을 먼저 고르세요.");
      return;
    }
    selection.removeAllRanges();
    const item = this.items[this.index];
    return this.annotations.add({ kind: "highlight", href: item.href, label: this.label(), text });
  }

  // Shows the stored highlights of the current chapter (CSS Custom Highlight API).
  paintHighlights() {
    const win = this.frame.contentWindow;
    const doc = this.frame.contentDocument;
    const href = this.frame.dataset.href;
    if (this.kind !== "html" || !doc || !win?.CSS?.highlights || !href) return;
    const ranges = this.annotations
      .highlightsOf(href)
      .map((r) => findText(doc, r.text))
      .filter(Boolean);
    win.CSS.highlights.set("vireo-highlight", new win.Highlight(...ranges));
  }

  // Closes the book at once: the reader is emptied and its place kept now; the audio stops
  // now and lets go of its track, and the chapter of its media, once that is safe (media.js).
  close() {
    if (this.index >= 0) {
      clearTimeout(this.placeTimer);
      this.placeTimer = null;
      this.keepPlace();  // sent before any later command, so it reaches this book
    }
    this.index = -1;
    this.placed = null;
    this.session.abort();  // fetches of this book, and any step still waiting on one
    const closed = (this.session = new AbortController());
    delete this.root.dataset.kind;
    this.title.textContent = "";
    this.position.textContent = "";
    this.trackTitle.textContent = "";
    this.tocNav.replaceChildren();
    this.annotations.clear();
    this.pdf.close();
    this.player.clear();
    // The frame is emptied once its media have let go, unless a book opened since is taking it:
    // emptied as the next document comes, it would stay empty.
    this.leaveChapter().then(() => {
      if (this.session !== closed) return;
      this.frame.removeAttribute("src");
      if (this.frameBlob) URL.revokeObjectURL(this.frameBlob);
      this.frameBlob = null;
    });
    delete this.frame.dataset.href;
  }
}

// A DAISY navigation file links its headings to points of a SMIL file, which is no part of
// the reading order: the point's first <text> names the place in the text. Answers its URL,
// or null.
async function smilText(url, signal) {
  if (!/\.smil$/i.test(new URL(url).pathname)) return null;
  try {
    const response = await fetch(url, { signal });
    if (!response.ok) return null;
    const doc = new DOMParser().parseFromString(await response.text(), "application/xml");
    const id = hashOf(url);
    const target = (id && [...doc.getElementsByTagName("*")].find((e) => e.getAttribute("id") === id)) ||
      doc.documentElement;
    const text = target.localName === "text" ? target : target.getElementsByTagNameNS("*", "text")[0];
    const src = text?.getAttribute("src");
    return src ? new URL(src, url).href : null;
  } catch {
    return null;
  }
}

// The size a fixed page declares, [width, height] in CSS pixels, each NaN or 0 if none: its
// viewport's for HTML; for SVG its view box, else its own width and height.
function pageSize(doc) {
  const root = doc.documentElement;
  if (root.namespaceURI === SVG && root.localName === "svg") {
    const box = root.viewBox.baseVal;
    return box?.width && box.height ? [box.width, box.height] : [root.width.baseVal.value, root.height.baseVal.value];
  }
  const viewport = doc.querySelector('meta[name="viewport"]')?.getAttribute("content") ?? "";
  return [Number(/width\s*=\s*(\d+)/.exec(viewport)?.[1]), Number(/height\s*=\s*(\d+)/.exec(viewport)?.[1])];
}

// The "epub:" URL of the book's track for `media`: its src attribute, else the first of its
// <source> children of a type it can play; null when it has none, or a source of elsewhere,
// which it loads itself.
function bookSource(media) {
  const source = media.hasAttribute("src") ? media
    : [...media.querySelectorAll(":scope > source[src]")].find((s) => !s.type || media.canPlayType(s.type) !== "");
  return source?.src.startsWith("epub:") ? source.src : null;
}

function clock(seconds) {
  const s = Math.floor(seconds || 0);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
