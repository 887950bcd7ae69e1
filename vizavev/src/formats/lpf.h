// W3C Lightweight Packaging Format audiobooks: a ZIP holding "publication.json".
#pragma once

#include <optional>
#include <string>

#include "vizavev/book.h"
#include "vizavev/publication/manifest.h"
#include "base/json.h"
#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::formats {

// Reads the LPF audiobook in `archive`, opened from `path` (kept as the Book's source
// path). The archive stays owned by the caller.
// The manifest is an audiobook whatever the package says of itself; the positions list is
// always empty. Fails with the read error of "publication.json", with
// "publication.json 파싱 실패: <reason>", with "LPF readingOrder 비어 있음" when no
// reading-order item converts, or with the text of what found too little left in
// `account`, which holds all the open holds at once.
base::Result<Book> open_lpf(const zip::Archive& archive, const std::string& path, base::OpenAccount& account);

// One W3C item as a manifest link: a bare string is the href; an object needs a string
// "url" and gives "href", "type" ("encodingFormat", else by extension), "title" (from
// "name") and "duration" (seconds; null when the sum is not finite) when they are there.
// Anything else gives nothing. The link's texts point into `item`.
std::optional<publication::Link> lpf_link(const base::Json& item);

// The text of a W3C localisable value: a string; the first element of an array that
// gives a text; an object's string "value". Nothing otherwise.
std::optional<std::string> json_text(const base::Json& value);

// Seconds of an ISO 8601 time duration such as "PT1H30M" or "pt90s" (prefix "PT" or "pt";
// H, M, S in either case; decimal amounts). Digits after the last unit are ignored. Nothing
// when the value is not a string or the text does not parse.
std::optional<double> lpf_duration_seconds(const base::Json& value);

}  // namespace vizavev::formats
