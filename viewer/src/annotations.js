// Bookmarks and highlights of the open book, kept by the native side beside the book file
// as one JSON text (an array of records). Saving an empty list removes the stored file.
//
// A record: {"kind": "bookmark" | "highlight", "href": reading-order href, "label": text,
// "created": ISO time, and where it points: "progression" (0..1 in an HTML item),
// "page" (PDF), "time" (seconds in an audio track), "text" (the highlighted words)}.
import { el, invoke, notify } from "./native.js";

export class Annotations {
  // `onGo(record)` moves the reader to a record; `onChange()` runs after every change.
  constructor(list, onGo, onChange) {
    this.list = list;
    this.onGo = onGo;
    this.onChange = onChange;
    this.items = [];
  }

  async load() {
    this.items = [];
    try {
      const text = await invoke("annots_load");
      const parsed = text === null ? [] : JSON.parse(text);
      if (Array.isArray(parsed)) this.items = parsed.filter((r) => r && typeof r.href === "string");
    } catch (error) {
      notify(typeof error === "string" ? error : "저장된 책갈피를 읽지 못했습니다.");
    }
    this.render();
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

  async save() {
    try {
      await invoke("annots_save", { json: JSON.stringify(this.items) });
    } catch (error) {
      notify(error);
    }
    this.render();
    this.onChange();
  }

  render() {
    this.list.replaceChildren(
      ...this.items.map((record) =>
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
