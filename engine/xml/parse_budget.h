// What the parses of one book's documents may cost in all. A book chooses how many
// documents it has, and how many times its container names one, so a bound per document
// bounds nothing: every parse of a book draws on one budget, which the ParseGuard of each
// parse spends and refuses the document that overdraws it.
#pragma once

#include <cstddef>

namespace vro::xml {

class ParseBudget {
 public:
  // What the book's trees may hold, in bytes as the parser builds them (a node's own
  // bytes and its text), together with the manifest items the package keeps of its tree.
  // Both live as long as the book, and a few kilobytes of deflate make millions of
  // elements or items. The reading core counts this within what an open of a marked book
  // holds (base::kEngineShare).
  static constexpr std::size_t kMaxTree = std::size_t{256} << 20;

  // Adds `cost` to the account; false, spending nothing, once the account would pass its
  // bound.
  bool SpendTree(std::size_t cost) {
    if (cost > kMaxTree - tree_) return false;
    tree_ += cost;
    return true;
  }

 private:
  std::size_t tree_ = 0;
};

}  // namespace vro::xml
