#include "base/text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include <simdjson.h>

namespace base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid. On failure
// `consumed` holds the length of the maximal invalid subpart (at least 1).
size_t utf8_sequence(std::string_view s, size_t i, size_t& consumed) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  consumed = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char cc = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (cc < l || cc > h) return 0;
    consumed = k + 1;
  }
  return need + 1;
}

// Calls `piece` with each piece of `bytes` in order: runs of valid UTF-8 as they are, and
// kReplacement for each maximal invalid subpart.
template <class Piece>
void for_each_lossy_piece(std::string_view bytes, Piece&& piece) {
  size_t i = 0;
  while (i < bytes.size()) {
    // The longest run of ASCII at once: most of a book is ASCII.
    size_t start = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    piece(bytes.substr(start, i - start));
    if (i == bytes.size()) break;
    size_t consumed;
    size_t len = utf8_sequence(bytes, i, consumed);
    if (len) {
      piece(bytes.substr(i, len));
      i += len;
    } else {
      piece(kReplacement);
      i += consumed;
    }
  }
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  // Measured first and made at its size: a text that grew as it was written would be
  // copied as it went, and take twice its size at once (up to six times the input).
  size_t size = 0;
  for_each_lossy_piece(bytes, [&](std::string_view piece) { size += piece.size(); });
  std::string out;
  out.reserve(size);
  for_each_lossy_piece(bytes, [&](std::string_view piece) { out.append(piece); });
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

namespace {

// Length of the White_Space character at the start (or, with at_end, at the end) of
// `t`, or 0.
size_t white_space_len(std::string_view t, bool at_end) {
  static constexpr std::string_view kMulti[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
                                                "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                                                "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                                "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (t.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(at_end ? t.back() : t.front());
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) ? 1 : 0;  // no longer one begins or ends so
  for (std::string_view m : kMulti) {
    if (static_cast<unsigned char>(at_end ? m.back() : m.front()) != c) continue;  // cheap first test
    if (at_end ? t.ends_with(m) : t.starts_with(m)) return m.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_ws(std::string_view text) {
  while (size_t n = white_space_len(text, false)) text.remove_prefix(n);
  while (size_t n = white_space_len(text, true)) text.remove_suffix(n);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes no sign of its own, so "+-1" and "++1" fail below.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace base
