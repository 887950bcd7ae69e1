// Turns one (X)HTML or SVG resource of a book into a document the page can show and style:
// the resource is fetched from its "epub:" URL, a <base> keeps every relative link pointing
// there, Readium CSS is added to reflowable HTML, and the book's own scripts are dropped.
// The result is a blob: URL of the page's origin, so the page can reach into the frame
// (position, links, selections), which it cannot do with a frame of the "epub" origin.
import { failure } from "./native.js";

const XHTML = "http://www.w3.org/1999/xhtml";
const SVG_TYPE = "image/svg+xml";
const DOCUMENT_TYPES = new Set(["text/html", "application/xhtml+xml", SVG_TYPE]);

// Whether a reading-order item of this type and URL (without its fragment) is a document of
// its own, HTML or SVG, rather than a bitmap.
export function isDocument(type, url) {
  return DOCUMENT_TYPES.has((type || "").split(";")[0].trim()) || /\.(x?html?|svg)$/i.test(url);
}

// The Readium CSS variant for the book's language and direction (folders as shipped).
export function readiumFolder(metadata) {
  const langs = [].concat(metadata?.language ?? []).map((l) => String(l).toLowerCase().slice(0, 2));
  const rtl = metadata?.readingProgression === "rtl";
  if (langs.some((l) => ["zh", "ja", "ko", "mn"].includes(l))) return rtl ? "cjk-vertical/" : "cjk-horizontal/";
  if (rtl && langs.some((l) => ["ar", "fa", "he"].includes(l))) return "rtl/";
  return "";
}

// Fetches `url` and answers the blob: URL of the document to show. `readium` is the Readium
// CSS folder to apply to HTML ("" for the default one) or null for fixed-layout documents; an
// SVG document keeps the look its author gave it. Rejects with a text or a PageError.
export async function loadChapter(url, declaredType, readium) {
  let response, text;
  try {
    response = await fetch(url);
    text = await response.text();
  } catch (error) {
    throw failure("본문을 불러오지 못했습니다", error);
  }
  if (!response.ok) throw text || `HTTP ${response.status}`;
  const type = (response.headers.get("content-type") || declaredType || "").split(";")[0].trim();

  const svg = type === SVG_TYPE;
  let xml = svg || type === "application/xhtml+xml";
  let doc = new DOMParser().parseFromString(text, xml ? type : "text/html");
  if (xml && doc.getElementsByTagName("parsererror").length > 0) {
    xml = false;  // not well-formed: read it the forgiving way
    doc = new DOMParser().parseFromString(text, "text/html");
  }
  prepare(doc, url, svg ? null : readium);
  const out = xml ? new XMLSerializer().serializeToString(doc) : "<!DOCTYPE html>\n" + doc.documentElement.outerHTML;
  const blob = new Blob([out], { type: xml ? type : "text/html" });
  return URL.createObjectURL(blob);
}

// How long a chapter's web fonts may take to arrive before its place is restored all the same.
const FONTS_LIMIT_MS = 5000;

// Resolves once the layout of `doc`, a chapter that has loaded, has settled: its images came
// before its load, but its web fonts are fetched only as a layout first needs them, and text
// laid out meanwhile in a fallback face flows anew when they come. After FONTS_LIMIT_MS at the
// latest, should a font never come.
export function laidOut(doc) {
  void doc.documentElement?.scrollHeight;  // a layout now, which starts the loads of its fonts
  if (!doc.fonts || doc.fonts.status === "loaded") return Promise.resolve();
  let timer;
  const limit = new Promise((resolve) => {
    timer = setTimeout(resolve, FONTS_LIMIT_MS);
  });
  return Promise.race([doc.fonts.ready, limit]).finally(() => clearTimeout(timer));
}

// A document that shows a bitmap image of the reading order. Answers its blob: URL.
export function imageChapter(url) {
  const doc = document.implementation.createHTMLDocument("");  // no fetch before it is shown
  const img = doc.createElement("img");
  img.setAttribute("src", url);
  img.setAttribute("alt", "");
  img.setAttribute("style", "display: block; max-width: 100%; margin: 0 auto");
  doc.body.append(img);
  const out = "<!DOCTYPE html>\n" + doc.documentElement.outerHTML;
  return URL.createObjectURL(new Blob([out], { type: "text/html" }));
}

function prepare(doc, url, readium) {
  const root = doc.documentElement;
  const make = (tag) => doc.createElementNS(XHTML, tag);
  let head = doc.querySelector("head");
  if (!head) {
    head = make("head");
    root.prepend(head);
  }
  stripScripts(doc);
  absoluteStyleSheets(doc, url);

  const base = make("base");
  base.setAttribute("href", url);
  const pageCss = (path) => {
    const link = make("link");
    link.setAttribute("rel", "stylesheet");
    link.setAttribute("href", new URL(path, location.href).href);
    return link;
  };
  const own = [base];
  if (readium !== null) {
    const bookStyled = doc.querySelector('link[rel~="stylesheet"], style') !== null;
    own.push(pageCss(`/vendor/readium-css/${readium}ReadiumCSS-before.css`));
    if (!bookStyled) own.push(pageCss(`/vendor/readium-css/${readium}ReadiumCSS-default.css`));
  }
  head.prepend(...own);
  if (readium !== null) {
    head.append(pageCss(`/vendor/readium-css/${readium}ReadiumCSS-after.css`));
    const style = root.getAttribute("style");
    // Vertical text scrolls sideways; its body box is one line length wide, so its
    // overflow must stay visible rather than be clipped.
    let flags = readium === "cjk-vertical/" ? "readium-scroll-on; --RS__noOverflow: readium-noOverflow-on" : "readium-scroll-on";
    // A chapter of pictures only (comic pages, a strip scrolled down) fills the frame's
    // width: the frame scrolls, so neither a line length nor a screen's height bounds them.
    if (readium !== "cjk-vertical/" && picturesOnly(doc)) {
      flags += "; --RS__defaultLineLength: 100%; --RS__maxMediaHeight: none";
    }
    root.setAttribute("style", (style ? style + "; " : "") + "--USER__view: " + flags);
  }
  head.append(pageCss("/frame.css"));
}

// Book scripts never run in the page's origin, nor in a frame of the book's own: scripts (of
// any namespace or prefix, inside templates too), handler attributes, "javascript:" URLs (also
// as animation values), srcdoc documents, refresh redirects and XSL transforms, whose output
// would never pass through here, are removed, and so is <noscript>, which the frame (scripts
// enabled) would parse as text where this parser saw markup; the book's own iframes get an
// empty sandbox, since what they load ("epub:" documents) is not sanitized, and frameset
// frames, which take no sandbox, go. The page's policy, which the blob: document inherits,
// stands behind all this.
function stripScripts(doc) {
  for (const pi of processingInstructions(doc)) {
    if (pi.target === "xml-stylesheet" && !/type\s*=\s*["']text\/css["']/i.test(pi.data)) pi.remove();
  }
  for (const node of elementsOf(doc)) {
    const refresh = node.localName === "meta" && node.getAttribute("http-equiv")?.toLowerCase() === "refresh";
    if (["script", "noscript", "frame"].includes(node.localName) || refresh) {
      node.remove();
      continue;
    }
    if (node.localName === "iframe") node.setAttribute("sandbox", "");
    for (const attr of [...node.attributes]) {
      const name = attr.localName.toLowerCase();
      if (name.startsWith("on") || name === "srcdoc" || attr.value.split(";").some(isJavascriptUrl)) {
        node.removeAttributeNode(attr);
      }
    }
  }
}

// A style sheet that a processing instruction names loads as the parser meets it, before the
// <base> is in place: its address is made absolute.
function absoluteStyleSheets(doc, url) {
  for (const pi of processingInstructions(doc)) {
    if (pi.target !== "xml-stylesheet") continue;
    pi.data = pi.data.replace(/\bhref\s*=\s*(["'])(.*?)\1/s, (attr, _quote, href) => {
      const absolute = URL.parse(href, url)?.href;
      return absolute ? `href="${absolute}"` : attr;
    });
  }
}

function picturesOnly(doc) {
  const body = doc.body ?? doc.querySelector("body");
  return !!body && body.textContent.trim() === "" && body.querySelector("img, svg, image") !== null;
}

// Whether a URL parser reads `text` as a "javascript:" URL: it drops tabs and newlines
// anywhere and control characters and spaces in front.
function isJavascriptUrl(text) {
  return text.replace(/[\t\n\r]/g, "").replace(/^[\x00-\x20]+/, "").toLowerCase().startsWith("javascript:");
}

// Every element under `root`, the contents of <template> elements included.
function* elementsOf(root) {
  for (const node of root.querySelectorAll("*")) {
    yield node;
    if (node.content instanceof DocumentFragment) yield* elementsOf(node.content);
  }
}

function processingInstructions(doc) {
  const walker = doc.createTreeWalker(doc, NodeFilter.SHOW_PROCESSING_INSTRUCTION);
  const found = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) found.push(n);
  return found;
}

// The first occurrence of `text` in the document's body as a Range, or null. Spans text
// nodes, so a quote that crosses an <em> is still found.
export function findText(doc, text) {
  if (!text || !doc.body) return null;
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  const nodes = [];
  let all = "";
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push([n, all.length]);
    all += n.data;
  }
  const at = all.indexOf(text);
  if (at < 0) return null;
  const locate = (offset) => {
    let i = nodes.length - 1;
    while (i > 0 && nodes[i][1] > offset) i--;
    return [nodes[i][0], offset - nodes[i][1]];
  };
  const range = doc.createRange();
  range.setStart(...locate(at));
  const [endNode, endOffset] = locate(at + text.length - 1);
  range.setEnd(endNode, endOffset + 1);
  return range;
}
