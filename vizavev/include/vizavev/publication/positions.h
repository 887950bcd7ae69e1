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
#include <unordered_map>
#include <vector>

#include "base/json.h"

namespace vizavev::publication {

// The most positions one publication gets (1 GiB of content). Sizes come from the
// archive's directory, which the file's author controls; past this budget every further
// item gets its one position, so a forged size cannot exhaust memory.
inline constexpr uint64_t kMaxPositions = 1'048'576;

// A publication's positions: per reading-order item, the "href" and "type" values every
// one of its positions repeats and how many positions it has. Default: no items, which
// is the list of publications with nothing to measure.
class PositionsList {
 public:
  struct Item {
    base::Json href;  // the item's "href" member, null when it has none
    base::Json type;  // the item's "type" member, null when it has none
    uint64_t count;   // the item's positions, at least 1
  };

  PositionsList() = default;
  explicit PositionsList(std::vector<Item> items);

  // The number of positions, all items together.
  uint64_t total() const { return total_; }
  // The number of reading-order items.
  size_t size() const { return items_.size(); }

  // {"positions": [...], "total": n}: each position {"href", "type", "locations":
  // {"position" (from 1), "progression" (within its item), "totalProgression"}}.
  base::Json to_json() const;
  // Exactly to_json_text(to_json()), written without building the tree on first use and
  // kept: the book server answers every "positions.json" request of an open book with it.
  // Copies of a list share the text.
  const std::string& text() const;

 private:
  struct Text {
    std::once_flag once;
    std::string value;
  };

  std::string write_text() const;

  std::vector<Item> items_;
  uint64_t total_ = 0;
  std::shared_ptr<Text> text_ = std::make_shared<Text>();
};

}  // namespace vizavev::publication
