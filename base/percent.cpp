/*
 * Percent-decodes text in two steps: every escape becomes its byte, then the bytes are made valid
 * UTF-8. The promoting form keeps each well-formed sequence as it is and re-encodes every other
 * byte as the code point of the same value. The lossy form hands the bytes to lossy_utf8.
 */
#include "base/percent.h"

#include <cstdint>

#include "base/text.h"

namespace base {

namespace {

// The escapes decoded, every other byte kept: bytes, not necessarily UTF-8.
std::string decode_escapes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both characters after the '%' must be hex digits, so "%4" or "%G1" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      // The first digit is the high nibble: "%C3" gives the byte 0xC3.
      bytes.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      // Skips the two digits, so "%2541" decodes once, to "%41".
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when there is none
// (stray continuation byte, truncated or overlong sequence, surrogate, beyond U+10FFFF).
std::size_t valid_sequence_length(const std::string& bytes, std::size_t i, std::uint32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = b(i);
  std::size_t length;
  std::uint32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  // A lead byte whose sequence runs past the end counts as invalid.
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The bytes C0 80 give code point 0, below the 2-byte minimum 0x80, so they are rejected as
  // overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string percent_decode_promoting(std::string_view text) {
  const std::string bytes = decode_escapes(text);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    const std::size_t length = valid_sequence_length(bytes, i, cp);
    if (length == 0) {
      // The invalid byte becomes the code point of its value: a lone 0xFF is written as C3 BF
      // (U+00FF).
      append_utf8(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes, i, length);
      i += length;
    }
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) { return lossy_utf8(decode_escapes(text)); }

}  // namespace base
