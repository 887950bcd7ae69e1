// Image media types sniffed from a file's first bytes (picked images, library covers).
#pragma once

#include <string>
#include <string_view>

namespace app {

// "image/jpeg", "image/png", "image/gif", "image/webp", "image/svg+xml", or
// "application/octet-stream" when no known signature matches.
std::string image_mime(std::string_view bytes);

}  // namespace app
