// DTD internal subsets, and the spellings of a document type declaration that would have
// libxml2 read one. A subset hides an enumeration of many names where a reading of the
// subset ahead of libxml2 would not see it, while libxml2, recovering from an error,
// parses it: a few hundred kilobytes that its duplicate check takes minutes over and its
// recursive free overflows the stack with. libxml2 reads a subset wherever a '[' stands
// once it has read a declaration's name and identifiers, or one character past that, so
// the spellings differ only in the characters around the '['. The engine reads no DTD.
#pragma once

#include <iconv.h>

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

// A document type declaration for a root and a subset: "$root" and "$subset" in `pattern`
// stand for them.
struct DoctypeSpelling {
  const char* shape;
  const char* pattern;
  bool malformed;  // refused as a malformed declaration rather than for its subset
};

// The spellings with which libxml2 2.9 reads the subset, in recovery mode, without a
// diagnostic for some: right after the name or identifiers, or after the one character
// it steps over there, whatever that is.
inline std::vector<DoctypeSpelling> SubsetSpellings() {
  return {
      {"a subset after the name", "<!DOCTYPE $root [$subset]>", false},
      {"a subset after an identifier without its system literal", "<!DOCTYPE $root PUBLIC 'p' [$subset]>", false},
      {"a subset after the closing '>'", "<!DOCTYPE $root>[$subset]>", false},
      {"a subset after a system identifier's '>'", "<!DOCTYPE $root SYSTEM \"x.dtd\">[$subset]>", false},
      {"a subset after a '?'", "<!DOCTYPE $root ?[$subset]>", true},
      {"a subset after a public identifier's '!'", "<!DOCTYPE $root PUBLIC \"a\" \"b\"![$subset]>", true},
      {"a subset after a '?' and no name", "<!DOCTYPE ?[$subset]>", true},
      {"a subset after a letter", "<!DOCTYPE $root \u00e9[$subset]>", true},
      {"a subset after a control character", "<!DOCTYPE $root \x01[$subset]>", true},
  };
}

// The forms real documents carry, which declare nothing.
inline std::vector<DoctypeSpelling> AdmittedDoctypes() {
  return {
      {"a name", "<!DOCTYPE $root>", false},
      {"a system identifier", "<!DOCTYPE $root SYSTEM 'x.dtd'>", false},
      {"a public identifier", "<!DOCTYPE $root PUBLIC \"-//x//y\" \"http://example.com/x.dtd\">", false},
      {"a subset of white space", "<!DOCTYPE $root [ \r\n\t]>", false},
      {"identifiers and a subset of white space", "<!DOCTYPE $root PUBLIC 'a' 'b' [ ] >", false},
  };
}

inline std::string Doctype(const DoctypeSpelling& spelling, const std::string& root, const std::string& subset = "") {
  std::string text = spelling.pattern;
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"$root", root}, {"$subset", subset}}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

// `xml`, which starts with an XML declaration, with `doctype` after it.
inline std::string WithDoctype(const std::string& xml, const std::string& doctype) {
  const std::size_t end = xml.find("?>") + 2;
  return xml.substr(0, end) + doctype + xml.substr(end);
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

// An encoding a document may come in, as its XML declaration names it.
struct DocumentEncoding {
  const char* name;        // in the XML declaration
  const char* converter;   // iconv's name for it
  const char* mark;        // the byte-order mark written first, if any
  std::size_t mark_bytes;  // its length
};

// The encodings libxml2 reads a document in, each with and without a byte-order mark
// where it takes one.
inline std::vector<DocumentEncoding> DocumentEncodings() {
  return {
      {"UTF-8", "UTF-8", "", 0},
      {"UTF-8", "UTF-8", "\xEF\xBB\xBF", 3},
      {"UTF-16", "UTF-16LE", "\xFF\xFE", 2},
      {"UTF-16", "UTF-16BE", "\xFE\xFF", 2},
      {"UTF-16", "UTF-16LE", "", 0},
      {"UTF-16", "UTF-16BE", "", 0},
      // libxml2 2.9 reads UCS-4 in big-endian order only.
      {"ISO-10646-UCS-4", "UCS-4BE", "", 0},
      {"ISO-2022-JP", "ISO-2022-JP", "", 0},
      {"Shift_JIS", "SHIFT_JIS", "", 0},
      {"IBM037", "IBM037", "", 0},
  };
}

// `utf8`, a document without an XML declaration, with one naming `encoding` in front, all
// in that encoding; empty when the encoding cannot write it.
inline std::string Encoded(const std::string& utf8, const DocumentEncoding& encoding) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding.name) + "\"?>" + utf8;
  iconv_t converter = iconv_open(encoding.converter, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(4 * text.size() + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  const bool converted = iconv(converter, &in, &in_left, &to, &out_left) != static_cast<std::size_t>(-1) &&
                         iconv(converter, nullptr, nullptr, &to, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!converted) return {};
  out.resize(out.size() - out_left);
  return std::string(encoding.mark, encoding.mark_bytes) + out;
}

}  // namespace test_support
