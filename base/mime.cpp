/*
 * Maps an exact extension to a media type through a fixed table whose entries are each marked with
 * the askers that may receive them. A linear scan returns the first entry that matches the
 * extension and whose mark includes the asker; otherwise the result is application/octet-stream.
 */
#include "base/mime.h"

#include <cstdint>

namespace base {
namespace {

// Bit flags: an entry's uses is their OR, so kBoth serves both askers.
constexpr std::uint8_t kPublication = 1;
constexpr std::uint8_t kPage = 2;
constexpr std::uint8_t kBoth = kPublication | kPage;

struct Entry {
  std::string_view extension;
  std::string_view type;
  std::uint8_t uses;
};

// Each extension appears once here, so the scan's first match is its only match.
constexpr Entry kTypes[] = {
    {"xhtml", "application/xhtml+xml", kBoth},
    {"xht", "application/xhtml+xml", kPublication},
    {"html", "text/html", kBoth},
    {"htm", "text/html", kBoth},
    {"css", "text/css", kBoth},
    {"js", "text/javascript", kBoth},
    {"mjs", "text/javascript", kBoth},
    {"json", "application/json", kBoth},
    {"txt", "text/plain", kPage},
    {"xml", "application/xml", kPublication},
    {"opf", "application/oebps-package+xml", kPublication},
    {"ncx", "application/x-dtbncx+xml", kPublication},
    {"smil", "application/smil+xml", kPublication},
    {"pdf", "application/pdf", kBoth},
    {"wasm", "application/wasm", kPage},
    {"png", "image/png", kBoth},
    {"jpg", "image/jpeg", kBoth},
    {"jpeg", "image/jpeg", kBoth},
    {"gif", "image/gif", kBoth},
    {"svg", "image/svg+xml", kBoth},
    {"webp", "image/webp", kBoth},
    {"avif", "image/avif", kPublication},
    {"ico", "image/x-icon", kPage},
    {"woff", "font/woff", kPublication},
    {"woff2", "font/woff2", kBoth},
    {"ttf", "font/ttf", kPublication},
    {"otf", "font/otf", kPublication},
    {"mp3", "audio/mpeg", kPublication},
    {"mp4", "audio/mp4", kPublication},
    {"m4a", "audio/mp4", kPublication},
    {"wav", "audio/wav", kPublication},
    {"ogg", "audio/ogg", kPublication},
    {"oga", "audio/ogg", kPublication},
    {"aac", "audio/aac", kPublication},
    {"opus", "audio/opus", kPublication},
    {"flac", "audio/flac", kPublication},
    {"webm", "audio/webm", kPublication},
};

}  // namespace

std::string_view media_type_for_extension(std::string_view extension, MimeUse use) {
  // Any use other than kPublication is treated as kPage.
  const std::uint8_t wanted = use == MimeUse::kPublication ? kPublication : kPage;
  for (const Entry& entry : kTypes) {
    // For example, "txt" asked for by a publication: the entry's uses is kPage (2), 2 & 1 is 0, so
    // the entry is passed over and the result is application/octet-stream.
    if ((entry.uses & wanted) != 0 && entry.extension == extension) return entry.type;
  }
  // A string literal has static storage, so the returned view never dangles.
  return "application/octet-stream";
}

}  // namespace base
