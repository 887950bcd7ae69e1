/*
 * Guesses an image's media type from its first bytes, testing fixed signatures in order; the first
 * match wins, otherwise the generic binary type.
 */
#include "app/library/image_mime.h"

namespace app {

std::string image_mime(std::string_view b) {
  if (b.empty()) return "application/octet-stream";
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.starts_with("\x89PNG")) return "image/png";
  if (b.starts_with("GIF8")) return "image/gif";
  if (b.size() >= 13 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  // Markup is recognised by its first byte alone.
  if (b[0] == '<') return "image/svg+xml";
  if (b.starts_with("\xEF\xBB\xBF<")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace app
