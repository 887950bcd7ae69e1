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

// What a heading of ncc.html gives: the href and the label of its first a.
struct Heading {
  std::string href;
  std::string label;
};

// Every h1 to h6 element at or below `el` that has an a with an href, in document order.
// The XML layer bounds the nesting depth, and with it this recursion.
void collect_headings(const xml::Element& el, std::vector<Heading>& out) {
  if (is_heading(el.local_name())) {
    if (const std::optional<xml::Element> a = el.first_descendant("a")) {
      if (const std::optional<std::string_view> href = a->attr("href")) {
        out.push_back({std::string(*href), publication::node_text(*a)});
      }
    }
  }
  for (const xml::Element& child : el.children()) collect_headings(child, out);
}

// What the reader takes from ncc.html, whose tree is let go before any SMIL file is read.
struct Ncc {
  std::string title;
  std::vector<Heading> headings;
};

base::Result<Ncc> read_ncc(publication::BookDocuments& documents, const std::string& ncc_entry) {
  TRY_ASSIGN(const std::string bytes, documents.read(ncc_entry));
  auto doc = xml::Document::parse(bytes, ncc_entry);
  if (!doc.ok()) return base::err("ncc.html 파싱 실패: " + doc.error());
  const std::optional<xml::Element> title = doc->first("title");
  Ncc ncc{title ? publication::node_text(*title) : "DAISY", {}};
  collect_headings(doc->root(), ncc.headings);
  return ncc;
}

}  // namespace

base::Result<Book> open_daisy202(const zip::Archive& archive, const std::string& path, const std::string& ncc_entry) {
  const std::string base = publication::dir_of(ncc_entry);
  publication::BookDocuments documents(archive);
  TRY_ASSIGN(const Ncc ncc, read_ncc(documents, ncc_entry));
  const std::string& title = ncc.title;

  SmilCache smil_cache;
  DistinctPaths texts;
  // Flat entries {"href", "title"}, written as the headings come.
  base::JsonWriter toc;
  toc.begin_array();
  for (const Heading& heading : ncc.headings) {
    const std::string_view href = heading.href;
    const size_t hash = href.find('#');
    std::optional<std::string> fragment;
    if (hash != std::string::npos) fragment = href.substr(hash + 1);
    const std::string smil_path = publication::join_normalize(base, href.substr(0, hash));
    const Smil* smil = smil_cache.get(documents, smil_path);
    if (!smil) continue;
    if (const std::optional<std::string> text = smil->text_of(fragment)) {
      texts.add(text->substr(0, text->find('#')));
      toc.begin_object();
      toc.member("href", *text);
      toc.member("title", heading.label);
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
