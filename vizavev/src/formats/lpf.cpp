#include "formats/lpf.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "vizavev/publication/manifest.h"
#include "publication/paths.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

// Reads digits with at most one "." ("1.5", "5.", ".5"); nothing for "", "." or "1.2.3".
std::optional<double> decimal(std::string_view text) {
  if (text.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  if (text.find('.') != text.rfind('.')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a double: huge unless every digit before the point is zero.
    const std::string_view whole = text.substr(0, text.find('.'));
    return whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> lpf_duration_seconds(const base::Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() < 2 || !(text.starts_with("PT") || text.starts_with("pt"))) return std::nullopt;
  double sum = 0;
  std::string pending;
  for (char c : std::string_view(text).substr(2)) {
    if ((c >= '0' && c <= '9') || c == '.') {
      pending += c;
      continue;
    }
    double unit = 0;
    switch (c) {
      case 'H':
      case 'h':
        unit = 3600;
        break;
      case 'M':
      case 'm':
        unit = 60;
        break;
      case 'S':
      case 's':
        unit = 1;
        break;
      default:
        return std::nullopt;
    }
    const std::optional<double> amount = decimal(pending);
    if (!amount) return std::nullopt;
    sum += *amount * unit;
    pending.clear();
  }
  return sum;
}

std::optional<std::string> json_text(const base::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    for (const base::Json& element : value) {
      if (auto text = json_text(element)) return text;
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    const auto text = value.find("value");
    if (text != value.end() && text->is_string()) return text->get<std::string>();
  }
  return std::nullopt;
}

std::optional<base::Json> lpf_link(const base::Json& item) {
  if (item.is_string()) {
    const std::string& href = item.get_ref<const std::string&>();
    return base::Json{{"href", href}, {"type", publication::mime_for(href)}};
  }
  if (!item.is_object()) return std::nullopt;
  const auto url = item.find("url");
  if (url == item.end() || !url->is_string()) return std::nullopt;
  const std::string& href = url->get_ref<const std::string&>();
  base::Json link = {{"href", href}};
  const auto format = item.find("encodingFormat");
  link["type"] = format != item.end() && format->is_string() ? base::Json(*format)
                                                             : base::Json(publication::mime_for(href));
  if (const auto name = item.find("name"); name != item.end()) {
    if (auto title = json_text(*name)) link["title"] = *title;
  }
  if (const auto duration = item.find("duration"); duration != item.end()) {
    if (auto seconds = lpf_duration_seconds(*duration)) {
      link["duration"] = std::isfinite(*seconds) ? base::Json(*seconds) : base::Json(nullptr);
    }
  }
  return link;
}

namespace {

base::Json lpf_links(const base::Json& items) {
  base::Json links = base::Json::array();
  if (!items.is_array()) return links;
  for (const base::Json& item : items) {
    if (auto link = lpf_link(item)) links.push_back(std::move(*link));
  }
  return links;
}

std::string string_member_or(const base::Json& doc, const char* key, const std::string& fallback) {
  const auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

base::Result<Book> open_lpf(const zip::Archive& archive, const std::string& path) {
  auto bytes = publication::read_entry(archive, "publication.json");
  if (!bytes.ok()) return bytes.take_error();
  auto parsed = base::parse_json_strict(*bytes);
  if (!parsed.ok()) return base::err("publication.json 파싱 실패: " + parsed.error());
  const base::Json& doc = *parsed;

  std::optional<std::string> title;
  if (const auto name = doc.find("name"); name != doc.end()) title = json_text(*name);

  const auto order = doc.find("readingOrder");
  // A single link object or URL text is a reading order of one, as the publication
  // manifest allows (real audiobooks of one file are written so).
  base::Json reading_order = base::Json::array();
  if (order != doc.end()) reading_order = lpf_links(order->is_array() ? *order : base::Json::array({*order}));
  if (reading_order.empty()) return base::err("LPF readingOrder 비어 있음");

  // A "resources" member of any kind hides "links".
  auto resources_member = doc.find("resources");
  if (resources_member == doc.end()) resources_member = doc.find("links");
  base::Json resources = resources_member != doc.end() ? lpf_links(*resources_member) : base::Json::array();

  Book book;
  book.source = ZipSource{path};
  book.manifest = publication::manifest_json(title.value_or("Audiobook"), string_member_or(doc, "inLanguage", "und"),
                                             string_member_or(doc, "id", path), publication::kAudiobookProfile,
                                             std::move(reading_order), std::move(resources));
  return book;
}

}  // namespace vizavev::formats
