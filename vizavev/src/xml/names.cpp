/*
 * Classifies code points by how they may stand in an XML name, and walks UTF-8 names with that
 * classification. name_role answers from a table for ASCII and from range tests above it.
 * next_char decodes one character and advances the caller's pointer. is_xml_name combines the two,
 * so the first character must be a start character and each later one at least a follower.
 * is_qualified_name adds the prefix rule from the header's starts_local_name, and it runs the full
 * name test only on names holding a byte of 0x80 or more.
 */
#include "vizavev/xml/names.h"

#include <array>
#include <cstdint>

namespace vizavev::xml {
namespace {

// How a character may stand in an XML name: one that may start a name may also follow.
enum class NameRole { kNone, kFollow, kStart };

NameRole name_role(uint32_t c) {
  // Built once at compile time; every entry left unset stays kNone, the first enumerator, so ASCII
  // controls, spaces and marks such as '<' never appear in a name. Each pass of the letter loop
  // sets a lowercase letter and its uppercase twin together.
  static constexpr auto kAscii = [] {
    std::array<NameRole, 128> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = NameRole::kStart;
    for (int c = '0'; c <= '9'; ++c) t[c] = NameRole::kFollow;
    t['_'] = t[':'] = NameRole::kStart;
    t['-'] = t['.'] = NameRole::kFollow;
    return t;
  }();
  if (c < 0x80) return kAscii[c];
  if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
      (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
      (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
      (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF)) {
    return NameRole::kStart;
  }
  // These may follow but never start a name, so is_xml_name refuses a name that begins with one.
  if (c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040) return NameRole::kFollow;
  return NameRole::kNone;
}

// The character that `p` points at in valid UTF-8; `p` moves past it.
uint32_t next_char(const unsigned char*& p) {
  uint32_t c = *p++;
  if (c < 0x80) return c;
  // The lead byte gives the count of continuation bytes, and the mask keeps its payload bits. For
  // E2 80 8C: extra is 2, 0xE2 & 0x0F is 0x2, then 0x2<<6|0x00 is 0x80, then 0x80<<6|0x0C is
  // 0x200C.
  const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  c &= 0x3Fu >> extra;
  for (int i = 0; i < extra; ++i) c = c << 6 | (*p++ & 0x3Fu);
  return c;
}

}  // namespace

bool is_xml_name(std::string_view name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const auto* const end = p + name.size();
  // `first` is true only on the first pass, so only the first character must be a start character.
  for (bool first = true; p < end; first = false) {
    const NameRole role = name_role(next_char(p));
    if (role == NameRole::kNone || (first && role != NameRole::kStart)) return false;
  }
  // An empty name skips the loop, so this is the test that refuses it.
  return !name.empty();
}

bool starts_local_name_slow(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // The NUL test turns an empty text into false before anything is decoded. A colon is excluded
  // even though name_role makes it a start character.
  return *p && *p != ':' && name_role(next_char(p)) == NameRole::kStart;
}

bool is_qualified_name(const char* name) {
  bool ascii = true;
  const char* colon = nullptr;
  const char* second_colon = nullptr;
  for (const char* p = name; *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      ascii = false;
    } else if (*p == ':' && !colon) {
      colon = p;
    } else if (*p == ':' && !second_colon) {
      second_colon = p;
    }
  }
  // Reads the prefix as local_part does: a first colon with something before it and a local name
  // start after it.
  const bool prefixed = colon && colon != name && starts_local_name(colon + 1);
  // "p:a:-b" is refused because '-' follows the second colon. "p:a::x" and "p:a:" pass this test.
  if (prefixed && second_colon && second_colon[1] && !starts_local_name(second_colon + 1) && second_colon[1] != ':') {
    return false;
  }
  return ascii || is_xml_name(name);
}

bool is_namespace_declaration_binding_nothing(std::string_view name, std::string_view uri) {
  if (!name.starts_with("xmlns")) return false;
  // A URI equal to either reserved namespace binds nothing under any xmlns name, the default one
  // included. An empty URI binds nothing only for a prefixed name, so xmlns="" is kept.
  if (uri == kXmlNamespace || uri == "http://www.w3.org/2000/xmlns/") return true;
  return name == "xmlns:xml" || name == "xmlns:xmlns" || (name.starts_with("xmlns:") && uri.empty());
}

}  // namespace vizavev::xml
