// The prefix and properties scanners give the matches of the regular expressions they
// replace, checked against std::regex on short strings, and stay linear on long ones.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/package/attribute_scanners.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the scanner's declarations into string pairs so they compare directly with the regex
// results.
Pairs Scanned(const std::string& value) {
  Pairs out;
  for (const auto& d : vro::ScanPrefixDeclarations(value)) out.emplace_back(d.prefix, d.iri);
  return out;
}

// The white-space set is the six ASCII bytes space, tab, newline, vertical tab, form feed and
// carriage return.
bool AllSpace(const std::string& s) { return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos; }

// The regular expression the scanner replaces; a declaration whose IRI is only white
// space (possible only at the end of the value) is one the scanner drops.
Pairs ByRegex(const std::string& value) {
  // The lazy IRI group stops at the first white space or at the end, so "a: x b:y" gives ("a","x")
  // and ("b","y"); a hyphen breaks a prefix, so "a-b:x" gives only ("b","x").
  static const std::regex pattern(R"((\w+):\s*(.+?)(?:\s+|$))", std::regex::ECMAScript | std::regex::optimize);
  Pairs out;
  for (auto it = std::sregex_iterator(value.begin(), value.end(), pattern); it != std::sregex_iterator(); ++it) {
    // Trailing white space after the last colon can only be matched by the lazy group itself,
    // which the scanner drops.
    if (!AllSpace((*it)[2].str())) out.emplace_back((*it)[1].str(), (*it)[2].str());
  }
  return out;
}

std::vector<std::string> Names(const std::string& value) {
  std::vector<std::string> out;
  for (auto name : vro::ScanPropertyNames(value)) out.emplace_back(name);
  return out;
}

std::vector<std::string> NamesByRegex(const std::string& value) {
  // At most one hyphen joins two words: "cover-image-x" gives "cover-image" and "x", "a--b" gives
  // "a" and "b", and "9-9" stays one name.
  static const std::regex pattern(R"(\w+(-\w+)?)", std::regex::ECMAScript | std::regex::icase);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(value.begin(), value.end(), pattern); it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  return out;
}

// The values cover tabs and newlines between declarations, colons inside an IRI, prefixes broken
// by other bytes, non-ASCII bytes and control bytes.
const std::vector<std::string> kPrefixValues = {
    "",
    "a: x b:y",
    "foaf: http://xmlns.com/foaf/spec/ dbp: http://dbpedia.org/ontology/",
    "a:   x\t\tb:\ny",
    "a:x:y",
    "a: b:c",
    "a-b:x",
    "foo bar: x",
    ":x",
    "a:",
    "a:   ",
    "a: \n",
    "a: \nb:c",
    "  rendition: http://www.idpf.org/vocab/rendition/#  ",
    "é:x a_1:z",
    "ab\xc3\xa9:x",
    "a:\xc3\xa9 b:\x01",
    "x: y:z w:",
    "a:\rb c:\vd",
};

TEST(PrefixScanner, MatchesTheDescribedPattern) {
  for (const auto& value : kPrefixValues) {
    // On a mismatch, the quoted value is printed to name the failing case.
    EXPECT_EQ(Scanned(value), ByRegex(value)) << '"' << value << '"';
  }
}

TEST(PrefixScanner, DropsADeclarationWithOnlyWhiteSpaceAfterTheColon) {
  // The first declaration survives, while a last one with only spaces after its colon is dropped.
  EXPECT_EQ(Scanned("a: x b:   "), (Pairs{{"a", "x"}}));
  EXPECT_EQ(Scanned("b: \n"), Pairs{});
}

TEST(PropertyScanner, MatchesTheDescribedPattern) {
  const std::vector<std::string> values = {"",
                                           "nav cover-image",
                                           "nav,svg",
                                           "mathml-svg",
                                           "cover-image-x",
                                           "a--b",
                                           "-nav-",
                                           "x- y",
                                           "remote-resources scripted\tswitch",
                                           "\xc3\xa9nav",
                                           "a_b-c_d-e",
                                           "9-9"};
  for (const auto& value : values) {
    EXPECT_EQ(Names(value), NamesByRegex(value)) << '"' << value << '"';
  }
}

// The library's regular-expression matcher recurses per character; these sizes would
// overflow its stack.
TEST(AttributeScanners, TakeAMegabyteAttribute) {
  // The single IRI is 1,048,576 bytes, one unbroken run that a recursive matcher would walk a
  // frame per byte.
  const std::string iri(1 << 20, 'x');
  const std::string value = "p: " + iri + " q: y";
  const auto declarations = vro::ScanPrefixDeclarations(value);
  ASSERT_EQ(declarations.size(), 2u);
  EXPECT_EQ(declarations[0].iri.size(), iri.size());
  EXPECT_EQ(declarations[1].prefix, "q");

  std::string words;
  // 262,144 four-byte words make one mebibyte of input, and each word must come back as a name.
  for (int i = 0; i < (1 << 18); ++i) words += "nav ";
  EXPECT_EQ(vro::ScanPropertyNames(words).size(), size_t{1} << 18);
  // One unbroken run of letters is a single name, however long.
  EXPECT_EQ(vro::ScanPropertyNames(std::string(1 << 20, 'a')).size(), 1u);
}

}  // namespace
