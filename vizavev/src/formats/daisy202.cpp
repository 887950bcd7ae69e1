#include "formats/daisy202.h"

#include "vizavev/publication/manifest.h"
#include "publication/paths.h"
#include "publication/measure_positions.h"
#include "formats/smil.h"
#include "xml/xml.h"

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
  auto bytes = publication::read_entry(archive, ncc_entry);
  if (!bytes.ok()) return bytes.take_error();
  auto ncc = xml::Document::parse(*bytes);
  if (!ncc.ok()) return base::err("ncc.html 파싱 실패: " + ncc.error());
  const std::optional<xml::Element> title_el = ncc->first("title");
  const std::string title = title_el ? publication::node_text(*title_el) : "DAISY";

  std::vector<xml::Element> headings;
  collect_headings(ncc->root(), headings);
  SmilCache smil_cache;
  DistinctPaths texts;
  base::Json toc = base::Json::array();
  for (const xml::Element& heading : headings) {
    const std::optional<xml::Element> a = heading.first_descendant("a");
    if (!a) continue;
    const std::optional<std::string> href = a->attr("href");
    if (!href) continue;
    const size_t hash = href->find('#');
    std::optional<std::string> fragment;
    if (hash != std::string::npos) fragment = href->substr(hash + 1);
    const std::string smil_path = publication::join_normalize(base, std::string_view(*href).substr(0, hash));
    const Smil* smil = smil_cache.get(archive, smil_path);
    if (!smil) continue;
    if (const std::optional<std::string> text = smil->text_of(fragment)) {
      texts.add(text->substr(0, text->find('#')));
      toc.push_back({{"href", *text}, {"title", publication::node_text(*a)}});
    }
  }
  // Each file's clips once, files in the order the headings first reach them.
  DistinctPaths audio;
  for (const Smil* smil : smil_cache.in_order()) {
    for (const std::string& clip : smil->audio()) audio.add(clip);
  }

  Book book;
  book.source = ZipSource{path};
  if (!texts.list().empty()) {
    base::Json reading_order = base::Json::array();
    for (const std::string& text : texts.list()) {
      reading_order.push_back({{"href", text}, {"type", "application/xhtml+xml"}});
    }
    book.positions = publication::positions_list(reading_order, archive);
    book.manifest = publication::manifest_json(title, "und", path, publication::kEpubProfile,
                                               std::move(reading_order), base::Json::array(), std::move(toc));
    return book;
  }
  if (!audio.list().empty()) {
    base::Json reading_order = base::Json::array();
    for (const std::string& clip : audio.list()) {
      reading_order.push_back({{"href", clip}, {"type", publication::mime_for(clip)}});
    }
    book.manifest = publication::manifest_json(title, "und", path, publication::kAudiobookProfile,
                                               std::move(reading_order), base::Json::array());
    return book;
  }
  return base::err("DAISY 2.02: smil에서 텍스트/오디오 못 찾음");
}

}  // namespace vizavev::formats
