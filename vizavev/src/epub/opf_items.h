// The manifest items of an OPF package: id to (href, media type), in document order.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vizavev::epub {

struct OpfItem {
  std::string id;
  std::string href;        // already joined with the OPF folder
  std::string media_type;  // exactly as written in the OPF
};

// Lookup by id in constant time; iteration in document order, so every list built from
// the items (resources, media-type searches) comes out the same on every reading.
class OpfItems {
 public:
  // Adds an item. An item whose id is already present replaces the earlier one, which
  // then drops out of the order.
  void add(OpfItem item);

  // The item with that id, or null. The pointer is valid until the next add().
  const OpfItem* find(const std::string& id) const;

  // The live items, in document order. Pointers valid until the next add().
  std::vector<const OpfItem*> in_order() const;

  bool empty() const { return by_id_.empty(); }

 private:
  std::vector<OpfItem> items_;                      // every item added, replaced ones too
  std::unordered_map<std::string, size_t> by_id_;  // id -> index of its live item
};

}  // namespace vizavev::epub
