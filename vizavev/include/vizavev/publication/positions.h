// The Readium positions list: one position per 1024 bytes of each reading-order item, at
// least one per item, computed once when a publication is read. The list is kept as one
// count per item and written out only when asked for, so opening a large book builds no
// tree of positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/string_index.h"

namespace vizavev::publication {

// The most positions one publication gets (1 GiB of content). Past this budget every
// further item gets its one position, so a forged size cannot exhaust memory.
inline constexpr uint64_t kMaxPositions = 1'048'576;

// A publication's positions: per reading-order item, the "href" and "type" values every
// one of its positions repeats and how many positions it has. Default: no items, which
// is the list of publications with nothing to measure. Copies share the written text.
// Each distinct value is kept once, however many items repeat it (a spine may list one
// chapter a million times), and the most bytes the text may take is counted as the items
// come, before it is written.
class PositionsList {
 public:
  // Makes room for `items` reading-order items more, so that a list whose length is known
  // grows once.
  void reserve(size_t items);
  // Appends a reading-order item measured at `size` bytes: size / 1024 positions, at
  // least one, within what kMaxPositions leaves. `href` and `type` are its string members.
  void add(std::string_view href, std::string_view type, uint64_t size);
  // The same for an item whose members may be any JSON value, given as the text
  // base::to_json_text writes for them ("null" when it has none).
  void add_texts(std::string_view href_json, std::string_view type_json, uint64_t size);

  // The number of positions, all items together.
  uint64_t total() const { return total_; }
  // The number of reading-order items.
  size_t size() const { return items_.size(); }
  // The most bytes text() takes, never less than it does.
  uint64_t text_bound() const { return text_bound_; }
  // What the list holds besides its text: the items and their distinct values.
  uint64_t held_bytes() const;

  // {"positions": [...], "total": n}: each position {"href", "locations": {"position"
  // (from 1), "progression" (within its item), "totalProgression"}, "type"}, written on
  // first use and kept: the book server answers every "positions.json" request of an open
  // book with it.
  const std::string& text() const;

 private:
  // Where one value's text lies in values_.
  struct Span {
    uint32_t at;
    uint32_t size;
  };
  // A reading-order item: the numbers of its "href" and "type" texts in spans_.
  struct Item {
    uint32_t href;
    uint32_t type;
    uint64_t count;  // the item's positions, at least 1
  };
  struct Text {
    std::once_flag once;
    std::string value;
  };

  std::string_view value(uint32_t n) const { return {values_.data() + spans_[n].at, spans_[n].size}; }
  // Keeps the text appended to values_ from `at` on once: when values_ holds it already,
  // the copy is taken back and the number of the one there given.
  uint32_t keep_once(size_t at);
  void push(uint32_t href, uint32_t type, uint64_t size);
  std::string write_text() const;

  std::vector<Item> items_;
  std::string values_;          // each distinct "href" and "type" text, once
  std::vector<Span> spans_;     // where each lies
  base::StringIndex distinct_;  // a text in values_ -> its number in spans_
  uint64_t total_ = 0;
  // The list's own bytes: {"positions":[ ],"total": and } around a total of 20 digits.
  static constexpr uint64_t kListBytes = 14 + 10 + 20 + 1;
  uint64_t text_bound_ = kListBytes;
  std::shared_ptr<Text> text_ = std::make_shared<Text>();
};

}  // namespace vizavev::publication
