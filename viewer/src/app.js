// The reading page: the library view, the reader and the web-page view, the events of the
// native side, and the links the application was started with.
import { Library } from "./library.js";
import { clearNotice, invoke, listen, notify } from "./native.js";
import { Reader } from "./reader.js";

const views = ["library-view", "reader-view", "page-view"].map((id) => document.getElementById(id));

function show(view) {
  for (const v of views) v.hidden = v !== view;
}

const library = new Library(document.getElementById("library-view"), openBook);
const reader = new Reader(document.getElementById("reader-view"), closeBook);
const pageFrame = document.getElementById("page-frame");

async function openBook(manifestUrl) {
  try {
    show(views[1]);
    await reader.open(manifestUrl);
  } catch (error) {
    show(views[0]);
    notify(error);
  }
}

// The library comes back at once, whatever the book was doing.
function closeBook() {
  reader.close();
  show(views[0]);
  library.refresh();
}

function openPage(url) {
  pageFrame.src = url;
  show(views[2]);
}

document.getElementById("notice-close").addEventListener("click", clearNotice);
document.getElementById("page-close").addEventListener("click", () => {
  pageFrame.removeAttribute("src");
  show(views[0]);
});

listen("open-manifest", (url) => openBook(url));
listen("open-page", (url) => openPage(url));
listen("open-error", (e) => notify(e?.userMessage ?? "열 수 없습니다.", e?.detail ?? ""));

async function start() {
  show(views[0]);
  invoke("plugin:app|version").then((v) => { document.getElementById("version").textContent = v; }, () => {});
  await library.refresh();
  // Asked once: the first question also tells the native side that links may now come
  // as events, so the listeners above are in place before it.
  try {
    const manifest = await invoke("initial_deep_link");
    if (manifest) await openBook(manifest);
    const page = await invoke("initial_page");
    if (page) openPage(page);
  } catch (error) {
    notify(error);
  }
}

start();
