#include "vizavev/publication/hrefs.h"

#include <array>

#include "base/mime.h"
#include "base/percent.h"
#include "base/text.h"
#include "vizavev/publication/paths.h"

namespace vizavev::publication {
namespace {

// Where the query or fragment of `href` starts; its size when there is none.
size_t path_end(std::string_view href) {
  for (size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '?' || href[i] == '#') return i;
  }
  return href.size();
}

}  // namespace

bool is_archive_path(std::string_view href) {
  // '?', '#', '%' and bytes above 0x7F, which UTF-8 must be checked for.
  static constexpr auto kNotPlain = [] {
    std::array<bool, 256> not_plain{};
    for (int c = 0; c < 256; ++c) not_plain[c] = c == '?' || c == '#' || c == '%' || c >= 0x80;
    return not_plain;
  }();
  for (size_t i = 0; i < href.size(); ++i) {
    if (!kNotPlain[static_cast<unsigned char>(href[i])]) continue;
    const std::string_view rest = href.substr(i);
    return rest.find_first_of("?#%") == std::string_view::npos && base::is_valid_utf8(rest);
  }
  return true;
}

std::string zip_entry_path(std::string_view href) {
  const std::string_view path = href.substr(0, path_end(href));
  // The usual href has nothing to decode or repair: skip the two copies.
  if (is_archive_path(path)) return std::string(path);
  return base::percent_decode_lossy(path);
}

std::string_view mime_for(std::string_view path) {
  const size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  return base::media_type_for_extension(ext, base::MimeUse::kPublication);
}

}  // namespace vizavev::publication
