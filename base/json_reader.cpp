/*
 * Helpers of the strict JSON reader that keep no state: a refusal placed by line and column, one
 * backslash escape decoded into UTF-8, and a test of whether an out-of-range number is too small
 * or too large for a double. The reader calls each at the byte where it is reading.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <cstdio>

namespace base::json {

Error json_error(std::string_view text, const char* at, std::string_view what) {
  const size_t offset = at - text.data();
  const std::string_view before = text.substr(0, offset);
  // Lines count from one. The column is the offset past the last newline: offset 5 after a newline
  // at 2 gives column 3, and with no newline it is offset + 1.
  const size_t line = 1 + std::count(before.begin(), before.end(), '\n');
  const size_t line_start = before.rfind('\n');
  const size_t column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  std::string out = "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  out += what;
  // Only an "expected" message names what was found: the end of the text, a printable ASCII byte
  // in quotes, or any other byte in hex.
  if (what.starts_with("expected")) {
    if (offset == text.size()) {
      out += ", found the end of the text";
    } else if (const auto c = static_cast<unsigned char>(text[offset]); c > 0x20 && c < 0x7F) {
      out += ", found '" + std::string(1, static_cast<char>(c)) + "'";
    } else {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", c);
      out += ", found byte " + std::string(byte);
    }
  }
  return err(std::move(out));
}

namespace {

// The four hex digits after "\u" at `p`, or -1.
int code_unit(const char* p, const char* end) {
  // All six bytes must lie before `end`, so an escape cut short at the end of the text gives -1
  // and nothing past `end` is read.
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int unit = 0;
  for (int i = 2; i < 6; ++i) {
    const int digit = hex_digit_value(p[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

bool decode_json_escape(const char*& p, const char* end, std::string& out) {
  if (end - p < 2) return false;
  char byte = 0;
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
      byte = p[1];
      break;
    case 'b':
      byte = '\b';
      break;
    case 'f':
      byte = '\f';
      break;
    case 'n':
      byte = '\n';
      break;
    case 'r':
      byte = '\r';
      break;
    case 't':
      byte = '\t';
      break;
    case 'u': {
      const int unit = code_unit(p, end);
      // A lone low surrogate is refused. A high one must be followed at once by an escaped low
      // one, and the pair combine: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
      if (unit < 0xD800 || unit > 0xDBFF) {
        append_utf8(out, static_cast<uint32_t>(unit));
        p += 6;
        return true;
      }
      const int low = code_unit(p + 6, end);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      append_utf8(out,
                  0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00));
      p += 12;
      return true;
    }
    default:
      return false;
  }
  out += byte;
  p += 2;
  return true;
}

bool json_number_underflows(std::string_view number) {
  // The digits before the exponent, the point after `point` of them; the value is
  // 0.d... times ten to (point - first nonzero digit + exponent).
  const size_t mantissa_end = std::min(number.find_first_of("eE"), number.size());
  int64_t digits = 0, point = -1, first = -1;
  for (size_t i = 0; i < mantissa_end; ++i) {
    if (number[i] == '.') point = digits;
    if (number[i] < '0' || number[i] > '9') continue;
    if (first < 0 && number[i] != '0') first = digits;
    ++digits;
  }
  // With no point, every digit lies before it. For "0.001e-400": point 1, first 3, exponent -400,
  // so 1 - 3 - 400 <= 0, and the number underflows.
  if (point < 0) point = digits;
  // The exponent, held far past any that matters (the text is shorter than 2^40 digits).
  int64_t exponent = 0;
  const bool negative = mantissa_end + 1 < number.size() && number[mantissa_end + 1] == '-';
  for (size_t i = mantissa_end + 1; i < number.size(); ++i) {
    if (number[i] >= '0' && number[i] <= '9')
      exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), 1LL << 50);
  }
  return point - first + (negative ? -exponent : exponent) <= 0;
}

}  // namespace base::json
