// Hrefs as the reader and the book server see them: the archive path an href names and
// the media type of a path. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace vizavev::publication {

// The one rule by which an href becomes an archive path everywhere: cut at the first "?"
// or "#", percent-decode ("%" + two hex digits; any other "%" and "+" stay), then read
// the bytes as UTF-8 with invalid sequences replaced. Nothing else is normalised, so a
// leading "/", "." or ".." segments and letter case pass through and name no entry.
std::string zip_entry_path(std::string_view href);

// The media type for the text after the last "." of `path` (the whole path when it holds
// no "."), matched case-sensitively; "application/octet-stream" when unknown.
std::string_view mime_for(std::string_view path);

}  // namespace vizavev::publication
