#include "formats/packaged.h"

#include "vizavev/publication/manifest.h"
#include "publication/paths.h"
#include "publication/measure_positions.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

// The self and position-list links, taken from the manifest builder so that every format
// carries the very same two links.
const base::Json& book_server_links() {
  static const base::Json links = base::Json::parse(publication::ManifestWriter({}).finish())["links"];
  return links;
}

bool is_html_typed(const base::Json& item) {
  const auto type = item.find("type");
  return type != item.end() && type->is_string() &&
         type->get_ref<const std::string&>().find("html") != std::string::npos;
}

// The positions of a reading order of HTML-typed items (objects, each with a "type").
publication::PositionsList positions_of(const base::Json& reading_order, const zip::Archive& archive) {
  static const base::Json kNone;
  publication::PositionsList positions;
  for (const base::Json& item : reading_order) {
    const auto found = item.find("href");
    const base::Json& href = found != item.end() ? *found : kNone;
    const std::string_view path = href.is_string() ? std::string_view(href.get_ref<const std::string&>()) : "";
    positions.add_values(href, item.at("type"), publication::entry_size(archive, path));
  }
  return positions;
}

}  // namespace

base::Json strip_position_list_link(const base::Json& links) {
  const base::Json& position_list_rel = book_server_links()[1]["rel"];
  base::Json kept = base::Json::array();
  for (const base::Json& link : links) {
    const auto rel = link.find("rel");
    const bool ours = rel != link.end() && rel->is_string() && (*rel == "self" || *rel == position_list_rel);
    if (!ours) kept.push_back(link);
  }
  return kept;
}

base::Result<Book> open_packaged_manifest(const zip::Archive& archive, const std::string& path) {
  TRY_ASSIGN(base::Json manifest, publication::read_json_entry(archive, "manifest.json"));
  if (!manifest.is_object() && !manifest.is_null()) {
    return base::err("manifest.json 파싱 실패: top-level value is not an object");
  }

  const auto old_links = manifest.find("links");
  base::Json links = old_links != manifest.end() && old_links->is_array() ? strip_position_list_link(*old_links)
                                                                          : base::Json::array();
  for (const base::Json& link : book_server_links()) links.push_back(link);
  manifest["links"] = std::move(links);

  const auto reading_order = manifest.find("readingOrder");
  if (reading_order == manifest.end() || !reading_order->is_array() || reading_order->empty()) {
    return base::err("readingOrder 비어 있음");
  }
  bool all_html = true;
  for (const base::Json& item : *reading_order) all_html = all_html && is_html_typed(item);

  Book book;
  book.source = ZipSource{path};
  if (all_html) book.positions = positions_of(*reading_order, archive);
  book.manifest = base::to_json_text(manifest);
  return book;
}

}  // namespace vizavev::formats
