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

// True when arrays and objects nest deeper than `max_depth`. Scans the raw text so that a
// hostile document cannot drive the parser's recursion.
bool too_deep(std::string_view text, int max_depth) {
  int depth = 0;
  return any_outside_strings(text, [&](char c, size_t) {
    if (c == '[' || c == '{') return ++depth > max_depth;
    if (c == ']' || c == '}') --depth;
    return false;
  });
}

// What parse_json_strict refuses before the parser sees the text.
Status check_strict_prefix(std::string_view text, int max_depth) {
  if (text.starts_with("\xEF\xBB\xBF")) return err("expected value at line 1 column 1 (byte order mark)");
  if (too_deep(text, max_depth)) return err("recursion limit exceeded");
  return {};
}

// Orders members by key, keeping the last of equal keys as the tree does.
template <class Member>
void order_members(std::vector<Member>& members) {
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.resize(kept);
}

// The parser's events written as text into one buffer as they come: an array's elements
// and an object's members (each as "key":value) where they are read, so that nesting
// costs nothing. An object whose keys come out of order, or twice, is put in order when it
// closes. Rewriting its text would move the objects inside it once more at every level,
// so it is rewritten only when at least an eighth of that text moves for the first time;
// otherwise the order of its members is recorded and followed when the text is taken.
// All rewrites together thus cost a few times the document's size, however deep it nests,
// and the records stay few. The top-level object's members are taken one by one.
class Rewriter : public nlohmann::json_sax<Json> {
 public:
  explicit Rewriter(const JsonElementWatcher& watch) : watch_(watch) {}

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return integer(value); }
  bool number_float(number_float_t value, const string_t&) override {
    begin_value();
    append_json_number(text_, value);
    return end_scalar();
  }
  bool string(string_t& value) override {
    begin_value();
    append_json_string(text_, value);
    return end_scalar();
  }
  bool binary(binary_t&) override { return false; }  // JSON text holds none
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& key) override {
    if (frames_.size() == 1) {
      key_ = std::move(key);
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.count > 0) text_ += ',';
    const size_t begin = text_.size();
    append_json_string(text_, key);
    text_ += ':';
    frame.members.push_back({std::move(key), begin, text_.size()});
    return true;
  }
  bool end_object() override {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frames_.empty()) {
      order_members(result_.members);
      result_.is_object = true;
      return true;
    }
    text_ += '}';
    const bool in_order = std::adjacent_find(frame.members.begin(), frame.members.end(),
                                             [](const Member& a, const Member& b) { return a.key >= b.key; }) ==
                          frame.members.end();
    if (!in_order) order_members(frame.members);
    if (watching()) {
      std::vector<JsonMember> members;
      for (Member& member : frame.members) {
        std::string value;
        write_span(value, member.value, member.end);
        members.push_back({std::move(member.key), std::move(value)});
      }
      watch_(key_, frames_[1].count, &members);
    }
    if (in_order) return end_value(frame.moved);
    std::vector<Span> spans;
    spans.reserve(frame.members.size());
    for (const Member& member : frame.members) spans.push_back({member.begin, member.end});
    const size_t size = text_.size() - frame.begin;
    if (8 * frame.moved > 7 * size) {  // mostly moved already
      records_.push_back({frame.begin, text_.size(), frame.first_record, std::move(spans)});
      return end_value(frame.moved);
    }
    std::string ordered;
    ordered.reserve(size);
    write_object(ordered, spans);
    records_.resize(frame.first_record);
    text_.resize(frame.begin);
    text_ += ordered;
    return end_value(ordered.size());
  }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override {
    const size_t moved = frames_.back().moved;
    frames_.pop_back();
    text_ += ']';
    return end_scalar(moved);
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  Result<RewrittenJson> take() && {
    if (error_) return err(std::move(*error_));
    if (!result_.is_object) result_.text = take_text();
    return std::move(result_);
  }

 private:
  // text_[begin, end)
  struct Span {
    size_t begin;
    size_t end;
  };
  struct Member {
    std::string key;
    size_t begin;  // of its key
    size_t value;
    size_t end = 0;
  };
  struct Frame {
    bool object;
    size_t begin;         // of its bracket
    size_t first_record;  // records_ from here on lie within it
    size_t count = 0;     // elements or members so far
    size_t moved = 0;     // bytes within it that a rewrite has moved
    std::vector<Member> members = {};
  };
  // An object left where it was read, its members to be written in the order given.
  struct Record {
    size_t begin;
    size_t end;
    size_t first_inside;  // the records within it come just before it
    std::vector<Span> members;
  };

  template <class Number>
  bool integer(Number value) {
    char buffer[24];
    return scalar(std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr));
  }

  bool scalar(std::string_view text) {
    begin_value();
    text_ += text;
    return end_scalar();
  }

  bool open(bool object) {
    begin_value();
    const bool top_level_object = object && frames_.empty();
    frames_.push_back({.object = object, .begin = text_.size(), .first_record = records_.size()});
    if (!top_level_object) text_ += object ? '{' : '[';
    return true;
  }

  // The comma before an array's element.
  void begin_value() {
    if (!frames_.empty() && !frames_.back().object && frames_.back().count > 0) text_ += ',';
  }

  // A complete value other than an object, `moved` bytes of it moved by rewrites.
  bool end_scalar(size_t moved = 0) {
    if (watching()) watch_(key_, frames_[1].count, nullptr);
    return end_value(moved);
  }

  // Counts a complete value in its parent, or, when it is a top-level member's, takes it.
  bool end_value(size_t moved) {
    if (frames_.empty()) return true;  // the whole document, taken at the end
    Frame& parent = frames_.back();
    if (frames_.size() == 1 && parent.object) {
      result_.members.push_back({std::move(key_), take_text()});
      return true;
    }
    if (parent.object) parent.members.back().end = text_.size();
    ++parent.count;
    parent.moved += moved;
    return true;
  }

  // Whether the value that just ended is an element of a top-level member's array.
  bool watching() const { return watch_ && frames_.size() == 2 && frames_[0].object && !frames_[1].object; }

  // The text written so far, every object in order; the buffer starts again empty.
  std::string take_text() {
    std::string text;
    if (records_.empty()) {
      text = std::move(text_);
    } else {
      text.reserve(text_.size());
      write_span(text, 0, text_.size());
      records_.clear();
    }
    text_.clear();
    return text;
  }

  // Appends text_[begin, end), a run of whole values or members, with each recorded object
  // in it written in order.
  void write_span(std::string& out, size_t begin, size_t end) const {
    // Records close in text order, so those within end within; the outermost of them are
    // found from the last one back.
    const auto ending_by = [](size_t at) { return [at](const Record& r) { return r.end <= at; }; };
    const auto first = std::partition_point(records_.begin(), records_.end(), ending_by(begin));
    const auto last = std::partition_point(first, records_.end(), ending_by(end));
    std::vector<size_t> outermost;
    for (auto i = static_cast<size_t>(last - records_.begin()); i > static_cast<size_t>(first - records_.begin());
         i = records_[i - 1].first_inside) {
      outermost.push_back(i - 1);
    }
    for (auto i = outermost.rbegin(); i != outermost.rend(); ++i) {
      const Record& record = records_[*i];
      out.append(text_, begin, record.begin - begin);
      write_object(out, record.members);
      begin = record.end;
    }
    out.append(text_, begin, end - begin);
  }

  void write_object(std::string& out, const std::vector<Span>& members) const {
    out += '{';
    for (const Span& member : members) {
      if (&member != members.data()) out += ',';
      write_span(out, member.begin, member.end);
    }
    out += '}';
  }

  const JsonElementWatcher& watch_;
  std::string text_;
  std::vector<Frame> frames_;
  std::vector<Record> records_;  // in the order they closed
  std::string key_;              // the top-level member being read
  RewrittenJson result_;
  std::optional<std::string> error_;
};

}  // namespace

Result<RewrittenJson> rewrite_json_strict(std::string_view text, const JsonElementWatcher& watch, int max_depth) {
  TRY(check_strict_prefix(text, max_depth));
  Rewriter rewriter(watch);
  Json::sax_parse(text.begin(), text.end(), &rewriter);
  return std::move(rewriter).take();
}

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

Result<Json> parse_json_strict(std::string_view text) {
  TRY(check_strict_prefix(text, kStrictJsonDepth));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return err(e.what());
  }
}

}  // namespace base
