// A reading of a DTD's internal subset ahead of the parser. libxml2 builds a whole
// declaration before any handler hears of it, and some declarations cost far more than
// their text: an enumeration is checked for repeats value by value against all before
// it, a content model takes a node per name, and parameter entities expand where no
// handler sees them. So the subset is read first, up to its closing ']', and a subset
// that uses parameter entities or conditional sections, or lists too many names, is
// refused before the parser acts on any of it. The text is UTF-8, as the parser has it.
#pragma once

#include <cstddef>
#include <string_view>

namespace vro::xml {

class SubsetScan {
 public:
  // The names (counted at each '(', '|' and ',' of a declaration) every content model and
  // enumeration of a subset may list together.
  static constexpr std::size_t kMaxNames = 10000;

  enum class Refusal { kNone, kParameterEntity, kConditionalSection, kTooManyNames };

  // Reads on from `text`, the bytes that follow those read before; `last` when none
  // follow it. Returns how many it read: fewer than given when it stopped at the
  // subset's end, at a refusal, or (unless `last`) before a markup start whose kind the
  // bytes given do not yet tell.
  std::size_t Read(std::string_view text, bool last);

  // Whether the subset's closing ']' has been read.
  bool finished() const { return finished_; }
  Refusal refusal() const { return refusal_; }

 private:
  enum class State { kBetween, kDeclaration, kLiteral, kComment, kInstruction };

  // Reads the markup that starts at text[0] == '<' between declarations: false when the
  // bytes do not yet tell which it is.
  bool StartMarkup(std::string_view text, bool last, std::size_t& read);

  State state_ = State::kBetween;
  bool finished_ = false;
  Refusal refusal_ = Refusal::kNone;
  bool entity_ = false;    // the declaration read is an entity's
  char quote_ = 0;         // what ends the literal read
  int dashes_ = 0;         // '-' just read in a comment
  bool question_ = false;  // '?' just read in an instruction
  std::size_t names_ = 0;
};

}  // namespace vro::xml
