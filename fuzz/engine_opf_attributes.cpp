// The package document's "prefix" and "properties" attribute scanners over arbitrary
// text: every result is a view into the value, in order, shaped as the grammar says,
// and no name character of a properties value is lost.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/package/attribute_scanners.h"
#include "fuzz/check.h"

namespace {

// Name bytes are ASCII letters, digits and underscore only, so no non-ASCII byte ever counts as
// one.
bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
// Tab through carriage return (0x09 to 0x0D) also counts, which takes in newline, vertical tab and
// form feed.
bool IsSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Fails unless part lies wholly inside value's own memory, so a copied result is caught; gives
// part's byte offset, e.g. 4 for "ab" in "x:y ab".
std::size_t OffsetIn(std::string_view part, std::string_view value) {
  FUZZ_CHECK(part.data() >= value.data() && part.data() + part.size() <= value.data() + value.size());
  return static_cast<std::size_t>(part.data() - value.data());
}

void CheckPrefixes(std::string_view value) {
  std::size_t next = 0;
  for (const vro::PrefixDeclaration& declaration : vro::ScanPrefixDeclarations(value)) {
    const std::size_t prefix_at = OffsetIn(declaration.prefix, value);
    FUZZ_CHECK(prefix_at >= next && !declaration.prefix.empty());
    for (char c : declaration.prefix) FUZZ_CHECK(IsNameByte(c));
    FUZZ_CHECK(prefix_at + declaration.prefix.size() < value.size());
    // The prefix must end right before a colon inside the value, so a prefix at the very end
    // fails.
    FUZZ_CHECK(value[prefix_at + declaration.prefix.size()] == ':');
    const std::size_t iri_at = OffsetIn(declaration.iri, value);
    FUZZ_CHECK(iri_at > prefix_at + declaration.prefix.size() && !declaration.iri.empty());
    for (char c : declaration.iri) FUZZ_CHECK(!IsSpaceByte(c));
    // The next declaration must start past this IRI, so declarations come in order and never
    // overlap.
    next = iri_at + declaration.iri.size();
  }
}

void CheckProperties(std::string_view value) {
  std::size_t next = 0;
  std::size_t name_bytes = 0;
  for (std::string_view name : vro::ScanPropertyNames(value)) {
    const std::size_t at = OffsetIn(name, value);
    FUZZ_CHECK(at >= next && !name.empty());
    FUZZ_CHECK(IsNameByte(name.front()) && IsNameByte(name.back()));
    const std::size_t dash = name.find('-');
    // A second dash fails the check, since only the first dash position may hold one.
    for (std::size_t i = 0; i < name.size(); ++i) FUZZ_CHECK(i == dash ? name[i] == '-' : IsNameByte(name[i]));
    // The dash is left out, so "dc-title" adds 7.
    name_bytes += name.size() - (dash == std::string_view::npos ? 0 : 1);
    next = at + name.size();
  }
  std::size_t value_name_bytes = 0;
  for (char c : value) value_name_bytes += IsNameByte(c) ? 1 : 0;
  // Each name byte of the value must be counted once among the results, so none is dropped.
  FUZZ_CHECK(name_bytes == value_name_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  CheckPrefixes(value);
  CheckProperties(value);
  return 0;
}
