// What the tree pugixml builds from a text can take, known before it is built.
#pragma once

#include <cstdint>
#include <string_view>

namespace vizavev::xml {

// The most bytes the tree pugixml builds from `text` (parsed in place, so its strings
// cost nothing) can take: a node record for every "<" that opens no end tag (elements,
// comments, processing instructions, CDATA sections, doctypes) and for every ">" that a
// text follows, and an attribute record for every "=". What this overcounts (these
// characters in texts, comments and values) real documents hold few of.
uint64_t tree_bytes_at_most(std::string_view text);

}  // namespace vizavev::xml
