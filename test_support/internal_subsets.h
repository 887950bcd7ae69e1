// DTD internal subsets that hide an enumeration of many names where a reading of the
// subset ahead of libxml2 would not see it, while libxml2, recovering from an error,
// parses it: a few hundred kilobytes that its duplicate check takes minutes over and its
// recursive free overflows the stack with. The engine reads no internal subset at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

struct InternalSubset {
  const char* shape;
  const char* encoding;  // the document's declared encoding, or null for UTF-8
  std::string subset;    // between '[' and ']'
};

// "<!ATTLIST y b (v0|v1|...) #IMPLIED>" with `names` values, each `name_length` bytes
// or more, sharing their first bytes.
inline std::string EnumerationDeclaration(int names, std::size_t name_length = 0) {
  std::string declaration = "<!ATTLIST y b (";
  for (int i = 0; i < names; ++i) {
    const std::string number = std::to_string(i);
    if (i > 0) declaration += '|';
    declaration += 'v' + std::string(name_length > number.size() ? name_length - number.size() : 0, 'p') + number;
  }
  return declaration + ") #IMPLIED>";
}

// The shapes, each hiding an enumeration of `names` values.
inline std::vector<InternalSubset> HostileSubsets(int names) {
  const std::string enumeration = EnumerationDeclaration(names);
  std::string escapes;
  for (int i = 0; i < 30000; ++i) escapes += "\x1b(B";
  return {
      {"a '<' in an attribute default", nullptr, "<!ATTLIST x a CDATA \"" + enumeration + "\">"},
      {"a processing instruction without a target", nullptr, "<? " + enumeration + " ?>"},
      {"a '<' in a notation's public identifier", nullptr, "<!NOTATION n PUBLIC \"" + enumeration + "\">"},
      {"a ']' in an entity value read after an error", nullptr,
       "<!ATTLIST x a CDATA \"<!ENTITY e \"]>\">" + enumeration},
      // Each escape sequence converts to nothing, so reads of the input yield no bytes.
      {"ISO-2022-JP escapes before the declaration", "ISO-2022-JP", escapes + enumeration},
      {"an enumeration of long names sharing a prefix", nullptr, EnumerationDeclaration(names / 10, 400)},
  };
}

// `xml`, which starts with an XML declaration, with the document type declaration
// "<!DOCTYPE root [subset]>" after it, in the subset's encoding.
inline std::string WithSubset(const std::string& xml, const std::string& root, const InternalSubset& subset) {
  const std::size_t end = xml.find("?>") + 2;
  const std::string declaration = subset.encoding
                                      ? "<?xml version=\"1.0\" encoding=\"" + std::string(subset.encoding) + "\"?>"
                                      : xml.substr(0, end);
  return declaration + "<!DOCTYPE " + root + " [" + subset.subset + "]>" + xml.substr(end);
}

}  // namespace test_support
