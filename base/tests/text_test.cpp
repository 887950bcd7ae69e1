/*
 * Tests the text helpers: repairing invalid UTF-8 and checking validity, trimming Unicode
 * White_Space, strict unsigned decimal parsing, and the text given for an OS error number. The
 * repair and validity checks are tied together, so they must keep agreeing on what counts as
 * valid.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

namespace base {
namespace {

// "\xF4\x90\x80\x80" gives four replacements because a lead byte F4 allows only 80..8F next. That
// leaves F4 alone as one subpart, and each continuation byte after it is its own subpart.
// "\xF0\x9F\x98" is a valid prefix cut short, so it is one subpart and one replacement.
TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    // Both fields are std::string so the embedded-NUL row keeps all three bytes; built from a
    // plain literal it would stop at the NUL.
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated 3-byte sequence is one maximal subpart: one replacement.
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},
      // Surrogates and overlong forms: every byte is its own subpart.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    // Input counts as valid exactly when repair leaves it unchanged, so any row whose output
    // differs from its input must also be rejected by is_valid_utf8.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

// Trimming repeats at each end until the first or last whole character is not White_Space. A
// multi-byte space is removed whole, and inner spaces are kept.
TEST(TrimWs, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_ws(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim_ws("\xC2\xA0\xE3\x80\x80title\xE2\x80\xA8"), "title");
  EXPECT_EQ(trim_ws("\xE2\x80\x8B"
                    "x"),
            "\xE2\x80\x8B"
            "x");  // ZERO WIDTH SPACE is not White_Space
  // Input made only of white space trims to an empty view, not to one space.
  EXPECT_EQ(trim_ws("   "), "");
}

// Only an optional single '+' followed by ASCII digits is accepted, with leading zeros allowed. A
// value past UINT64_MAX fails rather than wrapping, and any other byte anywhere, a trailing NUL
// included, fails.
TEST(ParseUnsignedDecimal, DigitsWithAnOptionalPlusAndNothingElse) {
  const struct {
    std::string_view text;
    // std::nullopt marks a text that must be rejected.
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"123", 123},
      {"+123", 123},
      {"0123", 123},
      {"0", 0},
      {"+0", 0},
      {"00000000000000000000000000000042", 42},
      {"18446744073709551615", UINT64_MAX},
      {"018446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12 3", std::nullopt},
      {"1,000", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // FULLWIDTH DIGIT ONE
      {std::string_view("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_unsigned_decimal(c.text), c.value) << c.text;
  }
}

// The expected text is the C library's message for ENOENT, followed by the number in parentheses.
TEST(OsErrorText, NamesTheErrorAndItsNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace base
