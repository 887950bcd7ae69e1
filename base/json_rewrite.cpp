// rewrite_json_strict: a document written again as to_json_text writes its tree, from the
// strict reader's events, without the tree.
#include <algorithm>
#include <charconv>
#include <utility>

#include "base/json.h"
#include "base/json_reader.h"
#include "base/text.h"

namespace base {
namespace {

// Orders members by key, keeping the last of equal keys as the tree does.
void order_members(std::vector<JsonMember>& members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.resize(kept);
}

// The first eight bytes of a key as one number, so that most keys compare in one step.
uint64_t key_prefix(std::string_view key) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0);
  return prefix;
}

// The next byte of a key written as append_json_string writes it, from `p` within it, or
// -1 at its closing quote, so that a key comes before those it begins. Each escape written
// stands for one byte.
int next_key_byte(const char*& p) {
  if (*p == '"') return -1;
  if (*p != '\\') return static_cast<unsigned char>(*p++);
  const char escape = p[1];
  p += 2;
  switch (escape) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u': {
      const int byte = hex_digit_value(p[2]) * 16 + hex_digit_value(p[3]);  // "00XX"
      p += 4;
      return byte;
    }
    default:
      return static_cast<unsigned char>(escape);  // '"' or '\\'
  }
}

// A text written a piece at a time into a buffer kept larger than it, so that most writes
// are a copy and no more.
class Text {
 public:
  size_t size() const { return size_; }
  const char* data() const { return buffer_.data(); }

  Text& operator+=(char c) {
    if (size_ == buffer_.size()) grow(1);
    buffer_[size_++] = c;
    return *this;
  }
  Text& operator+=(std::string_view bytes) {
    if (buffer_.size() - size_ < bytes.size()) grow(bytes.size());
    bytes.copy(buffer_.data() + size_, bytes.size());
    size_ += bytes.size();
    return *this;
  }
  // Drops what was written from `size` on.
  void cut(size_t size) { size_ = size; }
  // The text; the buffer starts again empty.
  std::string take() {
    buffer_.resize(size_);
    size_ = 0;
    return std::exchange(buffer_, {});
  }

 private:
  void grow(size_t more) { buffer_.resize(std::max(2 * buffer_.size(), size_ + more + 64)); }

  std::string buffer_;  // the text is its first size_ bytes
  size_t size_ = 0;
};

// The parser's events written as text into one buffer as they come: an array's elements
// and an object's members (each as "key":value) where they are read, so that nesting
// costs nothing. An object whose keys come out of order, or twice, is put in order when it
// closes. Rewriting its text would move the objects inside it once more at every level,
// so it is rewritten only when at least an eighth of that text moves for the first time;
// otherwise the order of its members is recorded and followed when the text is taken.
// All rewrites together thus cost a few times the document's size, however deep it nests,
// and the records stay few. The top-level object's members are taken one by one.
class Rewriter {
 public:
  Rewriter(const JsonElementWatcher& watch, uint64_t limit)
      : watch_(watch), limit_(limit), too_large_("the text written passes " + std::to_string(limit) + " bytes") {}

  void null() { scalar("null"); }
  void boolean(bool value) { scalar(value ? "true" : "false"); }
  void integer(int64_t value) { number(value); }
  void unsigned_integer(uint64_t value) { number(value); }
  void floating(double value) {
    begin_value();
    scratch_.clear();
    append_json_number(scratch_, value);
    text_ += scratch_;
    end_scalar();
  }
  void string(std::string_view value, bool plain) {
    begin_value();
    write_string(value, plain);
    end_scalar();
  }
  void begin_object() { open(true); }
  void key(std::string_view key, bool plain) {
    Frame& frame = frames_.back();
    if (frames_.size() == 1) {
      key_.assign(key);
      return;
    }
    if (frame.count > 0) text_ += ',';
    Member member{key_prefix(key), text_.size(), 0, false};
    write_string(key, plain);
    member.key_end = text_.size() - 1;
    member.escaped = !plain &&
                     std::string_view(text_.data() + member.begin, text_.size() - member.begin).find('\\') !=
                         std::string_view::npos;
    text_ += ':';
    if (frame.in_order && frame.count > 0 && compare(members_.back(), member) >= 0) frame.in_order = false;
    members_.push_back(member);
  }
  void end_object() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frames_.empty()) {
      order_members(result_.members);
      result_.is_object = true;
      return;
    }
    text_ += '}';
    const auto first = members_.begin() + static_cast<ptrdiff_t>(frame.first_member);
    if (!frame.in_order) {
      // By key, then as read: the last of equal keys is the one kept.
      std::sort(first, members_.end(), [this](const Member& a, const Member& b) {
        const int order = compare(a, b);
        return order != 0 ? order < 0 : a.begin < b.begin;
      });
      auto kept = first;
      for (auto i = first; i != members_.end(); ++i) {
        if (i + 1 != members_.end() && compare(i[0], i[1]) == 0) continue;
        *kept++ = *i;
      }
      members_.erase(kept, members_.end());
    }
    if (watching()) watch_(key_, frames_[1].count, &watched_members(first));
    if (frame.in_order) {
      members_.erase(first, members_.end());
      return end_value(frame.moved);
    }
    const size_t first_span = record_members_.size();
    for (auto i = first; i != members_.end(); ++i) record_members_.push_back({i->begin, i->end});
    members_.erase(first, members_.end());
    const Record record{frame.begin, text_.size(), frame.first_record, first_span,
                        record_members_.size() - first_span};
    const size_t size = text_.size() - frame.begin;
    if (8 * frame.moved > 7 * size) {  // mostly moved already
      records_.push_back(record);
      return end_value(frame.moved);
    }
    std::string ordered;
    ordered.reserve(size);
    write_object(ordered, record, records_.size());
    record_members_.resize(first_span);
    forget_records(frame.first_record);
    text_.cut(frame.begin);
    text_ += ordered;
    end_value(ordered.size());
  }
  void begin_array() { open(false); }
  void end_array() {
    const size_t moved = frames_.back().moved;
    frames_.pop_back();
    text_ += ']';
    end_scalar(moved);
  }
  const char* stopped() const {
    if (taken_ + text_.size() > limit_) return too_large_.c_str();
    return nullptr;
  }

  RewrittenJson take() && {
    if (!result_.is_object) result_.text = take_text();
    return std::move(result_);
  }

 private:
  // text_[begin, end)
  struct Span {
    size_t begin;
    size_t end;
  };
  // A member of an object being read, from its key to the end of its value.
  struct Member {
    uint64_t prefix;  // of its key
    size_t begin;     // of its key, the opening quote
    size_t key_end;   // the closing quote
    bool escaped;     // its key is written with an escape
    size_t end = 0;
  };
  struct Frame {
    bool object;
    size_t begin;         // of its bracket
    size_t first_record;  // records_ from here on lie within it
    size_t first_member;  // members_ from here on are its own
    size_t count = 0;     // elements or members so far
    size_t moved = 0;     // bytes within it that a rewrite has moved
    bool in_order = true;
  };
  // An object left where it was read, its members to be written in the order given.
  struct Record {
    size_t begin;
    size_t end;
    size_t first_inside;  // the records within it come just before it
    size_t first_member;  // its members in record_members_
    size_t members;
  };

  // Compares the keys of two members by their bytes.
  int compare(const Member& a, const Member& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    if (!a.escaped && !b.escaped) {
      return std::string_view(text_.data() + a.begin + 1, a.key_end - a.begin - 1)
          .compare(std::string_view(text_.data() + b.begin + 1, b.key_end - b.begin - 1));
    }
    const char* x = text_.data() + a.begin + 1;
    const char* y = text_.data() + b.begin + 1;
    for (;;) {
      const int c = next_key_byte(x), d = next_key_byte(y);
      if (c != d) return c < d ? -1 : 1;
      if (c < 0) return 0;
    }
  }

  // The members from `first` on, as the watcher is shown them.
  const std::vector<JsonMember>& watched_members(std::vector<Member>::const_iterator first) {
    watched_.clear();
    for (auto i = first; i != members_.cend(); ++i) {
      const char* p = text_.data() + i->begin + 1;
      std::string key;
      for (int c; (c = next_key_byte(p)) >= 0;) key += static_cast<char>(c);
      std::string value;
      write_span(value, static_cast<size_t>(p + 2 - text_.data()), i->end, 0);  // after '":'
      watched_.push_back({std::move(key), std::move(value)});
    }
    return watched_;
  }

  void write_string(std::string_view value, bool plain) {
    if (!plain) {
      scratch_.clear();
      append_json_string(scratch_, value);
      text_ += scratch_;
      return;
    }
    text_ += '"';
    text_ += value;
    text_ += '"';
  }

  template <class Number>
  void number(Number value) {
    char buffer[24];
    scalar(std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr));
  }

  void scalar(std::string_view text) {
    begin_value();
    text_ += text;
    end_scalar();
  }

  void open(bool object) {
    begin_value();
    const bool top_level_object = object && frames_.empty();
    frames_.push_back(
        {.object = object, .begin = text_.size(), .first_record = records_.size(), .first_member = members_.size()});
    if (!top_level_object) text_ += object ? '{' : '[';
  }

  // The comma before an array's element.
  void begin_value() {
    if (!frames_.empty() && !frames_.back().object && frames_.back().count > 0) text_ += ',';
  }

  // A complete value other than an object, `moved` bytes of it moved by rewrites.
  void end_scalar(size_t moved = 0) {
    if (watching()) watch_(key_, frames_[1].count, nullptr);
    end_value(moved);
  }

  // Counts a complete value in its parent, or, when it is a top-level member's, takes it.
  void end_value(size_t moved) {
    if (frames_.empty()) return;  // the whole document, taken at the end
    Frame& parent = frames_.back();
    ++parent.count;
    if (frames_.size() == 1 && parent.object) {
      std::string text = take_text();
      taken_ += key_.size() + text.size();
      result_.members.push_back({std::move(key_), std::move(text)});
      return;
    }
    if (parent.object) members_.back().end = text_.size();
    parent.moved += moved;
  }

  // Whether the value that just ended is an element of a top-level member's array.
  bool watching() const { return watch_ && frames_.size() == 2 && frames_[0].object && !frames_[1].object; }

  // The text written so far, every object in order; the buffer starts again empty.
  std::string take_text() {
    std::string text;
    if (records_.empty()) {
      return text_.take();
    }
    text.reserve(text_.size());
    write_span(text, 0, text_.size(), 0);
    forget_records(0);
    text_.cut(0);
    return text;
  }

  // Appends text_[begin, end), a run of whole values or members, with each recorded object
  // in it written in order. The records in it are among records_[lo, hi), those within
  // the record it lies in, when it does.
  void write_span(std::string& out, size_t begin, size_t end, size_t lo, size_t hi = SIZE_MAX) const {
    // Records close in text order, so those within end within; the outermost of them are
    // found from the last one back.
    const auto ending_by = [](size_t at) { return [at](const Record& r) { return r.end <= at; }; };
    const auto searched_end = records_.begin() + static_cast<ptrdiff_t>(std::min(hi, records_.size()));
    const auto first =
        std::partition_point(records_.begin() + static_cast<ptrdiff_t>(lo), searched_end, ending_by(begin));
    const auto last = std::partition_point(first, searched_end, ending_by(end));
    // Their indices go on a stack the writes within them use again above them.
    const size_t outermost = outermost_.size();
    for (auto i = static_cast<size_t>(last - records_.begin()); i > static_cast<size_t>(first - records_.begin());
         i = records_[i - 1].first_inside) {
      outermost_.push_back(i - 1);
    }
    for (size_t i = outermost_.size(); i > outermost; --i) {
      const Record& record = records_[outermost_[i - 1]];
      out.append(text_.data() + begin, record.begin - begin);
      write_object(out, record, outermost_[i - 1]);
      begin = record.end;
    }
    outermost_.resize(outermost);
    out.append(text_.data() + begin, end - begin);
  }

  // Writes `record`, the records within it being records_[record.first_inside, index).
  void write_object(std::string& out, const Record& record, size_t index) const {
    out += '{';
    for (size_t i = 0; i < record.members; ++i) {
      if (i > 0) out += ',';
      const Span& member = record_members_[record.first_member + i];
      write_span(out, member.begin, member.end, record.first_inside, index);
    }
    out += '}';
  }

  // Drops the records from `first` on, written or taken.
  void forget_records(size_t first) {
    if (first < records_.size()) record_members_.resize(records_[first].first_member);
    records_.resize(first);
  }

  const JsonElementWatcher& watch_;
  const uint64_t limit_;
  const std::string too_large_;
  Text text_;
  std::string scratch_;  // a number or escaped string on its way into text_
  std::vector<Frame> frames_;
  std::vector<Member> members_;  // of the objects open, outermost first
  std::vector<Record> records_;  // in the order they closed
  std::vector<Span> record_members_;
  mutable std::vector<size_t> outermost_;
  std::string key_;  // the top-level member being read
  std::vector<JsonMember> watched_;
  uint64_t taken_ = 0;  // bytes of the top-level members taken
  RewrittenJson result_;
};

}  // namespace

Result<RewrittenJson> rewrite_json_strict(std::string_view text, const JsonElementWatcher& watch, int max_depth,
                                          size_t max_members, uint64_t limit) {
  Rewriter rewriter(watch, limit);
  TRY(json::read_strict(text, rewriter, max_depth, max_members));
  return std::move(rewriter).take();
}

}  // namespace base
