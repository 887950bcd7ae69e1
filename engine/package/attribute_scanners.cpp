/*
 * Scans two attribute values left to right with one index that only moves forward.
 * ScanPrefixDeclarations pairs a word run ending in ':' with the next non-white run, and
 * ScanPropertyNames collects word runs, joining two of them across a single hyphen.
 */
#include "engine/package/attribute_scanners.h"

namespace vro {
namespace {

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The white space of the C locale.
bool IsSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t EndOfWordRun(std::string_view text, size_t at) {
  while (at < text.size() && IsWordByte(text[at])) ++at;
  return at;
}

}  // namespace

std::vector<PrefixDeclaration> ScanPrefixDeclarations(std::string_view value) {
  std::vector<PrefixDeclaration> declarations;
  size_t at = 0;
  while (at < value.size()) {
    if (!IsWordByte(value[at])) {
      ++at;
      continue;
    }
    const size_t prefix_end = EndOfWordRun(value, at);
    // A word not directly followed by ':' is no prefix, and scanning resumes after it: "a b:x"
    // yields only the declaration b, x.
    if (prefix_end == value.size() || value[prefix_end] != ':') {
      at = prefix_end;
      continue;
    }
    size_t iri = prefix_end + 1;
    while (iri < value.size() && IsSpaceByte(value[iri])) ++iri;
    if (iri == value.size()) break;  // only white space after the colon
    size_t iri_end = iri;
    while (iri_end < value.size() && !IsSpaceByte(value[iri_end])) ++iri_end;
    declarations.push_back({value.substr(at, prefix_end - at), value.substr(iri, iri_end - iri)});
    at = iri_end;
  }
  return declarations;
}

std::vector<std::string_view> ScanPropertyNames(std::string_view value) {
  std::vector<std::string_view> names;
  size_t at = 0;
  while (at < value.size()) {
    if (!IsWordByte(value[at])) {
      ++at;
      continue;
    }
    size_t end = EndOfWordRun(value, at);
    // For example, with "cover-image-x" the first run ends at 5, and the '-' followed by 'i'
    // extends it to 11. Scanning resumes at the second '-', which is skipped, so "x" becomes its
    // own name; a trailing "a-" is not joined.
    if (end + 1 < value.size() && value[end] == '-' && IsWordByte(value[end + 1])) {
      end = EndOfWordRun(value, end + 1);
    }
    names.push_back(value.substr(at, end - at));
    at = end;
  }
  return names;
}

}  // namespace vro
