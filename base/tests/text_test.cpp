#include "base/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace base {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated 3-byte sequence is one maximal subpart: one replacement.
      {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},
      // Surrogates and overlong forms: every byte is its own subpart.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(TrimWs, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_ws(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim_ws("\xC2\xA0\xE3\x80\x80title\xE2\x80\xA8"), "title");
  EXPECT_EQ(trim_ws("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // ZERO WIDTH SPACE is not White_Space
  EXPECT_EQ(trim_ws("   "), "");
}

TEST(OsErrorText, NamesTheErrorAndItsNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace base
