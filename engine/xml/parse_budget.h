// What the parses of one book's documents may cost in all. A book chooses how many
// documents it has, and how many times its container names one, so a bound per document
// bounds nothing: every parse of a book draws on one budget, which the ParseGuard of each
// parse spends and refuses the document that overdraws it.
#pragma once

#include <cstddef>

namespace vro::xml {

class ParseBudget {
 public:
  // What entity references and DTD defaults may add to the book's documents: each
  // reference costs a little and what it adds, each attribute an element takes from the
  // DTD's defaults the same.
  static constexpr std::size_t kMaxExpansion = std::size_t{4} << 20;
  // What may be copied to join the text of entity references to the text before them:
  // the parser copies the whole text node to make room each time, so a paragraph of a
  // few thousand references copies itself again for each, gigabytes in all.
  static constexpr std::size_t kMaxJoined = std::size_t{256} << 20;
  // What the book's trees may hold, in bytes as the parser builds them: a node's own
  // bytes and its text. Trees live as long as the book, and a few kilobytes of deflate
  // make millions of elements.
  static constexpr std::size_t kMaxTree = std::size_t{256} << 20;

  // Adds `cost` to the account; false, spending nothing, once the account would pass its
  // bound.
  bool SpendExpansion(std::size_t cost) { return Spend(expansion_, cost, kMaxExpansion); }
  bool SpendTree(std::size_t cost) { return Spend(tree_, cost, kMaxTree); }
  bool SpendJoined(std::size_t cost) { return Spend(joined_, cost, kMaxJoined); }

 private:
  static bool Spend(std::size_t& account, std::size_t cost, std::size_t bound) {
    if (cost > bound - account) return false;
    account += cost;
    return true;
  }

  std::size_t expansion_ = 0;
  std::size_t tree_ = 0;
  std::size_t joined_ = 0;
};

}  // namespace vro::xml
