// A hash table of record numbers, each standing for a string its owner keeps (an item's
// id, a value's text), found by that string: open addressing in 4-byte slots, at most half
// full, so that a book's millions of records cost a few bytes each to look up. The slots
// are taken from an open's account as the table grows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/open_account.h"

namespace base {

class StringIndex {
 public:
  // The record number standing for `text`; `text_of(n)` gives record n's string.
  template <class TextOf>
  std::optional<uint32_t> find(std::string_view text, const TextOf& text_of) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t at = start(text);; at = (at + 1) & mask()) {
      if (slots_[at] == 0) return std::nullopt;
      if (text_of(slots_[at] - 1) == text) return slots_[at] - 1;
    }
  }

  // What the slots take.
  uint64_t bytes() const { return slots_.capacity() * sizeof(uint32_t); }

  // Makes `record` stand for `text`, and gives the record that stood for it before, if
  // any. False, changing nothing, when `held` cannot take the larger table that a new
  // string needs.
  template <class TextOf>
  bool put(std::string_view text, uint32_t record, const TextOf& text_of, Held& held,
           std::optional<uint32_t>& replaced) {
    replaced.reset();
    if (2 * (size_ + 1) > slots_.size() && !rehash(text_of, held)) return false;
    size_t at = start(text);
    for (; slots_[at] != 0; at = (at + 1) & mask()) {
      if (text_of(slots_[at] - 1) == text) {
        replaced = slots_[at] - 1;
        break;
      }
    }
    if (!replaced) ++size_;
    slots_[at] = record + 1;
    return true;
  }

 private:
  size_t mask() const { return slots_.size() - 1; }
  size_t start(std::string_view text) const { return std::hash<std::string_view>{}(text)&mask(); }

  // Twice as many slots, the strings put again.
  template <class TextOf>
  bool rehash(const TextOf& text_of, Held& held) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    const size_t count = old.empty() ? 16 : 2 * old.size();
    if (!held.grow(count * sizeof(uint32_t))) {
      slots_.swap(old);
      return false;
    }
    slots_.assign(count, 0);
    for (const uint32_t slot : old) {
      if (slot == 0) continue;
      size_t at = start(text_of(slot - 1));
      while (slots_[at] != 0) at = (at + 1) & mask();
      slots_[at] = slot;
    }
    held.shrink(old.size() * sizeof(uint32_t));
    return true;
  }

  std::vector<uint32_t> slots_;  // record number + 1; 0 for an empty slot
  size_t size_ = 0;              // slots in use
};

}  // namespace base
