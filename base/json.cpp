#include "base/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace base {

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void append_json_number(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  // The conversion dump itself uses for doubles, into a buffer of the size dump gives it.
  char buffer[64];
  out.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number));
}

namespace {

// The length of the valid UTF-8 sequence of two or more bytes at `p`, or 0.
inline size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return length;
}

// The bytes a JSON string cannot hold as they are, or that begin a multi-byte character:
// control characters, '"', '\\' and everything above 0x7F.
constexpr auto kSpecial = [] {
  std::array<bool, 256> special{};
  for (int c = 0; c < 256; ++c) special[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return special;
}();

}  // namespace

namespace {

// Whether `text` is valid UTF-8 and needs no escape: a JSON string holds it as it is.
// Invalid UTF-8 is the caller's to find.
enum class StringKind { kPlain, kEscaped, kInvalid };

// Whether none of the eight bytes of `word` is special.
bool plain_ascii(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const auto has_zero_byte = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  return ((word | below_space | has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\'))) &
          kHigh) == 0;
}

StringKind kind_of(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  StringKind kind = StringKind::kPlain;
  while (p < end) {
    // Plain ASCII eight bytes at a time; a word that is not is taken byte by byte.
    const unsigned char* stop = end;
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (plain_ascii(word)) {
        p += 8;
        continue;
      }
      stop = p + 8;
    }
    while (p < stop) {
      if (!kSpecial[*p]) {
        ++p;
      } else if (*p < 0x80) {
        kind = StringKind::kEscaped;
        ++p;
      } else if (const size_t length = utf8_sequence_length(p, end)) {
        p += length;
      } else {
        return StringKind::kInvalid;
      }
    }
  }
  return kind;
}

// `text` (valid UTF-8) with the escapes JSON needs, between quotes.
std::string escaped(std::string_view text) {
  std::string out = "\"";
  size_t run = 0;  // the first byte not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
  out.append(text, run);
  out += '"';
  return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  switch (kind_of(text)) {
    case StringKind::kPlain:
      out += '"';
      out += text;
      out += '"';
      break;
    case StringKind::kEscaped:
      out += escaped(text);
      break;
    case StringKind::kInvalid:
      // Rare (texts from XML and JSON are valid already): to_json_text decides how to
      // replace it.
      out += to_json_text(Json(std::string(text)));
      break;
  }
}

void JsonWriter::string(std::string_view text) {
  separate();
  comma_ = true;
  switch (kind_of(text)) {
    case StringKind::kPlain:
      if (buffer_.size() - size_ < text.size() + 2) grow(text.size() + 2);
      buffer_[size_] = '"';
      text.copy(buffer_.data() + size_ + 1, text.size());
      buffer_[size_ + text.size() + 1] = '"';
      size_ += text.size() + 2;
      break;
    case StringKind::kEscaped:
      put(escaped(text));
      break;
    case StringKind::kInvalid:
      put(to_json_text(Json(std::string(text))));
      break;
  }
}

void JsonWriter::number(uint64_t number) {
  char buffer[24];
  raw(std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr));
}

void JsonWriter::number(double number) {
  std::string text;
  append_json_number(text, number);
  raw(text);
}

void JsonWriter::grow(size_t more) { buffer_.resize(std::max(2 * buffer_.size(), size_ + more + 256)); }

std::string JsonWriter::take() && {
  buffer_.resize(size_);
  buffer_.shrink_to_fit();
  return std::move(buffer_);
}

namespace {

constexpr int kMaxDepth = 128;

// True when arrays and objects nest deeper than kMaxDepth. Scans the raw text so that a
// hostile document cannot drive the parser's recursion.
bool too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return err("expected value at line 1 column 1 (byte order mark)");
  if (too_deep(text)) return err("recursion limit exceeded");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return err(e.what());
  }
}

}  // namespace base
