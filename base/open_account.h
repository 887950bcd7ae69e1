// One account for what an open of a book holds at once: the texts and trees of the
// documents it parses, the records its readers keep, the manifest and positions list it
// writes, and what the package engine keeps of a package handed to it. A holder takes
// from the account before it holds more, gives back what it lets go, and refuses the book
// with its own text when the account has too little left. One open uses one account, on
// one thread.
#pragma once

#include <algorithm>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/book_limits.h"
#include "base/result.h"

namespace base {

class OpenAccount {
 public:
  explicit OpenAccount(uint64_t ceiling = kOpenCeiling) : ceiling_(ceiling) {}
  OpenAccount(const OpenAccount&) = delete;
  OpenAccount& operator=(const OpenAccount&) = delete;

  uint64_t left() const { return ceiling_ - held_; }
  // Holds `bytes` more and says so; holds nothing more when fewer are left.
  bool take(uint64_t bytes);
  // Lets go of `bytes` of what it holds.
  void give_back(uint64_t bytes);

 private:
  uint64_t ceiling_;
  uint64_t held_ = 0;
};

// What one holder keeps of an account, given back whole when the holder goes. The account
// must outlive it. A default one belongs to no account: it counts what its holder keeps
// and refuses nothing.
class Held {
 public:
  Held() = default;
  explicit Held(OpenAccount& account) : account_(&account) {}
  Held(Held&& other) noexcept : account_(other.account_), bytes_(other.bytes_), refused_(other.refused_) {
    other.bytes_ = 0;
  }
  Held& operator=(Held&& other) noexcept;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release(); }

  OpenAccount* account() const { return account_; }
  uint64_t bytes() const { return bytes_; }
  // What the last grow refused asked for: more than the account had left then.
  uint64_t refused() const { return refused_; }
  // Takes `more` from the account and says so; false, taking nothing, when too little is
  // left.
  bool grow(uint64_t more);
  // Gives `less` of what it holds back.
  void shrink(uint64_t less);
  // Leaves what it holds charged to the account for as long as the account lasts: for
  // something that outlives its holder within the open (a text taken out of its writer).
  void keep() { bytes_ = 0; }

 private:
  void release();

  OpenAccount* account_ = nullptr;
  uint64_t bytes_ = 0;
  uint64_t refused_ = 0;
};

// The refusal of `held`, an account's, after a grow refused, as `check` words it (a check of
// a size against a ceiling, such as check_manifest_text): what it would have held beside
// what it could.
template <class Check>
Error refusal(const Held& held, Check check) {
  const uint64_t left = held.account()->left();
  return check(held.bytes() + std::max(held.refused(), left + 1), held.bytes() + left).take_error();
}

// Holds in `held` the tree of the document `name`, `tree` bytes at most, beside the `text`
// bytes the document holds while its tree is built: refused as check_document_tree says
// when the tree would pass kDocumentTreeCeiling or what the account leaves beside the text.
Status hold_tree(Held& held, std::string_view name, uint64_t text, uint64_t tree);

// The capacities a buffer of `capacity` that must take `needed` grows to, in the order to
// try them: twice as large, or, when an account cannot give that, an eighth larger, so
// that a buffer near what the account leaves still grows seldom. Never above `most`, the
// most the buffer will ever take when that is known, nor below `needed`.
inline std::pair<size_t, size_t> grown_capacities(size_t capacity, size_t needed, size_t most = SIZE_MAX) {
  return {std::max(std::min(2 * capacity, most), needed), std::max(std::min(capacity + capacity / 8, most), needed)};
}

// Makes room in `buffer` (a vector or string) for `more` elements after its size, the
// larger buffer (grown_capacities, up to `most` elements) taken from `held` before the old
// one goes. False, changing nothing, when the account cannot give it.
template <class Buffer>
bool make_room(Buffer& buffer, size_t more, Held& held, size_t most = SIZE_MAX) {
  if (buffer.capacity() - buffer.size() >= more) return true;
  constexpr size_t kElement = sizeof(typename Buffer::value_type);
  auto [capacity, smaller] = grown_capacities(buffer.capacity(), buffer.size() + more, most);
  if (!held.grow(capacity * kElement) && !held.grow((capacity = smaller) * kElement)) return false;
  // A string's first capacity is inside the string itself, and was never taken.
  const uint64_t before = std::min<uint64_t>(buffer.capacity() * kElement, held.bytes() - capacity * kElement);
  buffer.reserve(capacity);
  held.shrink(before);
  return true;
}

}  // namespace base
