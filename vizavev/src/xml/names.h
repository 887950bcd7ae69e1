// Names as a namespace-aware XML parser reads them: which names are well formed, where a
// prefix ends, and which namespace declarations bind nothing.
#pragma once

#include <pugixml.hpp>

#include <cstring>
#include <string_view>

namespace vizavev::xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Whether `name` is an XML name: a name start character, then name characters.
bool is_xml_name(std::string_view name);

// The local part of a prefixed name whose first colon is at `colon`: see local_part.
std::string_view local_part_after(const char* name, const char* colon);

// The part of a name after its prefix. The prefix is what precedes the first colon when
// that colon has something before it and a name start other than a colon after it; any
// other name ("p:", ":x", "p:1", "p::x") is taken whole, without a prefix.
inline std::string_view local_part(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? local_part_after(name, colon) : std::string_view(name);
}

// Whether an element or attribute name is well formed: an XML name, where a prefixed name
// whose local part holds a colon has a name start after it ("p:a:b", not "p:a:-b").
bool is_qualified_name(const char* name);

// Namespace declarations are no attributes of the element they sit on.
inline bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// A namespace declaration that a namespace-aware parser drops: one of the xml or xmlns
// prefix, one naming their namespaces, an empty namespace for a prefix. It binds nothing
// and cannot repeat another.
bool is_ignored_namespace_declaration(pugi::xml_attribute a);

}  // namespace vizavev::xml
