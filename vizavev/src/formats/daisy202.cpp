#include "vizavev/formats/daisy202.h"

#include "vizavev/publication/manifest.h"
#include "vizavev/publication/paths.h"
#include "vizavev/publication/measure_positions.h"
#include "vizavev/formats/smil.h"
#include "vizavev/xml/xml.h"

namespace vizavev::formats {
namespace {

bool is_heading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Every h1 to h6 element at or below `el`, in document order.
void collect_headings(const xml::Element& el, std::vector<xml::Element>& out) {
  if (is_heading(el.local_name())) out.push_back(el);
  for (const xml::Element& child : el.children()) collect_headings(child, out);
}

}  // namespace

base::Result<Book> open_daisy202(const zip::Archive& archive, const std::string& path, const std::string& ncc_entry) {
  const std::string base = publication::dir_of(ncc_entry);
  TRY_ASSIGN(const std::string bytes, publication::read_entry(archive, ncc_entry));
  auto ncc = xml::Document::parse(bytes);
  if (!ncc.ok()) return base::err("ncc.html 파싱 실패: " + ncc.error());
  const std::optional<xml::Element> title_el = ncc->first("title");
  const std::string title = title_el ? publication::node_text(*title_el) : "DAISY";

  std::vector<xml::Element> headings;
  collect_headings(ncc->root(), headings);
  SmilCache smil_cache;
  DistinctPaths texts;
  // Flat entries {"href", "title"}, written as the headings come.
  base::JsonWriter toc;
  toc.begin_array();
  for (const xml::Element& heading : headings) {
    const std::optional<xml::Element> a = heading.first_descendant("a");
    if (!a) continue;
    const std::optional<std::string_view> href = a->attr("href");
    if (!href) continue;
    const size_t hash = href->find('#');
    std::optional<std::string> fragment;
    if (hash != std::string::npos) fragment = href->substr(hash + 1);
    const std::string smil_path = publication::join_normalize(base, std::string_view(*href).substr(0, hash));
    const Smil* smil = smil_cache.get(archive, smil_path);
    if (!smil) continue;
    if (const std::optional<std::string> text = smil->text_of(fragment)) {
      texts.add(text->substr(0, text->find('#')));
      toc.begin_object();
      toc.member("href", *text);
      toc.member("title", publication::node_text(*a));
      toc.end_object();
    }
  }
  // Each file's clips once, files in the order the headings first reach them.
  DistinctPaths audio;
  for (const Smil* smil : smil_cache.in_order()) {
    for (const std::string& clip : smil->audio()) audio.add(clip);
  }

  toc.end_array();

  Book book;
  book.source = ZipSource{path};
  if (!texts.list().empty()) {
    publication::ManifestWriter manifest(
        {.title = title, .language = "und", .identifier = path, .profile = publication::kEpubProfile});
    for (const std::string& text : texts.list()) {
      manifest.add({.href = text, .type = "application/xhtml+xml"});
      book.positions.add(text, "application/xhtml+xml", publication::entry_size(archive, text));
    }
    // Every text comes with its entry, so there are entries.
    book.manifest = std::move(manifest).finish([&](base::JsonWriter& out) {
      out.raw(toc.text());
      return true;
    });
    return book;
  }
  if (!audio.list().empty()) {
    publication::ManifestWriter manifest(
        {.title = title, .language = "und", .identifier = path, .profile = publication::kAudiobookProfile});
    for (const std::string& clip : audio.list()) manifest.add({.href = clip, .type = publication::mime_for(clip)});
    book.manifest = std::move(manifest).finish();
    return book;
  }
  return base::err("DAISY 2.02: smil에서 텍스트/오디오 못 찾음");
}

}  // namespace vizavev::formats
