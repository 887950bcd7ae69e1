#include "epub/toc.h"

#include "publication/paths.h"

namespace vizavev::epub {
namespace {

// A link as written in the navigation document or NCX, made into an archive path from
// the container root with its fragment kept.
std::string resolve_href(std::string_view raw, std::string_view base) {
  const size_t hash = raw.find('#');
  const std::string_view path = raw.substr(0, hash);
  if (path.empty()) return std::string(raw);
  std::string out = publication::join_normalize(base, path);
  if (hash != std::string_view::npos) out += raw.substr(hash);
  return out;
}

// Appends an entry unless it has neither an href nor children.
void emit(base::Json& entries, std::string title, std::optional<std::string> href, base::Json children) {
  if (!href && children.empty()) return;
  base::Json entry = base::Json::object();
  auto& members = entry.get_ref<base::Json::object_t&>();
  members.emplace("title", std::move(title));
  if (href) members.emplace("href", std::move(*href));
  if (!children.empty()) members.emplace("children", std::move(children));
  entries.push_back(std::move(entry));
}

std::optional<base::Json> non_empty(base::Json entries) {
  if (entries.empty()) return std::nullopt;
  return entries;
}

}  // namespace

std::optional<base::Json> parse_nav_toc(std::string_view text, std::string_view base) {
  auto doc = xml::Document::parse(text);
  if (!doc.ok()) return std::nullopt;
  std::optional<xml::Element> chosen = doc->first("nav");
  if (!chosen) return std::nullopt;
  // The toc nav is nearly always the first: look further only when it is not.
  if (chosen->attr("type") != "toc") {
    for (const auto& nav : doc->all("nav")) {
      if (nav.attr("type") == "toc") {
        chosen = nav;
        break;
      }
    }
  }
  auto ol = chosen->first_descendant("ol");
  if (!ol) return std::nullopt;
  return non_empty(nav_list_items(*ol, base));
}

base::Json nav_list_items(const xml::Element& ol, std::string_view base) {
  base::Json entries = base::Json::array();
  for (const auto& li : ol.children()) {
    if (li.local_name() != "li") continue;
    auto label = li.first_child("a");
    const bool is_link = label.has_value();
    if (!label) label = li.first_child("span");
    std::string title = label ? publication::node_text(*label) : std::string();
    std::optional<std::string> href;
    if (is_link) {
      if (auto raw = label->attr("href")) href = resolve_href(*raw, base);
    }
    auto nested = li.first_child("ol");
    emit(entries, std::move(title), std::move(href), nested ? nav_list_items(*nested, base) : base::Json::array());
  }
  return entries;
}

std::optional<base::Json> parse_ncx(std::string_view text, std::string_view base) {
  auto doc = xml::Document::parse(text);
  if (!doc.ok()) return std::nullopt;
  auto nav_map = doc->first("navMap");
  if (!nav_map) return std::nullopt;
  return non_empty(ncx_nav_points(*nav_map, base));
}

base::Json ncx_nav_points(const xml::Element& parent, std::string_view base) {
  base::Json entries = base::Json::array();
  for (const auto& point : parent.children()) {
    if (point.local_name() != "navPoint") continue;
    auto label = point.first_child("navLabel");
    std::string title = label ? publication::node_text(*label) : std::string();
    std::optional<std::string> href;
    if (auto content = point.first_child("content")) {
      if (auto src = content->attr("src")) href = resolve_href(*src, base);
    }
    emit(entries, std::move(title), std::move(href), ncx_nav_points(point, base));
  }
  return entries;
}

std::optional<std::string> find_ncx_href(const std::optional<std::string>& spine_toc_href, const OpfItems& items) {
  if (spine_toc_href) return spine_toc_href;
  for (const OpfItem* item : items.in_order()) {
    if (item->media_type == "application/x-dtbncx+xml") return item->href;
  }
  return std::nullopt;
}

}  // namespace vizavev::epub
