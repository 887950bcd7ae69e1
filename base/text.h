// Text primitives shared by the reading core and the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD. The text
// takes no more than its own size (at most three times that of `bytes`).
std::string lossy_utf8(std::string_view bytes);

// Whether `bytes` are UTF-8 as Unicode defines it (no overlong forms, surrogates or code
// points above U+10FFFF); checked by simdjson, many bytes at a time.
bool is_valid_utf8(std::string_view bytes);

// Removes Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim_ws(std::string_view text);

// A-Z folded to a-z; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Appends the UTF-8 bytes of the code point `cp` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, std::uint32_t cp);

// The value of an ASCII hexadecimal digit, either case; -1 for any other byte.
int hex_digit_value(char c);

// Reads an unsigned 64-bit decimal number: an optional single leading "+", then one or
// more ASCII digits (leading zeros allowed) and nothing else. Nothing for any other text:
// empty, a sign alone, "-", spaces, other characters, or a value above 2^64 - 1.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The system's error text for an errno value: "<description> (os error N)".
std::string os_error_text(int errnum);

}  // namespace base
