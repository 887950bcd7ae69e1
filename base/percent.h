// Percent-decoding of paths and hrefs.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Decodes every "%XY" escape (a '%' not followed by two hex digits stays as it is),
// then reads the bytes as UTF-8 and writes UTF-8 again, promoting each byte of an
// invalid sequence to the code point of the same value (so "%FF" gives "ÿ"). The
// result is always valid UTF-8 and no byte is lost. This is the package engine's form.
std::string percent_decode_promoting(std::string_view text);

// Decodes every "%XY" escape (a '%' not followed by two hex digits stays as it is, and
// so does "+"), then reads the bytes as UTF-8, replacing each maximal invalid subpart
// with U+FFFD. This is the reading core's form: hrefs, file names and URL parts.
std::string percent_decode_lossy(std::string_view text);

}  // namespace base
