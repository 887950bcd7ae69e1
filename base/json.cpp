#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "base/json_reader.h"
#include "base/text.h"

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

// Looks for escapes and for bytes above 0x7F eight bytes at a time; only a text that has
// the latter is checked as UTF-8, by simdjson, at once.
StringKind kind_of(std::string_view text) {
  uint64_t escapes = 0, high = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    escapes |= json::escapes_in(word);
    high |= word;
  }
  if (i < text.size()) {
    uint64_t word = json::kOnes * 'a';  // the last bytes, in a word filled up with plain ones
    std::memcpy(&word, text.data() + i, text.size() - i);
    escapes |= json::escapes_in(word);
    high |= word;
  }
  if ((high & json::kHigh) != 0 && !is_valid_utf8(text)) return StringKind::kInvalid;
  return escapes != 0 ? StringKind::kEscaped : StringKind::kPlain;
}

// Appends `text` (valid UTF-8) with the escapes JSON needs, between quotes.
void append_escaped(std::string& out, std::string_view text) {
  out += '"';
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
      append_escaped(out, text);
      break;
    case StringKind::kInvalid:
      // Rare (texts from XML and JSON are valid already): to_json_text decides how to
      // replace it.
      out += to_json_text(Json(std::string(text)));
      break;
  }
}

void JsonWriter::string(std::string_view text) {
  // Nothing is written any more: the text need not be looked at.
  if (overflow_) return;
  separate();
  comma_ = true;
  switch (kind_of(text)) {
    case StringKind::kPlain:
      if (buffer_.size() - size_ < text.size() + 2 && !grow(text.size() + 2)) return;
      buffer_[size_] = '"';
      text.copy(buffer_.data() + size_ + 1, text.size());
      buffer_[size_ + text.size() + 1] = '"';
      size_ += text.size() + 2;
      break;
    case StringKind::kEscaped: {
      std::string escaped;
      append_escaped(escaped, text);
      put(escaped);
      break;
    }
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

void JsonWriter::raw(const JsonWriter& value) {
  if (!value.overflow_) return raw(value.text());
  if (!overflow_) limit_ = std::min(limit_, size_ + 1 + value.limit_);
  drop(size_ + 1 + *value.overflow_);
}

bool JsonWriter::grow(size_t more) {
  if (overflow_ || more > limit_ - size_) {
    drop(size_ + more);
    return false;
  }
  const size_t needed = size_ + more;
  auto [capacity, smaller] = grown_capacities(buffer_.size(), needed + 256);
  capacity = std::min(capacity, limit_);
  const uint64_t before = held_.bytes();
  // Last, a buffer of just what the text needs: when even that does not fit, the text
  // needs more than the account has left, which becomes the limit it passed.
  if (!held_.grow(capacity) && !held_.grow(capacity = std::min(smaller, limit_)) && !held_.grow(capacity = needed)) {
    limit_ = held_.account()->left();
    drop(size_ + more);
    return false;
  }
  // A new string of its own size: a string that grows in place takes at least twice its
  // capacity, whatever it was asked for.
  std::string bigger(capacity, '\0');
  std::memcpy(bigger.data(), buffer_.data(), size_);
  buffer_ = std::move(bigger);
  held_.shrink(before);
  return true;
}

void JsonWriter::drop(size_t wanted) {
  if (!overflow_) overflow_ = wanted;
  buffer_.resize(size_);
}

std::string JsonWriter::take() && {
  buffer_.resize(size_);
  // Made as small as its text by a copy, which an account must have room for.
  const uint64_t before = held_.bytes();
  if (held_.grow(size_)) {
    buffer_.shrink_to_fit();
    held_.shrink(before);
  }
  held_.keep();
  return std::move(buffer_);
}

namespace {

// Calls `f` with each byte of `text` that lies outside its strings (their quotes too) and
// its position, until it returns true; says whether it did.
template <class F>
bool any_outside_strings(std::string_view text, F f) {
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (f(c, i)) return true;
  }
  return false;
}

}  // namespace

void for_each_json_element(std::string_view array, const std::function<void(std::string_view)>& f) {
  if (array.size() <= 2) return;  // "[]"
  const std::string_view elements = array.substr(1, array.size() - 2);
  int depth = 0;
  size_t start = 0;
  any_outside_strings(elements, [&](char c, size_t at) {
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      f(elements.substr(start, at - start));
      start = at + 1;
    }
    return false;
  });
  f(elements.substr(start));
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

uint64_t json_tree_bytes_at_most(std::string_view text) {
  // Every value but the first, and every member, follows a "[", a "{" or a ",". The most
  // one takes, a member holding a string, is a tree node of the object's map with its key
  // and value (80 bytes with the allocator's share) and the string (48); the texts of
  // strings and keys cost at most their own bytes besides.
  constexpr uint64_t kValueBytes = 160;
  uint64_t values = 1;
  any_outside_strings(text, [&](char c, size_t) {
    values += c == '[' || c == '{' || c == ',';
    return false;
  });
  return values * kValueBytes + text.size();
}

namespace {

// Builds the tree as nlohmann's own parser does, from the strict reader's events.
class TreeBuilder {
 public:
  explicit TreeBuilder(Json& root) : tree_(root) {}

  void null() { tree_.null(); }
  void boolean(bool value) { tree_.boolean(value); }
  void integer(int64_t value) { tree_.number_integer(value); }
  void unsigned_integer(uint64_t value) { tree_.number_unsigned(value); }
  void floating(double value) { tree_.number_float(value, {}); }
  void string(std::string_view value, bool) {
    std::string text(value);
    tree_.string(text);
  }
  void key(std::string_view value, bool) {
    std::string text(value);
    tree_.key(text);
  }
  void begin_object() { tree_.start_object(static_cast<size_t>(-1)); }
  void end_object() { tree_.end_object(); }
  void begin_array() { tree_.start_array(static_cast<size_t>(-1)); }
  void end_array() { tree_.end_array(); }
  const char* stopped() const { return nullptr; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> tree_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text, size_t max_members) {
  Json root;
  TreeBuilder tree(root);
  TRY(json::read_strict(text, tree, kStrictJsonDepth, max_members));
  return root;
}

}  // namespace base
