#include "vizavev/epub/toc.h"

#include "vizavev/publication/manifest.h"
#include "vizavev/publication/paths.h"
#include "vizavev/xml/xml.h"

namespace vizavev::epub {
namespace {

// An NCX whose navMap is its root nests entries with a link down to the next-to-last
// level of elements: that many objects, each in an array, inside the manifest's object.
static_assert(1 + 2 * (xml::kMaxElementDepth - 2) <= publication::kMaxManifestDepth);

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

// Writes one entry, whose children `write_children` writes as array elements and counts
// (null when the entry has no list of them); takes it all back when the entry has neither
// an href nor children. Says whether it stayed.
template <class WriteChildren>
bool write_entry(base::JsonWriter& out, const std::string& title, const std::optional<std::string>& href,
                 const WriteChildren* write_children) {
  const base::JsonWriter::Mark entry = out.mark();
  out.begin_object();
  bool has_children = false;
  if (write_children) {
    const base::JsonWriter::Mark children = out.mark();
    out.key("children");
    out.begin_array();
    has_children = (*write_children)() > 0;
    out.end_array();
    if (!has_children) out.rewind(children);
  }
  if (!href && !has_children) {
    out.rewind(entry);
    return false;
  }
  if (href) out.member("href", *href);
  out.member("title", title);
  out.end_object();
  return true;
}

// Writes the entries of the li children of `ol`, recursing into each li's first nested
// ol; gives how many there were.
size_t write_list_items(base::JsonWriter& out, const xml::Element& ol, std::string_view base) {
  size_t written = 0;
  for (const auto& li : ol.children()) {
    // Past the writer's limit the manifest is refused: the rest would only cost time.
    if (out.overflow()) break;
    if (li.local_name() != "li") continue;
    auto label = li.first_child("a");
    const bool is_link = label.has_value();
    if (!label) label = li.first_child("span");
    const std::string title = label ? publication::node_text(*label) : std::string();
    std::optional<std::string> href;
    if (is_link) {
      if (auto raw = label->attr("href")) href = resolve_href(*raw, base);
    }
    const auto nested = li.first_child("ol");
    const auto children = [&] { return write_list_items(out, *nested, base); };
    written += write_entry(out, title, href, nested ? &children : nullptr);
  }
  return written;
}

// Writes the entries of the navPoint children of `parent` (a navMap or a navPoint),
// recursively; gives how many there were.
size_t write_nav_points(base::JsonWriter& out, const xml::Element& parent, std::string_view base) {
  size_t written = 0;
  for (const auto& point : parent.children()) {
    // Past the writer's limit the manifest is refused: the rest would only cost time.
    if (out.overflow()) break;
    if (point.local_name() != "navPoint") continue;
    auto label = point.first_child("navLabel");
    const std::string title = label ? publication::node_text(*label) : std::string();
    std::optional<std::string> href;
    if (auto content = point.first_child("content")) {
      if (auto src = content->attr("src")) href = resolve_href(*src, base);
    }
    const auto children = [&] { return write_nav_points(out, point, base); };
    written += write_entry(out, title, href, point.first_child("navPoint") ? &children : nullptr);
  }
  return written;
}

// Writes the array that `write_items` fills; takes it back when it stays empty.
template <class WriteItems>
bool write_array(base::JsonWriter& out, WriteItems write_items) {
  const base::JsonWriter::Mark before = out.mark();
  out.begin_array();
  if (write_items() == 0) {
    out.rewind(before);
    return false;
  }
  out.end_array();
  return true;
}

}  // namespace

bool write_nav_toc(base::JsonWriter& out, xml::MeasuredText text, std::string_view name, std::string_view base,
                   base::OpenAccount& account) {
  auto doc = xml::Document::parse(std::move(text), name, account);
  if (!doc.ok()) return false;
  std::optional<xml::Element> chosen = doc->first("nav");
  if (!chosen) return false;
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
  if (!ol) return false;
  return write_array(out, [&] { return write_list_items(out, *ol, base); });
}

bool write_ncx_toc(base::JsonWriter& out, xml::MeasuredText text, std::string_view name, std::string_view base,
                   base::OpenAccount& account) {
  auto doc = xml::Document::parse(std::move(text), name, account);
  if (!doc.ok()) return false;
  auto nav_map = doc->first("navMap");
  if (!nav_map) return false;
  return write_array(out, [&] { return write_nav_points(out, *nav_map, base); });
}

std::optional<std::string> find_ncx_href(const std::optional<std::string>& spine_toc_href, const OpfItems& items) {
  if (spine_toc_href) return spine_toc_href;
  for (size_t n = 0; n < items.size(); ++n) {
    if (!items.replaced(n) && items.item(n).media_type == "application/x-dtbncx+xml") {
      return std::string(items.item(n).href);
    }
  }
  return std::nullopt;
}

}  // namespace vizavev::epub
