// The bounds every parse of a package document runs under, on documents of a few
// kilobytes to a few megabytes that libxml2 alone would take minutes or hours over.
#include "engine/xml/parse_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/xml/tests/memory_archive.h"

namespace vro::xml {
namespace {

using vro::testing::ParseXml;

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// " a0='' a1='' ...", `count` attributes.
std::string Attributes(int count) {
  std::string attributes;
  for (int i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "=''";
  return attributes;
}

// " xmlns:p0='u' xmlns:p1='u' ...", `count` namespace declarations.
std::string Namespaces(int count) {
  std::string declarations;
  for (int i = 0; i < count; ++i) declarations += " xmlns:p" + std::to_string(i) + "='u'";
  return declarations;
}

// "parsed: <the root's text>", or "refused: <why>".
std::string Outcome(const std::string& xml) {
  try {
    const auto document = ParseXml(xml);
    const auto root = document ? document->Root() : nullptr;
    return "parsed: " + (root ? root->StringValue() : std::string());
  } catch (const std::runtime_error& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(ParseGuard, RefusesWhatWouldCostFarMoreThanItsSize) {
  const std::string big(100000, 'x');
  const std::string kExpansion =
      "refused: entity references and DTD defaults in 'doc.xml' add more than 4194304 bytes";
  const std::string kAttributes = "refused: an element of 'doc.xml' carries more than 200 attributes";
  const std::string kNamespaces = "refused: 'doc.xml' has more than 64 namespaces in scope";
  struct Case {
    const char* shape;
    std::string xml;
    std::string outcome;
  };
  const Case cases[] = {
      {"an entity within the bound", "<!DOCTYPE a [<!ENTITY e '" + big + "'>]><a>" + Repeat("&e;", 40) + "</a>",
       "parsed: " + Repeat(big, 40)},
      {"an entity past the bound", "<!DOCTYPE a [<!ENTITY e '" + big + "'>]><a>" + Repeat("&e;", 42) + "</a>",
       kExpansion},
      // libxml2 bounds neither what one attribute value expands to nor how many do.
      {"an entity in attribute values",
       "<!DOCTYPE a [<!ENTITY e '" + big + "'>]><a>" + Repeat("<b v='" + Repeat("&e;", 90) + "'/>", 100000) + "</a>",
       kExpansion},
      {"a text entity referenced a million times",
       "<!DOCTYPE a [<!ENTITY e 'x'>]><a>" + Repeat("&e;", 1000000) + "</a>", kExpansion},
      {"a default attribute on a million elements",
       "<!DOCTYPE a [<!ATTLIST b v CDATA 'default'>]><a>" + Repeat("<b/>", 1000000) + "</a>", kExpansion},
      {"200 attributes", "<a" + Attributes(200) + ">x</a>", "parsed: x"},
      {"201 attributes", "<a" + Attributes(201) + ">x</a>", kAttributes},
      // Each attribute is checked against all the others: hours, without the bound.
      {"a million attributes", "<a" + Attributes(1000000) + ">x</a>", kAttributes},
      {"an element of an entity with 201 attributes, one value holding '>'",
       "<!DOCTYPE a [<!ENTITY e \"<b v='>'" + Attributes(200) + "/>\">]><a>&e;</a>",
       "refused: an element of an entity of 'doc.xml' carries more than 200 attributes"},
      {"64 namespaces", "<a" + Namespaces(64) + ">x</a>", "parsed: x"},
      {"65 namespaces", "<a" + Namespaces(65) + ">x</a>", kNamespaces},
      {"65 namespaces in nested elements",
       [] {
         std::string xml;
         for (int i = 0; i < 65; ++i) xml += "<a xmlns:p" + std::to_string(i) + "='u'>";
         for (int i = 0; i < 65; ++i) xml += "</a>";
         return xml;
       }(),
       kNamespaces},
      {"a million namespaces", "<a" + Namespaces(1000000) + ">x</a>", kNamespaces},
      // Each error is formatted and printed, and a few bytes make one.
      {"a thousand errors", "<a>" + Repeat("&u;", 1000) + "x</a>", "parsed: x"},
      {"a million errors", "<a>" + Repeat("&u;", 1000000) + "x</a>",
       "refused: 'doc.xml' draws more than 10000 parser errors and warnings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string outcome = Outcome(c.xml);
    EXPECT_EQ(outcome.substr(0, 200), c.outcome.substr(0, 200));
    EXPECT_EQ(outcome.size(), c.outcome.size());
  }
}

}  // namespace
}  // namespace vro::xml
