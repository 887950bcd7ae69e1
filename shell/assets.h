// Serving the embedded page over the asset scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/scheme.h"

namespace shell {

// The entry for `path`, looked up as requested, then with ".html" appended, then with
// "/index.html" appended, and last "/index.html" itself; null when none exists.
const Asset* find_asset(const AssetTable& table, std::string_view path);

// The media type for a file path, by its extension ("text/html", "text/javascript", ...).
std::string_view media_type_for(std::string_view path);

// The page policy with the script digests appended to its "script-src" directive.
std::string page_policy(const Context& ctx);

// Answers a GET of the asset scheme: the decompressed file with its media type, HTML under
// the page policy; 404 when nothing matches, 500 when an entry does not decompress.
SchemeResponse serve_asset(const Context& ctx, const SchemeRequest& request);

// Brotli-decompresses `data`; nothing when it is not a valid Brotli stream.
std::optional<std::string> brotli_decode(std::string_view data);

}  // namespace shell
