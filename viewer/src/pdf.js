// PDF pages drawn with pdf.js. The library and its worker are served from the page's own
// files; the document is fetched from its "epub:" URL in ranges, so a large PDF is never
// read whole before its first page shows.
import { failure } from "./native.js";

let pdfjs = null;

async function library() {
  if (!pdfjs) {
    pdfjs = await import("/vendor/pdfjs/pdf.min.mjs");
    pdfjs.GlobalWorkerOptions.workerSrc = "/vendor/pdfjs/pdf.worker.min.mjs";
  }
  return pdfjs;
}

const CHUNK = 65536;

// pdf.js asks for ranges by itself only over http(s); for "epub:" URLs the page fetches
// them: the first chunk tells the length (206 with "Content-Range"), later chunks come as
// pdf.js asks. A server that answers 200 hands over the whole file at once.
async function rangeSource(lib, url, signal, progress) {
  const get = async (begin, end) => {
    const response = await fetch(url, { headers: { Range: `bytes=${begin}-${end - 1}` }, signal });
    if (!response.ok) throw (await response.text()) || `HTTP ${response.status}`;
    return response;
  };
  const first = await get(0, CHUNK);
  const bytes = new Uint8Array(await first.arrayBuffer());
  const length = Number(/\/(\d+)$/.exec(first.headers.get("content-range") ?? "")?.[1]);
  if (first.status !== 206 || !(length > bytes.length)) {
    progress(bytes.length, bytes.length);
    return { data: bytes };
  }
  let loaded = bytes.length;
  progress(loaded, length);
  const range = new lib.PDFDataRangeTransport(length, bytes);
  range.requestDataRange = (begin, end) => {
    get(begin, end)
      .then((r) => r.arrayBuffer())
      .then((chunk) => {
        loaded += chunk.byteLength;
        progress(loaded, length);
        range.onDataRange(begin, new Uint8Array(chunk));
      })
      .catch((error) => {
        if (!signal.aborted) console.error("PDF range", begin, end, error);
      });
  };
  return { range };
}

export class PdfView {
  constructor(host) {
    this.host = host;
    this.canvas = host.querySelector("canvas");
    this.doc = null;
    this.url = null;
    this.task = null;
    this.renderTask = null;
    this.loading = new AbortController();  // aborted when the document is closed
  }

  get pageCount() {
    return this.doc ? this.doc.numPages : 0;
  }

  // Loads the document at `url` unless it is the one already shown. Closing the view while
  // it loads ends the load: it then resolves without a document.
  async open(url) {
    if (this.url === url && this.doc) return;
    this.close();
    const loading = this.loading;
    const lib = await library();
    if (loading.signal.aborted) return;
    this.url = url;
    try {
      const source = await rangeSource(lib, url, loading.signal, (loaded, total) => {
        // How much of the file has arrived: with ranges it stays below the total until
        // every page has been looked at.
        this.host.dataset.loaded = String(loaded);
        this.host.dataset.total = String(total);
      });
      if (loading.signal.aborted) return;
      this.task = lib.getDocument({
        ...source,
        rangeChunkSize: CHUNK,
        disableAutoFetch: true,  // only the ranges the shown pages need
        disableStream: true,
        isEvalSupported: false,  // the page policy allows no eval
      });
      const doc = await this.task.promise;
      if (!loading.signal.aborted) this.doc = doc;
    } catch (error) {
      if (loading.signal.aborted) return;
      this.url = null;
      throw failure("PDF를 열지 못했습니다", error);
    }
  }

  // Draws page `number` (1-based) to fit the host's width.
  async show(number) {
    const doc = this.doc;
    if (!doc) return;
    const page = await doc.getPage(number);
    if (doc !== this.doc) return;
    const width = Math.max(200, this.host.clientWidth - 32);
    const base = page.getViewport({ scale: 1 });
    const scale = width / base.width;
    const ratio = window.devicePixelRatio || 1;
    const viewport = page.getViewport({ scale: scale * ratio });
    this.canvas.width = Math.floor(viewport.width);
    this.canvas.height = Math.floor(viewport.height);
    this.canvas.style.width = `${Math.floor(viewport.width / ratio)}px`;
    this.canvas.style.height = `${Math.floor(viewport.height / ratio)}px`;
    this.renderTask?.cancel();
    const task = page.render({ canvas: this.canvas, canvasContext: this.canvas.getContext("2d"), viewport });
    this.renderTask = task;
    try {
      await task.promise;
    } catch (error) {
      if (error?.name === "RenderingCancelledException" || doc !== this.doc) return;
      throw failure("쪽을 그리지 못했습니다", error);
    }
    this.canvas.dataset.page = String(number);
    this.host.scrollTop = 0;
  }

  // The document's outline as [{title, page, children}] (page 1-based, null when its
  // destination cannot be resolved).
  async outline() {
    const doc = this.doc;
    const walk = (entries) =>
      Promise.all(
        (entries ?? []).map(async (entry) => {
          let page = null;
          try {
            const dest = typeof entry.dest === "string" ? await doc.getDestination(entry.dest) : entry.dest;
            if (Array.isArray(dest)) page = (await doc.getPageIndex(dest[0])) + 1;
          } catch {
            // an entry without a usable destination stays in the list, without a page
          }
          return { title: entry.title, page, children: await walk(entry.items) };
        }),
      );
    return walk(await doc.getOutline());
  }

  // Ends whatever the view is doing, at once: loading and drawing are cancelled, and the
  // document's teardown goes on by itself, never waited for, since pdf.js may never settle
  // it when it comes while the document is still loading.
  close() {
    this.loading.abort();
    this.loading = new AbortController();
    this.renderTask?.cancel();
    this.renderTask = null;
    this.task?.destroy().catch((error) => console.warn("PDF teardown", error));
    this.task = null;
    this.doc = null;
    this.url = null;
    delete this.canvas.dataset.page;
    this.canvas.width = 0;
    this.canvas.height = 0;
  }
}
