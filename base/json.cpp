#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <simdjson.h>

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

// Whether `text` is valid UTF-8 and needs no escape: a JSON string holds it as it is.
// Invalid UTF-8 is the caller's to find.
enum class StringKind { kPlain, kEscaped, kInvalid };

constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;

// The high bit of each byte of `word` that JSON must escape: a control character, '"' or
// '\\'. Bytes above 0x7F never count, and a byte counts wrongly only above one that counts
// rightly, so "any bit set" is exact.
uint64_t escapes_in(uint64_t word) {
  const auto zero_bytes = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
  return below_space | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

// Looks for escapes and for bytes above 0x7F eight bytes at a time; only a text that has
// the latter is checked as UTF-8, by simdjson, at once.
StringKind kind_of(std::string_view text) {
  uint64_t escapes = 0, high = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    escapes |= escapes_in(word);
    high |= word;
  }
  if (i < text.size()) {
    uint64_t word = kOnes * 'a';  // the last bytes, in a word filled up with plain ones
    std::memcpy(&word, text.data() + i, text.size() - i);
    escapes |= escapes_in(word);
    high |= word;
  }
  if ((high & kHigh) != 0 && !simdjson::validate_utf8(text.data(), text.size())) return StringKind::kInvalid;
  return escapes != 0 ? StringKind::kEscaped : StringKind::kPlain;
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
