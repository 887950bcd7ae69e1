// What the tree pugixml builds from a text can take, known before it is built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vizavev::xml {

// The most bytes the tree pugixml builds from `text` (parsed in place, so its strings
// cost nothing) can take: a node record for every "<" that opens no end tag (elements,
// comments, processing instructions, CDATA sections, doctypes) and for every ">" that a
// text follows, and an attribute record for every "=". What this overcounts (these
// characters in texts, comments and values) real documents hold few of.
uint64_t tree_bytes_at_most(std::string_view text);

// A document's text with what its tree may take, measured once: what the book counts of
// the document it reads (publication::BookDocuments) and what the parse holds for its tree
// (Document::parse) are the one figure. A text that no one measured before it is parsed is
// measured as it is handed over.
class MeasuredText {
 public:
  MeasuredText(std::string text) : tree_bytes_(tree_bytes_at_most(text)), text_(std::move(text)) {}

  uint64_t tree_bytes() const { return tree_bytes_; }
  std::string take() && { return std::move(text_); }

 private:
  uint64_t tree_bytes_;
  std::string text_;
};

}  // namespace vizavev::xml
