// JSON for the reading core and the application. Objects keep their members in ascending
// byte order of keys (std::map), so every object we write is ordered the same way.
#pragma once

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_account.h"
#include "base/result.h"

namespace base {

using Json = nlohmann::json;

// Compact JSON text: doubles always carry a fraction ("0.0"), non-finite numbers are
// written as null, and invalid UTF-8 in strings is replaced instead of throwing.
std::string to_json_text(const Json& value);
// The same for a record that keeps its members in the order they were written.
std::string to_json_text(const nlohmann::ordered_json& value);

// Appends `number` to `out` exactly as to_json_text writes it, without building a value.
void append_json_number(std::string& out, double number);
// Appends `text` to `out` as a JSON string, exactly as to_json_text writes it.
void append_json_string(std::string& out, std::string_view text);

// Writes JSON text as it goes, without building a value: the very bytes to_json_text
// gives for the value described (compact; strings escaped alike, invalid UTF-8 replaced;
// doubles with a fraction, non-finite ones as null). The caller gives each object's
// members in ascending byte order of their keys, the order to_json_text writes.
class JsonWriter {
 public:
  JsonWriter() = default;
  // A writer whose text never takes more than `limit` bytes: the first write that would
  // take it past is dropped, and so is every write after it, so that its buffer never
  // grows past the limit however much the caller goes on writing. overflow() tells.
  explicit JsonWriter(size_t limit) : limit_(limit) {}
  // The same, its buffer also taken from `account` as it grows (the new buffer before the
  // old one goes), a write dropped when the account has too little left. The buffer is
  // given back when the writer goes, unless its text is taken out: that text stays
  // charged to the account. `account` must outlive the writer.
  JsonWriter(size_t limit, OpenAccount& account) : held_(account), limit_(limit) {}

  // A point to come back to: what was written after it can be taken back with rewind().
  struct Mark {
    size_t size;
    bool comma;
  };

  // A member's key, known when the program is built and checked then to need no escape.
  class Key {
   public:
    // Not explicit, so that a literal is a key.
    consteval Key(const char* name) : name_(name) {
      for (const char* c = name; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) throw "a key must be plain ASCII";
      }
    }
    std::string_view name() const { return name_; }

   private:
    std::string_view name_;
  };

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next member's key; its value follows.
  void key(Key name) {
    separate();
    put('"');
    put(name.name());
    put(std::string_view("\":"));
    comma_ = false;
  }
  void string(std::string_view text);
  void number(uint64_t number);
  void number(double number);
  void null() { raw("null"); }
  // Any value, as to_json_text writes it.
  void value(const Json& value) { raw(to_json_text(value)); }
  // A value already written as JSON text by this writer or by to_json_text.
  void raw(std::string_view json_text) {
    separate();
    comma_ = true;
    put(json_text);
  }
  // The value another writer wrote; when that writer's limit dropped a write, this writer
  // drops this one, as if it had written the value whole.
  void raw(const JsonWriter& value);
  // A piece of a value, JSON text written as it is with no separator: for a caller that
  // copies a value written elsewhere in pieces, changing some of them (after raw() with
  // its first piece).
  void raw_piece(std::string_view json_text) { put(json_text); }
  // A member holding a string.
  void member(Key name, std::string_view text) {
    key(name);
    string(text);
  }

  Mark mark() const { return {size_, comma_}; }
  // Does nothing once the limit dropped a write: the text stays as it was then.
  void rewind(Mark mark) {
    if (overflow_) return;
    size_ = mark.size;
    comma_ = mark.comma;
  }

  std::string_view text() const { return {buffer_.data(), size_}; }
  std::string take() &&;

  // How long the text would have been with the first write the limit dropped; nothing
  // when it dropped none. The text is then incomplete.
  std::optional<size_t> overflow() const { return overflow_; }
  // The most the text may take: the limit given, or, once the account refused a write,
  // what the account had left for it.
  size_t limit() const { return limit_; }

 private:
  // Writes go straight into the buffer, which is kept larger than the text.
  void put(char c) {
    if (size_ == buffer_.size() && !grow(1)) return;
    buffer_[size_++] = c;
  }
  void put(std::string_view bytes) {
    if (buffer_.size() - size_ < bytes.size() && !grow(bytes.size())) return;
    bytes.copy(buffer_.data() + size_, bytes.size());
    size_ += bytes.size();
  }
  // Makes room for `more` bytes after the text; false, the write dropped, when the limit
  // leaves none or dropped a write before.
  bool grow(size_t more);
  // Drops a write that would have taken the text to `wanted` bytes, and every write after
  // it: the buffer keeps no room beyond the text.
  void drop(size_t wanted);
  void separate() {
    if (comma_) put(',');
  }
  void open(char bracket) {
    separate();
    put(bracket);
    comma_ = false;
  }
  void close(char bracket) {
    put(bracket);
    comma_ = true;
  }

  std::string buffer_;  // the text is its first size_ bytes
  Held held_;           // the buffer's share of an account, when it has one
  size_t size_ = 0;
  bool comma_ = false;  // a value was written at this level, so the next one needs a comma
  size_t limit_ = std::numeric_limits<size_t>::max();
  std::optional<size_t> overflow_;
};

// How deep arrays and objects may nest in a document read strictly.
inline constexpr int kStrictJsonDepth = 128;

// The most members one object may hold in a document of a book. Putting an object's
// members in order (a tree's map, or the rewrite's sort) costs the log of their count for
// each, and far more once the keys no longer fit in the processor's cache: one object of a
// million members takes seconds. The objects of real manifests hold a few dozen members
// (their long lists are arrays).
inline constexpr size_t kMaxJsonMembers = 10'000;

// Strict parse: one JSON value and nothing after it but white space, no byte order mark,
// nesting at most kStrictJsonDepth deep ("recursion limit exceeded"). What it accepts and
// the tree it builds are nlohmann's; the error says where the text went wrong, by line and
// column, and how. A reader of a book's documents refuses an object of more than
// kMaxJsonMembers members, as rewrite_json_strict does.
Result<Json> parse_json_strict(std::string_view text, size_t max_members = std::numeric_limits<size_t>::max());

// The most bytes the tree parse_json_strict builds from `text` can take, counted from its
// brackets and commas without parsing it.
uint64_t json_tree_bytes_at_most(std::string_view text);

// A member of an object, its value as JSON text.
struct JsonMember {
  std::string key;
  std::string value;
};

// What rewrite_json_strict gives: the top-level object's members, or, for any other value,
// its text.
struct RewrittenJson {
  bool is_object = false;
  std::vector<JsonMember> members;  // in ascending byte order of keys, each key once
  std::string text;                 // when !is_object
};

// Called with each element of an array that is a member of the top-level object: that
// member's key, the element's index, and its members when it is an object (else null).
using JsonElementWatcher =
    std::function<void(std::string_view key, size_t index, const std::vector<JsonMember>* members)>;

// The text to_json_text(parse_json_strict(text, max_members)) gives, with the same errors,
// without the tree of values: written as it is read, each object put in order as it
// closes. Time and memory grow with the size of the document, however deep it nests; a
// document of a million small objects costs about its own size again. A document whose
// text, written, passes `limit` bytes is refused as soon as it does. The bounds are those
// of a book's documents; a reader of the reading core's own manifests, which nest deeper
// and hold what the core added to the book's, allows more of both.
Result<RewrittenJson> rewrite_json_strict(std::string_view text, const JsonElementWatcher& watch = nullptr,
                                          int max_depth = kStrictJsonDepth, size_t max_members = kMaxJsonMembers,
                                          uint64_t limit = std::numeric_limits<uint64_t>::max());

// Calls `f` with the text of each element of `array`, the text of an array as
// rewrite_json_strict or to_json_text writes it (no white space), in order.
void for_each_json_element(std::string_view array, const std::function<void(std::string_view)>& f);

// `members` (as rewrite_json_strict gives them) as the text of one object.
std::string json_object_text(const std::vector<JsonMember>& members);

}  // namespace base
