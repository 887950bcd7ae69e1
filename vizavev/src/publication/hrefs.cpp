#include "vizavev/publication/hrefs.h"

#include <utility>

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
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"xhtml", "application/xhtml+xml"},
      {"xht", "application/xhtml+xml"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"opf", "application/oebps-package+xml"},
      {"ncx", "application/x-dtbncx+xml"},
      {"smil", "application/smil+xml"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"mp4", "audio/mp4"},
      {"m4a", "audio/mp4"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"aac", "audio/aac"},
      {"opus", "audio/opus"},
      {"flac", "audio/flac"},
      {"webm", "audio/webm"},
  };
  const size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vizavev::publication
