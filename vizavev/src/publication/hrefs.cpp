#include "vizavev/publication/hrefs.h"

#include "base/mime.h"
#include "base/percent.h"
#include "base/text.h"

namespace vizavev::publication {

std::string zip_entry_path(std::string_view href) {
  const std::string_view path = href.substr(0, href.find_first_of("?#"));
  // The usual href has nothing to decode or repair: skip the two copies.
  if (path.find('%') == std::string_view::npos && base::is_valid_utf8(path)) return std::string(path);
  return base::percent_decode_lossy(path);
}

std::string_view mime_for(std::string_view path) {
  const size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  return base::media_type_for_extension(ext, base::MimeUse::kPublication);
}

}  // namespace vizavev::publication
