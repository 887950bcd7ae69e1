// Small routines every reader shares: hrefs to archive paths, reading one ZIP entry,
// media types by extension, resolving relative hrefs, and the text of an XML element.
// All are pure functions of their arguments and safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"
#include "util/xml.h"
#include "zip/zip_archive.h"

namespace vizavev::epub {

// The one rule by which an href becomes an archive path everywhere: cut at the first "?"
// or "#", percent-decode ("%" + two hex digits; any other "%" and "+" stay), then read
// the bytes as UTF-8 with invalid sequences replaced. Nothing else is normalised, so a
// leading "/", "." or ".." segments and letter case pass through and name no entry.
std::string zip_entry_path(std::string_view href);

// The whole, decompressed content of the entry named exactly `name`. Fails with
// "entry '<name>' not found: <cause>" when the entry is missing or its header is
// unreadable, and with the reader's own text when its data cannot be read.
Result<std::string> read_entry(const zip::Archive& archive, std::string_view name);

// The media type for the text after the last "." of `path` (the whole path when it holds
// no "."), matched case-sensitively; "application/octet-stream" when unknown.
std::string_view mime_for(std::string_view path);

// `relative` resolved against the folder `base`: "" and "." pieces are skipped, ".." drops
// the last segment (never above the root), other pieces are appended. `base` is split at
// "/" and kept as it is; a leading "/" in `relative` does not make it absolute; a query
// or fragment stays on the last segment.
std::string join_normalize(std::string_view base, std::string_view relative);

// The folder of an archive path: the text before its last "/"; empty when there is no "/"
// or the only one is the first character.
std::string dir_of(std::string_view path);

// The texts of all text and CDATA nodes below `element`, joined in document order, with
// white space trimmed at both ends.
std::string node_text(const xml::Element& element);

}  // namespace vizavev::epub
