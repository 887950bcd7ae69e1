#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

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

// What parse_json_strict refuses before the parser sees the text.
Status check_strict_prefix(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return err("expected value at line 1 column 1 (byte order mark)");
  if (too_deep(text)) return err("recursion limit exceeded");
  return {};
}

// The parser's events written as text: a frame per open array or object. An array's
// elements go straight into its text; an object's members wait in a list until it closes,
// then are ordered by key (the last of equal keys wins, as in the tree) and written.
class Rewriter : public nlohmann::json_sax<Json> {
 public:
  explicit Rewriter(const JsonElementWatcher& watch) : watch_(watch) {}

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return integer(value); }
  bool number_float(number_float_t value, const string_t&) override {
    std::string text;
    append_json_number(text, value);
    return scalar(text);
  }
  bool string(string_t& value) override {
    std::string text;
    append_json_string(text, value);
    return scalar(text);
  }
  bool binary(binary_t&) override { return false; }  // JSON text holds none
  bool start_object(std::size_t) override {
    frames_.push_back({.object = true});
    return true;
  }
  bool key(string_t& key) override {
    frames_.back().key = std::move(key);
    return true;
  }
  bool end_object() override {
    std::vector<JsonMember> members = std::move(frames_.back().members);
    frames_.pop_back();
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    // Of equal keys, the last one stays.
    size_t kept = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
    if (frames_.empty()) {
      result_.is_object = true;
      result_.members = std::move(members);
      return true;
    }
    watch_element(&members);
    put(json_object_text(members));
    return true;
  }
  bool start_array(std::size_t) override {
    frames_.push_back({.object = false, .value = "["});
    return true;
  }
  bool end_array() override {
    std::string text = std::move(frames_.back().value);
    frames_.pop_back();
    text += ']';
    return scalar(text);
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  Result<RewrittenJson> take() && {
    if (error_) return err(std::move(*error_));
    return std::move(result_);
  }

 private:
  struct Frame {
    bool object;
    std::string value = {};  // an array's text so far
    size_t count = 0;        // an array's elements so far
    std::string key = {};    // an object's member being read
    std::vector<JsonMember> members = {};
  };

  template <class Number>
  bool integer(Number value) {
    char buffer[24];
    return scalar(std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr));
  }

  // A complete value other than an object.
  bool scalar(std::string_view text) {
    watch_element(nullptr);
    put(text);
    return true;
  }

  // Tells the watcher of an element of a top-level member's array.
  void watch_element(const std::vector<JsonMember>* members) {
    if (watch_ && frames_.size() == 2 && frames_[0].object && !frames_[1].object) {
      watch_(frames_[0].key, frames_[1].count, members);
    }
  }

  void put(std::string_view text) {
    if (frames_.empty()) {
      result_.text = text;
      return;
    }
    Frame& frame = frames_.back();
    if (frame.object) {
      frame.members.push_back({std::move(frame.key), std::string(text)});
    } else {
      if (frame.count++ > 0) frame.value += ',';
      frame.value += text;
    }
  }

  const JsonElementWatcher& watch_;
  std::vector<Frame> frames_;
  RewrittenJson result_;
  std::optional<std::string> error_;
};

}  // namespace

Result<RewrittenJson> rewrite_json_strict(std::string_view text, const JsonElementWatcher& watch) {
  TRY(check_strict_prefix(text));
  Rewriter rewriter(watch);
  Json::sax_parse(text.begin(), text.end(), &rewriter);
  return std::move(rewriter).take();
}

std::string json_object_text(const std::vector<JsonMember>& members) {
  size_t size = 2;
  for (const JsonMember& m : members) size += m.key.size() + m.value.size() + 4;
  std::string out;
  out.reserve(size);
  out += '{';
  for (const JsonMember& m : members) {
    if (out.size() > 1) out += ',';
    append_json_string(out, m.key);
    out += ':';
    out += m.value;
  }
  out += '}';
  return out;
}

Result<Json> parse_json_strict(std::string_view text) {
  TRY(check_strict_prefix(text));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return err(e.what());
  }
}

}  // namespace base
