// The manifest items of an OPF package (EPUB, DAISY 3): id to (href, media type,
// properties), in document order.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "vizavev/xml/xml.h"

namespace vizavev::epub {

struct OpfItem {
  std::string id;
  std::string href;             // already joined with the OPF folder
  std::string media_type;       // exactly as written in the OPF
  std::string properties = {};  // as written; empty when the item has none

  // Whether `token` is one of the white-space separated tokens of `properties`.
  bool has_property(std::string_view token) const;
};

// Lookup by id in constant time; iteration in document order, so every list built from
// the items (resources, media-type searches) comes out the same on every reading.
class OpfItems {
 public:
  // Makes room for `count` items.
  void reserve(size_t count);

  // Adds an item. An item whose id is already present replaces the earlier one, which
  // then drops out of the order.
  void add(OpfItem item);

  // The item with that id, or null. The pointer is valid until the next add().
  const OpfItem* find(std::string_view id) const;

  // The live items, in document order. Pointers valid until the next add().
  std::vector<const OpfItem*> in_order() const;

  // Every item added, replaced ones too, in document order.
  const std::vector<OpfItem>& added() const { return items_; }

  bool empty() const { return by_id_.empty(); }

 private:
  std::vector<OpfItem> items_;  // every item added, replaced ones too
  std::vector<bool> live_;      // per item: not replaced by a later one
  // Ids are looked up as the views the XML layer gives, without a copy.
  struct IdHash {
    using is_transparent = void;
    size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_map<std::string, size_t, IdHash, std::equal_to<>> by_id_;  // id -> index of its live item
};

// The items of those of `item_elements` (a package's "item" elements, in document order)
// that have an id, an href and a media type (others are skipped), hrefs joined with
// `opf_dir`. The elements come from the caller, so a reader that looks at them again
// walks the document once. Every item is listed in the manifest, so the joined hrefs are
// held to the manifest's ceiling and fail with its text past it: a folder name of
// kilobytes joined to each of thousands of items would hold gigabytes.
base::Result<OpfItems> read_opf_items(const std::vector<xml::Element>& item_elements, std::string_view opf_dir);

// Whether `token` is one of the white-space separated tokens of `list`.
bool has_token(std::string_view list, std::string_view token);

}  // namespace vizavev::epub
