#include "formats/packaged.h"

#include "epub/manifest.h"
#include "epub/paths.h"
#include "epub/positions.h"
#include "util/json.h"

namespace vizavev::formats {
namespace {

// The self and position-list links, taken from the manifest builder so that every format
// carries the very same two links.
const Json& book_server_links() {
  static const Json links = epub::manifest_json("", "", "", "", Json::array(), Json::array())["links"];
  return links;
}

bool is_html_typed(const Json& item) {
  const auto type = item.find("type");
  return type != item.end() && type->is_string() &&
         type->get_ref<const std::string&>().find("html") != std::string::npos;
}

}  // namespace

Json strip_position_list_link(const Json& links) {
  const Json& position_list_rel = book_server_links()[1]["rel"];
  Json kept = Json::array();
  for (const Json& link : links) {
    const auto rel = link.find("rel");
    const bool ours = rel != link.end() && rel->is_string() && (*rel == "self" || *rel == position_list_rel);
    if (!ours) kept.push_back(link);
  }
  return kept;
}

Result<Book> open_packaged_manifest(const zip::Archive& archive, const std::string& path) {
  auto bytes = epub::read_entry(archive, "manifest.json");
  if (!bytes.ok()) return bytes.take_error();
  auto parsed = parse_json_strict(*bytes);
  if (!parsed.ok()) return err("manifest.json 파싱 실패: " + parsed.error());
  Json manifest = std::move(parsed).value();
  if (!manifest.is_object() && !manifest.is_null()) {
    return err("manifest.json 파싱 실패: top-level value is not an object");
  }

  const auto old_links = manifest.find("links");
  Json links = old_links != manifest.end() && old_links->is_array() ? strip_position_list_link(*old_links)
                                                                    : Json::array();
  for (const Json& link : book_server_links()) links.push_back(link);
  manifest["links"] = std::move(links);

  const auto reading_order = manifest.find("readingOrder");
  if (reading_order == manifest.end() || !reading_order->is_array() || reading_order->empty()) {
    return err("readingOrder 비어 있음");
  }
  bool all_html = true;
  for (const Json& item : *reading_order) all_html = all_html && is_html_typed(item);

  Book book;
  book.source = ZipSource{path};
  if (all_html) book.positions = epub::positions_list(*reading_order, archive);
  book.manifest = std::move(manifest);
  return book;
}

}  // namespace vizavev::formats
