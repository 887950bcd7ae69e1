// The XML declaration and the document type declaration, read as strictly as a
// validating parser reads them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vizavev::xml {

// Whether `text` starts with an XML declaration: "<?xml" and white space.
bool starts_with_declaration(std::string_view text);

// What the XML declaration at the start of a document says.
struct Declaration {
  size_t length = 0;  // through "?>"
  bool standalone = false;
};

// Reads the XML declaration that `text` starts with ("<?xml" and white space):
// version="1." and digits, then optionally encoding="<name>" and standalone="yes" or
// "no", in this order, each after white space, then "?>". Nothing when it is malformed
// or names an encoding no converter knows.
std::optional<Declaration> read_declaration(std::string_view text);

// What a document type declaration says: whether its internal subset holds anything,
// and whether it names an external DTD.
struct Doctype {
  bool internal_subset = false;
  bool external = false;
};

// Reads what follows "<!DOCTYPE" and its white space up to the closing ">":
//   Name (S ExternalID)? S? ('[' internal subset ']' S?)?
// with ExternalID either SYSTEM and a quoted literal, or PUBLIC, a quoted public
// identifier and a quoted literal. Nothing is read out of a non-empty internal subset:
// such a document is refused whatever it holds. Nothing when it is malformed.
std::optional<Doctype> read_doctype(std::string_view text);

}  // namespace vizavev::xml
