/*
 * Reads an LPF audiobook from a ZIP: open_lpf parses "publication.json" into a tree charged to the
 * open's account, takes its title, language and identifier with fallbacks, then adds the
 * reading-order links and, after start_resources, the resource links to a ManifestWriter. Each
 * item becomes a link through lpf_link, which uses json_text for a name and lpf_duration_seconds
 * for a duration. Each amount in a duration is read by decimal. The book fails unless at least one
 * reading-order item converts.
 */
#include "vizavev/formats/lpf.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "vizavev/publication/manifest.h"
#include "vizavev/publication/paths.h"
#include "base/json.h"

namespace vizavev::formats {
namespace {

// Reads digits with at most one "." ("1.5", "5.", ".5"); nothing for "", "." or "1.2.3".
std::optional<double> decimal(std::string_view text) {
  // A text with no digit at all, such as "" or ".", is refused here, before from_chars sees it.
  if (text.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  // Two points sit at different offsets: for "1.2.3", find gives 1 and rfind gives 3, so the text
  // is refused.
  if (text.find('.') != text.rfind('.')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a double: huge unless every digit before the point is zero.
    const std::string_view whole = text.substr(0, text.find('.'));
    return whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : std::numeric_limits<double>::infinity();
  }
  // A text that from_chars reads only in part, such as "1.2x", is refused rather than cut short.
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
  // Digits and points gather in `pending` until a unit letter multiplies them. For "PT1H30M", 1 ×
  // 3600 plus 30 × 60 gives 5400. A repeated unit adds up, so "PT1M1M" gives 120. A letter with no
  // amount before it, as in "PTH", fails through decimal("").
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
      // Nested arrays are searched depth first. For [{"value":5},"a"], the object gives nothing,
      // so the result is "a".
      if (auto text = json_text(element)) return text;
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    const auto text = value.find("value");
    // An object without a string "value" gives nothing; no other member is tried.
    if (text != value.end() && text->is_string()) return text->get<std::string>();
  }
  return std::nullopt;
}

std::optional<publication::Link> lpf_link(const base::Json& item) {
  if (item.is_string()) {
    const std::string& href = item.get_ref<const std::string&>();
    return publication::Link{.href = href, .type = publication::mime_for(href)};
  }
  if (!item.is_object()) return std::nullopt;
  const auto url = item.find("url");
  if (url == item.end() || !url->is_string()) return std::nullopt;
  const std::string& href = url->get_ref<const std::string&>();
  publication::Link link{.href = href, .type = publication::mime_for(href)};
  // A string "encodingFormat" replaces the type guessed from the extension; any other kind of
  // value leaves the guess.
  if (const auto format = item.find("encodingFormat"); format != item.end() && format->is_string()) {
    link.type = format->get_ref<const std::string&>();
  }
  // A "name" that yields no text leaves the title empty rather than failing the link.
  if (const auto name = item.find("name"); name != item.end()) link.title = json_text(*name);
  if (const auto duration = item.find("duration"); duration != item.end()) {
    link.duration = lpf_duration_seconds(*duration);
  }
  return link;
}

namespace {

// Adds the links of the items of `items` (an array; anything else has none) and counts them.
size_t add_links(publication::ManifestWriter& manifest, const base::Json& items) {
  if (!items.is_array()) return 0;
  size_t added = 0;
  for (const base::Json& item : items) {
    // Items that give no link are skipped and not counted, so [5, true] adds 0.
    if (auto link = lpf_link(item)) {
      manifest.add(*link);
      ++added;
    }
  }
  return added;
}

std::string string_member_or(const base::Json& doc, const char* key, const std::string& fallback) {
  const auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

base::Result<Book> open_lpf(const zip::Archive& archive, const std::string& path, base::OpenAccount& account) {
  // The parsed tree is charged to `account` through `tree` while the manifest is built.
  base::Held tree(account);
  TRY_ASSIGN(const base::Json doc, publication::read_json_entry(archive, "publication.json", tree));

  std::optional<std::string> title;
  if (const auto name = doc.find("name"); name != doc.end()) title = json_text(*name);
  const std::string language = string_member_or(doc, "inLanguage", "und");
  // A publication without a string "id" is identified by its archive path.
  const std::string identifier = string_member_or(doc, "id", path);
  publication::ManifestWriter manifest({.title = title.value_or("Audiobook"),
                                        .language = language,
                                        .identifier = identifier,
                                        .profile = publication::kAudiobookProfile},
                                       account);

  // A single link object or URL text is a reading order of one, as the publication
  // manifest allows (real audiobooks of one file are written so).
  const auto order = doc.find("readingOrder");
  size_t reading_order = 0;
  if (order != doc.end()) {
    reading_order = order->is_array() ? add_links(manifest, *order)
                                      : add_links(manifest, base::Json::array({*order}));
  }
  // Only converted items count, so a reading order whose items all fail to convert is refused like
  // an absent one.
  if (reading_order == 0) return base::err("LPF readingOrder 비어 있음");

  // A "resources" member of any kind hides "links".
  manifest.start_resources();
  auto resources = doc.find("resources");
  if (resources == doc.end()) resources = doc.find("links");
  if (resources != doc.end()) add_links(manifest, *resources);

  Book book;
  book.source = ZipSource{path};
  // finish consumes the writer; a refusal from it fails the whole open.
  TRY_ASSIGN(book.manifest, std::move(manifest).finish());
  return book;
}

}  // namespace vizavev::formats
