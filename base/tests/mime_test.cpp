// Every extension either caller knew, with the answer each gave for it: the publications'
// resources and the page's own files share one table without either answer changing.
#include <gtest/gtest.h>

#include <string_view>

#include "base/mime.h"

namespace base {
namespace {

// The answer a use must give for any extension it has no type for.
constexpr std::string_view kUnknown = "application/octet-stream";

// Each row pins both answers for one extension, so a change to the shared table that moves either
// use's answer fails here. For example, "txt" must stay kUnknown for kPublication while giving
// "text/plain" for kPage, and "gz" is known to neither.
TEST(Mime, EachUseKeepsItsOwnAnswers) {
  const struct {
    // The extension looked up, then the answer expected under MimeUse::kPublication and under
    // MimeUse::kPage.
    std::string_view extension, publication, page;
  } cases[] = {
      {"xhtml", "application/xhtml+xml", "application/xhtml+xml"},
      {"xht", "application/xhtml+xml", kUnknown},
      {"html", "text/html", "text/html"},
      {"htm", "text/html", "text/html"},
      {"css", "text/css", "text/css"},
      {"js", "text/javascript", "text/javascript"},
      {"mjs", "text/javascript", "text/javascript"},
      {"json", "application/json", "application/json"},
      {"txt", kUnknown, "text/plain"},
      {"xml", "application/xml", kUnknown},
      {"opf", "application/oebps-package+xml", kUnknown},
      {"ncx", "application/x-dtbncx+xml", kUnknown},
      {"smil", "application/smil+xml", kUnknown},
      {"pdf", "application/pdf", "application/pdf"},
      {"wasm", kUnknown, "application/wasm"},
      {"png", "image/png", "image/png"},
      {"jpg", "image/jpeg", "image/jpeg"},
      {"jpeg", "image/jpeg", "image/jpeg"},
      {"gif", "image/gif", "image/gif"},
      {"svg", "image/svg+xml", "image/svg+xml"},
      {"webp", "image/webp", "image/webp"},
      {"avif", "image/avif", kUnknown},
      {"ico", kUnknown, "image/x-icon"},
      {"woff", "font/woff", kUnknown},
      {"woff2", "font/woff2", "font/woff2"},
      {"ttf", "font/ttf", kUnknown},
      {"otf", "font/otf", kUnknown},
      {"mp3", "audio/mpeg", kUnknown},
      {"mp4", "audio/mp4", kUnknown},
      {"m4a", "audio/mp4", kUnknown},
      {"wav", "audio/wav", kUnknown},
      {"ogg", "audio/ogg", kUnknown},
      {"oga", "audio/ogg", kUnknown},
      {"aac", "audio/aac", kUnknown},
      {"opus", "audio/opus", kUnknown},
      {"flac", "audio/flac", kUnknown},
      {"webm", "audio/webm", kUnknown},
      // Exact matches only: callers fold case themselves where they want to.
      {"", kUnknown, kUnknown},
      {"PNG", kUnknown, kUnknown},
      {".png", kUnknown, kUnknown},
      {"png ", kUnknown, kUnknown},
      {"gz", kUnknown, kUnknown},
  };
  // Every row is asked under both uses, so an entry added for one use is also checked against the
  // other.
  for (const auto& c : cases) {
    // The extension is streamed into the failure message so a failing row can be found. For the
    // empty extension that message is empty.
    EXPECT_EQ(media_type_for_extension(c.extension, MimeUse::kPublication), c.publication) << c.extension;
    EXPECT_EQ(media_type_for_extension(c.extension, MimeUse::kPage), c.page) << c.extension;
  }
}

}  // namespace
}  // namespace base
