// The well-formedness rules that pugixml, a fast and lenient parser, does not apply,
// checked on the tree it built: one root element, character and entity references (which
// it leaves as written), repeated attributes, names, comments, "]]>", nesting depth.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace vizavev::xml {

// The first character XML forbids (C0 controls other than tab and line ends, U+FFFE,
// U+FFFF) in valid UTF-8 text, or npos.
size_t find_forbidden_char(std::string_view text);

// Checks the tree that pugixml built from `text` and expands the references in its texts
// and attribute values, in place. With `external_dtd`, a reference to an entity that only
// an external DTD could declare is left out of the text and ends a run of text like a
// comment does; without it, such a reference is refused.
base::Status check_tree(pugi::xml_document& doc, std::string_view text, bool external_dtd);

}  // namespace vizavev::xml
