// The Readium Web Publication Manifest every reader hands to the page, and the cover
// link read back out of one. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vizavev::publication {

// Readium profiles, the manifest's "conformsTo".
inline constexpr std::string_view kEpubProfile = "https://readium.org/webpub-manifest/profiles/epub";
inline constexpr std::string_view kAudiobookProfile = "https://readium.org/webpub-manifest/profiles/audiobook";
inline constexpr std::string_view kPdfProfile = "https://readium.org/webpub-manifest/profiles/pdf";

// The manifest object: "@context", "links" (the self link to "manifest.json", then the
// position-list link to "positions.json"), "metadata" with "title", "language",
// "identifier" and "conformsTo" exactly as given, "readingOrder" and "resources" as
// given, and "toc" only when `toc` holds a value. Readers may add metadata afterwards.
base::Json manifest_json(std::string_view title, std::string_view language, std::string_view identifier,
                         std::string_view profile, base::Json reading_order, base::Json resources,
                         std::optional<base::Json> toc = std::nullopt);

struct CoverLink {
  std::string href;  // empty when the link has no string "href"
  std::string type;  // empty when the link has no string "type"
};

// The first link whose "rel" is "cover" or an array holding "cover", searched in
// "resources", then "links", then "readingOrder" (members that are not arrays are
// skipped); nothing when none matches.
std::optional<CoverLink> cover_link(const base::Json& manifest);

}  // namespace vizavev::publication
