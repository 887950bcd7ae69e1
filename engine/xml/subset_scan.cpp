/*
 * Reads the subset as a byte-driven state machine whose state lives in the members, so the text
 * may arrive in pieces across calls to Read. Between declarations, Read skips plain bytes and
 * hands each '<' to StartMarkup, which picks the state for a comment, an instruction or a
 * declaration; each of those states then runs to its own end and falls back to kBetween. Read
 * stops at the closing ']' or at the first refusal, and once either is set, later calls read
 * nothing.
 */
#include "engine/xml/subset_scan.h"

namespace vro::xml {

bool SubsetScan::StartMarkup(std::string_view text, bool last, std::size_t& read) {
  const auto starts = [text](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
  // "<!ENTITY" is the longest start that needs telling apart.
  if (text.size() < 8 && !last) return false;
  if (starts("<!--")) {
    state_ = State::kComment;
    dashes_ = 0;
    // The opener is skipped whole, so its own dashes never count towards the close: "<!-->" does
    // not end the comment.
    read += 4;
  } else if (starts("<![")) {
    // The read count is not advanced, so Read returns with the '<' unread.
    refusal_ = Refusal::kConditionalSection;
  } else if (starts("<?")) {
    state_ = State::kInstruction;
    question_ = false;
    // As with comments, "<?>" does not end the instruction, since the opener's '?' is skipped.
    read += 2;
  } else {
    // A declaration, or markup the parser will reject; either way it runs to '>'.
    state_ = State::kDeclaration;
    entity_ = starts("<!ENTITY");
    // Only the '<' is consumed, so the rest, including the '%' of "<!ENTITY %", is seen by
    // kDeclaration.
    read += 1;
  }
  return true;
}

std::size_t SubsetScan::Read(std::string_view text, bool last) {
  std::size_t read = 0;
  while (read < text.size() && !finished_ && refusal_ == Refusal::kNone) {
    const char c = text[read];
    switch (state_) {
      case State::kBetween:
        // The ']' is left unread: "<!ELEMENT a ANY>]" returns 16.
        if (c == ']') {
          finished_ = true;
        } else if (c == '%') {
          refusal_ = Refusal::kParameterEntity;
        } else if (c != '<') {
          ++read;
        } else if (!StartMarkup(text.substr(read), last, read)) {
          return read;
        }
        break;
      case State::kDeclaration:
        if (c == '"' || c == '\'') {
          state_ = State::kLiteral;
          // The quote kind is kept so that the other kind inside the literal does not end it.
          quote_ = c;
        } else if (c == '%') {
          // A parameter entity declared ("<!ENTITY % name") or referenced.
          refusal_ = Refusal::kParameterEntity;
          break;
        } else if (c == '(' || c == '|' || c == ',') {
          // names_ is never reset, so the count runs over the whole subset: "(a|b,c)" adds 3, and
          // the 10001st refuses.
          if (++names_ > kMaxNames) {
            refusal_ = Refusal::kTooManyNames;
            break;
          }
        } else if (c == '>') {
          // A '>' inside a literal never gets here, so it does not end the declaration.
          state_ = State::kBetween;
        }
        ++read;
        break;
      case State::kLiteral:
        // An entity's value expands parameter entity references as it is declared.
        if (c == '%' && entity_) {
          refusal_ = Refusal::kParameterEntity;
          break;
        }
        if (c == quote_) state_ = State::kDeclaration;
        ++read;
        break;
      case State::kComment:
        // "-->" closes the comment; "->" does not, as fewer than two dashes precede the '>'.
        if (c == '>' && dashes_ >= 2) state_ = State::kBetween;
        dashes_ = c == '-' ? dashes_ + 1 : 0;
        ++read;
        break;
      case State::kInstruction:
        if (c == '>' && question_) state_ = State::kBetween;
        question_ = c == '?';
        ++read;
        break;
    }
  }
  return read;
}

}  // namespace vro::xml
