// The library view: the stored books with their covers, opening, removing, adding a book
// from a file, and downloading one by URL with its progress.
import { clearNotice, el, invoke, listen, notify } from "./native.js";

const PUBLICATION_EXTENSIONS = ["epub", "vireo", "pdf", "lpf", "audiobook", "webpub", "zip"];

export class Library {
  // `onOpen(manifestUrl)` shows a book once the native side has opened it.
  constructor(root, onOpen) {
    this.root = root;
    this.onOpen = onOpen;
    this.list = root.querySelector("#books");
    this.empty = root.querySelector("#books-empty");
    this.progress = root.querySelector("#download-progress");
    this.progressText = root.querySelector("#download-status");

    root.querySelector("#add-book").addEventListener("click", () => this.addFromFile());
    root.querySelector("#refresh-books").addEventListener("click", () => this.refresh());
    root.querySelector("#download-form").addEventListener("submit", (event) => {
      event.preventDefault();
      this.download(event.target.elements.url.value.trim(), event.target.elements.sha.value.trim());
    });
    listen("open-progress", (payload) => this.showProgress(payload));
  }

  async refresh() {
    let rows;
    this.list.setAttribute("aria-busy", "true");
    try {
      rows = await invoke("library_list");
    } catch (error) {
      notify(error);
      return;
    } finally {
      this.list.removeAttribute("aria-busy");
    }
    // The native order is the folder's; the most recently opened book comes first here.
    rows.sort((a, b) => b.openedAt - a.openedAt || a.title.localeCompare(b.title));
    this.list.replaceChildren(...rows.map((row) => this.row(row)));
    this.empty.hidden = rows.length > 0;
  }

  row(book) {
    const cover = book.cover
      ? el("img", { class: "cover", src: book.cover, alt: "" })
      : el("div", { class: "cover none" }, [...(book.title || book.file)][0].toUpperCase());
    const remove = el("button", { type: "button", class: "remove" }, "삭제");
    remove.addEventListener("click", () => {
      // Two steps, so one stray click never deletes a book.
      if (remove.dataset.armed) this.remove(book.file);
      else {
        remove.dataset.armed = "1";
        remove.textContent = "정말 삭제";
      }
    });
    return el(
      "li",
      { class: book.current ? "book current" : "book", "data-file": book.file },
      cover,
      el(
        "div",
        { class: "meta" },
        el("span", { class: "title" }, book.title || book.file),
        el("span", { class: "author" }, book.author ?? ""),
        book.readable ? null : el("span", { class: "unreadable" }, "열 수 없는 파일"),
      ),
      el("div", { class: "actions" },
        el("button", { type: "button", class: "open", onclick: () => this.open(book.file) }, "열기"),
        remove),
    );
  }

  async open(file) {
    clearNotice();
    try {
      const base = await invoke("library_open", { file });
      await this.onOpen(base + "manifest.json");
    } catch (error) {
      notify(error);
    }
  }

  async remove(file) {
    try {
      await invoke("library_remove", { file });
    } catch (error) {
      notify(error);
    }
    await this.refresh();
  }

  async addFromFile() {
    clearNotice();
    try {
      const path = await invoke("pick_publication", { extensions: PUBLICATION_EXTENSIONS });
      if (path === null) return;
      const base = await invoke("open_epub", { path });
      await this.onOpen(base + "manifest.json");
    } catch (error) {
      notify(error);
    }
  }

  async download(url, sha) {
    if (!url) return;
    clearNotice();
    const button = this.root.querySelector("#download-start");
    button.disabled = true;
    this.progress.hidden = false;
    this.progress.removeAttribute("value");
    try {
      const base = await invoke("open_epub_url", { url, sha: sha || null });
      this.progressText.textContent = "";
      await this.onOpen(base + "manifest.json");
    } catch (error) {
      this.progressText.textContent = "";
      notify(error);
    } finally {
      button.disabled = false;
      this.progress.hidden = true;
      this.refresh();
    }
  }

  showProgress(p) {
    if (p.phase === "download" && typeof p.done === "number") {
      this.progress.hidden = false;
      if (typeof p.total === "number" && p.total > 0) {
        this.progress.max = p.total;
        this.progress.value = p.done;
        this.progressText.textContent = `${kib(p.done)} / ${kib(p.total)}`;
      } else {
        this.progress.removeAttribute("value");
        this.progressText.textContent = kib(p.done);
      }
    } else if (p.phase === "download" && p.finished) {
      this.progressText.textContent = "받기 완료";
    } else if (p.phase === "open") {
      this.progressText.textContent = "여는 중…";
    }
  }
}

function kib(bytes) {
  return bytes < 1024 * 1024 ? `${Math.round(bytes / 1024)} KB` : `${(bytes / 1048576).toFixed(1)} MB`;
}
