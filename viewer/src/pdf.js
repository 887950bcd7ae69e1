// PDF pages drawn with pdf.js. The library and its worker are served from the page's own
// files; the document is fetched from its "epub:" URL in ranges, so a large PDF is never
// read whole before its first page shows.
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
async function rangeSource(lib, url, progress) {
  const get = async (begin, end) => {
    const response = await fetch(url, { headers: { Range: `bytes=${begin}-${end - 1}` } });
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
      .catch((error) => console.error("PDF range", begin, end, error));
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
  }

  get pageCount() {
    return this.doc ? this.doc.numPages : 0;
  }

  // Loads the document at `url` unless it is the one already shown.
  async open(url) {
    if (this.url === url && this.doc) return;
    await this.close();
    const lib = await library();
    this.url = url;
    try {
      const source = await rangeSource(lib, url, (loaded, total) => {
        // How much of the file has arrived: with ranges it stays below the total until
        // every page has been looked at.
        this.host.dataset.loaded = String(loaded);
        this.host.dataset.total = String(total);
      });
      this.task = lib.getDocument({
        ...source,
        rangeChunkSize: CHUNK,
        disableAutoFetch: true,  // only the ranges the shown pages need
        disableStream: true,
        isEvalSupported: false,  // the page policy allows no eval
      });
      this.doc = await this.task.promise;
    } catch (error) {
      this.url = null;
      throw `PDF를 열지 못했습니다: ${error?.message ?? error}`;
    }
  }

  // Draws page `number` (1-based) to fit the host's width.
  async show(number) {
    const page = await this.doc.getPage(number);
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
    this.renderTask = page.render({ canvas: this.canvas, canvasContext: this.canvas.getContext("2d"), viewport });
    try {
      await this.renderTask.promise;
    } catch (error) {
      if (error?.name !== "RenderingCancelledException") throw `쪽을 그리지 못했습니다: ${error?.message ?? error}`;
    }
    this.canvas.dataset.page = String(number);
    this.host.scrollTop = 0;
  }

  // The document's outline as [{title, page, children}] (page 1-based, null when its
  // destination cannot be resolved).
  async outline() {
    const walk = (entries) =>
      Promise.all(
        (entries ?? []).map(async (entry) => {
          let page = null;
          try {
            const dest = typeof entry.dest === "string" ? await this.doc.getDestination(entry.dest) : entry.dest;
            if (Array.isArray(dest)) page = (await this.doc.getPageIndex(dest[0])) + 1;
          } catch {
            // an entry without a usable destination stays in the list, without a page
          }
          return { title: entry.title, page, children: await walk(entry.items) };
        }),
      );
    return walk(await this.doc.getOutline());
  }

  async close() {
    this.renderTask?.cancel();
    if (this.task) await this.task.destroy();
    this.task = null;
    this.doc = null;
    this.url = null;
    delete this.canvas.dataset.page;
  }
}
