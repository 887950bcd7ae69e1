// A hash table of record numbers, each standing for a string its owner keeps (an item's
// id, a value's text), found by that string: open addressing in 8-byte slots, each the
// record and its string's 32-bit hash (so that a slot of another string is passed by
// without reading that string, and the table grows without reading any), at most half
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
    const uint32_t hash = hash_of(text);
    for (size_t at = hash & mask();; at = (at + 1) & mask()) {
      if (slots_[at] == 0) return std::nullopt;
      if (same(slots_[at], hash, text, text_of)) return record_of(slots_[at]);
    }
  }

  // What the slots take.
  uint64_t bytes() const { return slots_.capacity() * sizeof(uint64_t); }

  // Makes `record` stand for `text`, and gives the record that stood for it before, if
  // any. False, changing nothing, when `held` cannot take the larger table that a new
  // string needs.
  template <class TextOf>
  bool put(std::string_view text, uint32_t record, const TextOf& text_of, Held& held,
           std::optional<uint32_t>& replaced) {
    replaced.reset();
    if (2 * (size_ + 1) > slots_.size() && !grow(held)) return false;
    const uint32_t hash = hash_of(text);
    size_t at = hash & mask();
    for (; slots_[at] != 0; at = (at + 1) & mask()) {
      if (same(slots_[at], hash, text, text_of)) {
        replaced = record_of(slots_[at]);
        break;
      }
    }
    if (!replaced) ++size_;
    slots_[at] = (uint64_t{hash} << 32) | (uint64_t{record} + 1);
    return true;
  }

 private:
  static uint32_t hash_of(std::string_view text) {
    const size_t hash = std::hash<std::string_view>{}(text);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
  }
  static uint32_t hash_in(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
  static uint32_t record_of(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
  template <class TextOf>
  static bool same(uint64_t slot, uint32_t hash, std::string_view text, const TextOf& text_of) {
    return hash_in(slot) == hash && text_of(record_of(slot)) == text;
  }
  size_t mask() const { return slots_.size() - 1; }

  // Twice as many slots, each put again where its hash leads.
  bool grow(Held& held) {
    const size_t count = slots_.empty() ? 16 : 2 * slots_.size();
    if (!held.grow(count * sizeof(uint64_t))) return false;
    std::vector<uint64_t> old(count, 0);
    old.swap(slots_);
    for (const uint64_t slot : old) {
      if (slot == 0) continue;
      size_t at = hash_in(slot) & mask();
      while (slots_[at] != 0) at = (at + 1) & mask();
      slots_[at] = slot;
    }
    held.shrink(old.size() * sizeof(uint64_t));
    return true;
  }

  std::vector<uint64_t> slots_;  // the string's hash, then record number + 1; 0 when empty
  size_t size_ = 0;              // slots in use
};

}  // namespace base
