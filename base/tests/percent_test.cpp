#include "base/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(PercentDecodePromoting, DecodesEscapesAndPromotesInvalidBytes) {
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%zz", "%zz"},
      {"%", "%"},
      {"50%", "50%"},
      {"%2", "%2"},
      {"%E4%B8%AD", "\xE4\xB8\xAD"},  // 中
      {"%e4%b8%ad", "\xE4\xB8\xAD"},  // lowercase hex digits
      {"%FF", "\xC3\xBF"},            // ÿ
      {"%C3", "\xC3\x83"},            // lone lead byte: Ã
      {"%C3x", "\xC3\x83x"},
      {"%E4%B8", "\xC3\xA4\xC2\xB8"},             // truncated sequence: each byte promoted
      {"%C0%AF", "\xC3\x80\xC2\xAF"},             // overlong '/' must not become '/'
      {"%ED%A0%80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // surrogate
      {"%2FOEBPS/a.html", "/OEBPS/a.html"},
      {"%2541", "%41"},                      // decoded once only
      {"\xE4\xB8\xAD%20", "\xE4\xB8\xAD "},  // literal UTF-8 passes through
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::percent_decode_promoting(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(PercentDecodeLossy, DecodesTwoHexDigitEscapesAndReplacesInvalidUtf8) {
  const Case cases[] = {
      {"ch%201.xhtml", "ch 1.xhtml"},
      {"%E2%82%ac", "\xE2\x82\xAC"},
      {"%zz%", "%zz%"},
      {"a%2", "a%2"},
      {"a+b", "a+b"},
      {"%FF", "\xEF\xBF\xBD"},
      // Raw invalid bytes are replaced like decoded ones.
      {"a\xFF%41",
       "a\xEF\xBF\xBD"
       "A"},
      {"%E2%82", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::percent_decode_lossy(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
