// Bookmarks, highlights and the reader's place in the open book, kept as one JSON text (an
// array of records). A book the application serves ("epub:" manifest) keeps the text beside
// its file through the native side; a publication from elsewhere (a manifest on a web
// server, opened by a link) has no file there, so the page keeps its text in its own storage
// under the manifest's address. Saving an empty list removes the stored text.
//
// A record: {"kind": "bookmark" | "highlight" | "place", "href": reading-order href, "label":
// text, "created": ISO time, and where it points: "progression" (0..1 in an HTML item),
// "page" (PDF), "time" (seconds in an audio track), "text" (the highlighted words)}. The one
// "place" record is where the reader left off; it is not listed. Saves of the place alone
// say so ("place"): the native side keeps those of a book picked from the user's own
// folders in the application's folder, and writes beside such a book only for the user.
import { el, invoke, notify, PageError } from "./native.js";

function storeFor(manifestUrl) {
  if (manifestUrl.startsWith("epub:")) {
    return {
      load: () => invoke("annots_load"),
      save: (json, place) => invoke("annots_save", { json, place }),
    };
  }
  const key = `annotations ${manifestUrl.split("#")[0]}`;
  return {
    load: async () => localStorage.getItem(key),
    save: async (json) => (json === "[]" ? localStorage.removeItem(key) : localStorage.setItem(key, json)),
  };
}

export class Annotations {
  // `onGo(record)` moves the reader to a record; `onChange()` runs after every change.
  constructor(list, onGo, onChange) {
    this.list = list;
    this.onGo = onGo;
    this.onChange = onChange;
    this.items = [];
    this.store = null;
    this.unreadable = false;
    this.generation = 0;  // a load answered after a later load or clear is dropped
  }

  // Reads the records of the publication at `manifestUrl`.
  async load(manifestUrl) {
    const generation = this.reset();
    this.store = storeFor(manifestUrl);
    try {
      const text = await this.store.load();
      if (generation !== this.generation) return;
      const parsed = text === null ? [] : JSON.parse(text);
      if (Array.isArray(parsed)) this.items = parsed.filter((r) => r && typeof r.href === "string");
    } catch (error) {
      if (generation !== this.generation) return;
      // What could not be read is never saved over: the reader's records may still be there.
      this.unreadable = true;
      notify(typeof error === "string" ? error : new PageError("저장된 책갈피를 읽지 못했습니다.", String(error)));
    }
    this.render();
  }

  // Forgets the records shown (their book closed) without saving anything.
  clear() {
    this.reset();
    this.render();
  }

  reset() {
    this.items = [];
    this.store = null;
    this.unreadable = false;
    return ++this.generation;
  }

  get place() {
    return this.items.find((r) => r.kind === "place") ?? null;
  }

  highlightsOf(href) {
    return this.items.filter((r) => r.kind === "highlight" && r.href === href);
  }

  async add(record) {
    this.items.push({ ...record, created: new Date().toISOString() });
    await this.save();
  }

  async remove(record) {
    this.items = this.items.filter((r) => r !== record);
    await this.save();
  }

  // Records where the reader is now, in place of the place recorded before.
  async setPlace(record) {
    this.items = [...this.items.filter((r) => r.kind !== "place"), record];
    await this.write(true);
  }

  async save() {
    if (this.unreadable) notify("저장된 책갈피를 읽지 못해서 새 책갈피는 저장하지 않습니다.");
    await this.write();
    this.render();
    this.onChange();
  }

  async write(place = false) {
    if (!this.store || this.unreadable) return;
    try {
      await this.store.save(JSON.stringify(this.items), place);
    } catch (error) {
      notify(error);
    }
  }

  render() {
    this.list.replaceChildren(
      ...this.items
        .filter((record) => record.kind !== "place")
        .map((record) =>
          el(
            "li",
            { class: `annotation ${record.kind}` },
            el("button", { type: "button", class: "go", onclick: () => this.onGo(record) },
              record.kind === "highlight" ? `“${record.text}”` : record.label),
            el("button", { type: "button", class: "remove", title: "지우기", onclick: () => this.remove(record) }, "×"),
          ),
        ),
    );
  }
}
