// Names as a namespace-aware XML parser reads them: which names are well formed, where a
// prefix ends, and which namespace declarations bind nothing.
#pragma once

#include <cstring>
#include <string_view>

namespace vizavev::xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Whether `name` is an XML name: a name start character, then name characters.
bool is_xml_name(std::string_view name);

// Whether the NUL-terminated `text` starts with a character that may start a local name
// (a name start other than a colon).
bool starts_local_name_slow(const char* text);
inline bool starts_local_name(const char* text) {
  const unsigned char c = static_cast<unsigned char>(*text);
  if (c >= 0x80) return starts_local_name_slow(text);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The part of a name after its prefix. The prefix is what precedes the first colon when
// that colon has something before it and a local name start after it; any other name
// ("p:", ":x", "p:1", "p::x") is taken whole, without a prefix.
inline std::string_view local_part(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon && colon != name && starts_local_name(colon + 1) ? std::string_view(colon + 1)
                                                                : std::string_view(name);
}

// The prefix of a name as local_part reads it: empty when the name is taken whole.
inline std::string_view prefix_part(const char* name) {
  const std::string_view local = local_part(name);
  return local.data() == name ? std::string_view() : std::string_view(name, local.data() - name - 1);
}

// Whether local_part(name) is `local`, which holds no colon: the readers' test of every
// element and attribute they look for, so it compares as it goes instead of measuring
// the name first.
inline bool has_local_name(const char* name, std::string_view local) {
  size_t i = 0;
  while (i < local.size() && name[i] == local[i]) ++i;
  if (i == local.size() && name[i] == '\0') return true;
  // What matched holds no colon, so the first colon, if any, is further on.
  const char* colon = name + i;
  while (*colon && *colon != ':') ++colon;
  if (!*colon || colon == name || !starts_local_name(colon + 1)) return false;
  return std::strncmp(colon + 1, local.data(), local.size()) == 0 && colon[1 + local.size()] == '\0';
}

// Whether an element or attribute name is well formed as pugixml left it (it keeps the
// ASCII characters of names to the name characters): an XML name, where a prefixed name
// whose local part holds a colon has a name start after it ("p:a:b", not "p:a:-b").
bool is_qualified_name(const char* name);

// Namespace declarations are no attributes of the element they sit on.
inline bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// A namespace declaration (`name` and the namespace `uri` it names) that a namespace-aware
// parser drops: one of the xml or xmlns prefix, one naming their namespaces, an empty
// namespace for a prefix. It binds nothing and cannot repeat another.
bool is_namespace_declaration_binding_nothing(std::string_view name, std::string_view uri);
inline bool is_ignored_namespace_declaration(const char* name, const char* uri) {
  return name[0] == 'x' && is_namespace_declaration_binding_nothing(name, uri);
}

}  // namespace vizavev::xml
