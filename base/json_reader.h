// The strict JSON reader under parse_json_strict and rewrite_json_strict: one pass over the
// text, calling a handler for each value as it is read, with no tree and nothing held but
// the brackets open and the bytes of a string that had escapes. It accepts what nlohmann's
// parser accepts (but for anything after a NUL byte, where that parser stops reading), and
// reads numbers to the values it gives (an integer as int64 or uint64 when it fits, any
// other number as the nearest double) and strings to the same bytes.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/text.h"

namespace base::json {

inline constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;

// The high bit of each byte of `word` that a JSON string must escape: a control
// character, '"' or '\\'. Bytes above 0x7F never count, and a byte counts wrongly only
// above one that counts rightly, so "any bit set" is exact and the lowest bit set marks
// the first such byte.
inline uint64_t escapes_in(uint64_t word) {
  const auto zero_bytes = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
  return below_space | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

// The refusal of `text` at `at`: where, by line and column, then `what`.
Error json_error(std::string_view text, const char* at, std::string_view what);

// Decodes the escape at `p` (its backslash) into `out` and moves past it; false, leaving
// `p` where it is wrong, when it is not one JSON allows (a surrogate must be one of a pair).
bool decode_json_escape(const char*& p, const char* end, std::string& out);

// Whether a number that std::from_chars found out of range is too small for a double
// rather than too large: its first nonzero digit lies after the decimal point once the
// exponent is applied.
bool json_number_underflows(std::string_view number);

// A handler has null(), boolean(bool), integer(int64_t), unsigned_integer(uint64_t),
// floating(double), string(value, plain), key(value, plain), begin_object(),
// end_object(), begin_array(), end_array(), and stopped(): nothing, or why the read
// stops there.
// A string's value is its bytes, valid UTF-8, and lives until the next string is read;
// `plain` says the text had no escape, so the value needs none either.
template <class Handler>
class Reader {
 public:
  Reader(std::string_view text, Handler& handler, int max_depth, size_t max_members)
      : text_(text),
        p_(text.data()),
        end_(text.data() + text.size()),
        handler_(handler),
        max_depth_(max_depth),
        max_members_(max_members) {}

  Status read() {
    // Strings are checked one by one only when the text as a whole is not UTF-8, to find
    // the first that is not.
    valid_utf8_ = is_valid_utf8(text_);
    if (!run()) return placed_ ? json_error(text_, p_, what_) : err(what_);
    return {};
  }

 private:
  bool run() {
    for (;;) {
      skip_space();
      bool opened = false;
      if (!value(opened)) return false;
      if (opened) continue;  // its first value follows
      // A value is complete: close what it completes, up to a comma or the end.
      for (;;) {
        if (const char* reason = handler_.stopped()) return fail(reason, false);
        skip_space();
        if (open_.empty()) return p_ == end_ || fail("expected the end of the text");
        const bool object = open_.back() == '{';
        if (p_ != end_ && *p_ == ',') {
          ++p_;
          if (object && !key()) return false;
          break;
        }
        if (p_ == end_ || *p_ != (object ? '}' : ']'))
          return fail(object ? "expected ',' or '}'" : "expected ',' or ']'");
        ++p_;
        open_.pop_back();
        if (object) {
          members_.pop_back();
          handler_.end_object();
        } else {
          handler_.end_array();
        }
      }
    }
  }

  // Stops the read; the error says where when `placed`.
  bool fail(std::string what, bool placed = true) {
    what_ = std::move(what);
    placed_ = placed;
    return false;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Reads a value; `opened` when it is an array or object that holds something, read up
  // to where its first value starts.
  bool value(bool& opened) {
    if (p_ == end_) return fail("expected a value");
    switch (*p_) {
      case '{':
      case '[':
        return open(*p_, opened);
      case '"':
        if (!string()) return false;
        handler_.string(value_, plain_);
        return true;
      case 't':
        if (!literal("true")) return false;
        handler_.boolean(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        handler_.boolean(false);
        return true;
      case 'n':
        if (!literal("null")) return false;
        handler_.null();
        return true;
      default:
        return number();
    }
  }

  bool open(char bracket, bool& opened) {
    if (static_cast<int>(open_.size()) >= max_depth_) return fail("recursion limit exceeded", false);
    const bool object = bracket == '{';
    ++p_;
    if (object) handler_.begin_object();
    else handler_.begin_array();
    skip_space();
    if (p_ != end_ && *p_ == (object ? '}' : ']')) {
      ++p_;
      if (object) handler_.end_object();
      else handler_.end_array();
      return true;
    }
    open_.push_back(bracket);
    if (object) members_.push_back(0);
    opened = true;
    return !object || key();
  }

  // A member's key and its colon.
  bool key() {
    if (++members_.back() > max_members_) {
      return fail("an object holds more than " + std::to_string(max_members_) + " members");
    }
    skip_space();
    if (p_ == end_ || *p_ != '"') return fail("expected a key");
    if (!string()) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return fail("expected ':'");
    ++p_;
    handler_.key(value_, plain_);
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail("expected a value");
    }
    p_ += word.size();
    return true;
  }

  // The string at p_ into value_: a view of the text when it has no escape, else its
  // bytes decoded into decoded_.
  bool string() {
    static_assert(std::endian::native == std::endian::little, "the first byte read is the lowest of a word");
    const char* start = ++p_;
    const char* run = start;  // the first byte not yet decoded, once there is an escape
    plain_ = true;
    for (;;) {
      // Eight bytes at a time up to the first that is not plain.
      while (end_ - p_ >= 8) {
        uint64_t word;
        std::memcpy(&word, p_, sizeof word);
        if (const uint64_t special = escapes_in(word)) {
          p_ += __builtin_ctzll(special) / 8;
          break;
        }
        p_ += 8;
      }
      while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\') ++p_;
      if (p_ == end_) return fail("unterminated string");
      if (*p_ == '"') break;
      if (*p_ != '\\') return fail("control character in a string (it must be escaped)");
      if (plain_) decoded_.clear();
      plain_ = false;
      decoded_.append(run, p_);
      if (!decode_json_escape(p_, end_, decoded_)) return fail("invalid escape in a string");
      run = p_;
    }
    if (plain_) {
      value_ = std::string_view(start, p_ - start);
    } else {
      decoded_.append(run, p_);
      value_ = decoded_;
    }
    if (!valid_utf8_ && !is_valid_utf8(value_)) {
      p_ = start - 1;
      return fail("invalid UTF-8 in a string");
    }
    ++p_;
    return true;
  }

  // The number at p_, read to the value nlohmann's parser gives it.
  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("expected a value");
    uint64_t magnitude = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;
    } else {
      for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
        fits = fits && !__builtin_mul_overflow(magnitude, 10, &magnitude) &&
               !__builtin_add_overflow(magnitude, static_cast<uint64_t>(*p_ - '0'), &magnitude);
      }
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      if (end_ - p_ > 1 && (p_[1] == '+' || p_[1] == '-')) ++p_;
      if (!digits()) return false;
    }
    if (integer && fits && !negative) {
      handler_.unsigned_integer(magnitude);
      return true;
    }
    if (integer && fits && magnitude <= uint64_t{1} << 63) {
      handler_.integer(static_cast<int64_t>(0 - magnitude));
      return true;
    }
    // A fraction, an exponent or an integer too large: the nearest double, as strtod
    // gives it. One too large for a double is refused, one too small is zero.
    double number = 0;
    if (std::from_chars(start, p_, number).ec != std::errc()) {
      if (!json_number_underflows(std::string_view(start, p_ - start))) {
        p_ = start;
        return fail("number too large");
      }
      number = negative ? -0.0 : 0.0;
    }
    handler_.floating(number);
    return true;
  }

  // One or more digits after the byte at p_ (a point, or an exponent's letter or sign).
  bool digits() {
    ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail("expected a digit");
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return true;
  }

  std::string_view text_;
  const char* p_;
  const char* end_;
  Handler& handler_;
  int max_depth_;
  size_t max_members_;
  bool valid_utf8_ = false;
  std::string what_;             // why the read stopped
  bool placed_ = true;           // and whether the error says where
  std::string open_;             // the brackets open, innermost last
  std::vector<size_t> members_;  // the members so far of each object open
  std::string_view value_;       // the last string read
  bool plain_ = true;            // it had no escape
  std::string decoded_;          // its bytes, when it had escapes
};

// Reads `text`, one JSON value with nothing after it but white space, calling `handler`
// as it goes. Arrays and objects nest at most `max_depth` deep ("recursion limit
// exceeded"); any other refusal, an object of more than `max_members` members among them,
// says where, by line and column, and what was wrong.
template <class Handler>
Status read_strict(std::string_view text, Handler& handler, int max_depth, size_t max_members) {
  if (text.starts_with("\xEF\xBB\xBF")) return err("expected value at line 1 column 1 (byte order mark)");
  return Reader<Handler>(text, handler, max_depth, max_members).read();
}

}  // namespace base::json
