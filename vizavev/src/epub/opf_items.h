// The manifest items of an OPF package (EPUB, DAISY 3): id to (href, media type,
// properties), in document order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_account.h"
#include "base/result.h"
#include "base/string_index.h"
#include "vizavev/xml/xml.h"

namespace vizavev::epub {

// One item, as views into the OpfItems it comes from.
struct OpfItem {
  std::string_view id;
  std::string_view href;        // already joined with the OPF folder
  std::string_view media_type;  // exactly as written in the OPF
  std::string_view properties;  // as written; empty when the item has none

  // Whether `token` is one of the white-space separated tokens of `properties`.
  bool has_property(std::string_view token) const;
};

// Lookup by id in constant time; iteration in document order, so every list built from
// the items (resources, media-type searches) comes out the same on every reading. A book
// may list millions of items, so their strings are kept in one text, a few numbers each,
// and what they take is held in the account of the open that reads them. Views of an item
// are valid until the next add().
class OpfItems {
 public:
  // `account` must outlive the items.
  explicit OpfItems(base::OpenAccount& account) : held_(account) {}

  // Adds the item that `element` (a package's "item" element) describes when it has an id,
  // an href and a media type (others are skipped), its href joined with `opf_dir`. An item
  // whose id is already present replaces the earlier one, which then drops out of the
  // order. Every item is listed in the manifest, so the joined hrefs are held to the
  // manifest's ceiling (a folder name of kilobytes joined to each of thousands of items
  // would hold gigabytes), and what the items take to what the account has left: past
  // either, fails with base::check_manifest_text's text.
  base::Status add(const xml::Element& element, std::string_view opf_dir);

  // Every item added, replaced ones too, in document order: item(n) for n below size().
  size_t size() const { return records_.size(); }
  OpfItem item(size_t n) const;
  // Whether item n was replaced by a later item with its id.
  bool replaced(size_t n) const { return records_[n].replaced; }

  // The number of the live item with that id.
  std::optional<size_t> find(std::string_view id) const;

  bool empty() const { return records_.empty(); }

 private:
  // An item's strings lie one after another in text_ from `at`: id, href, media type,
  // properties.
  struct Record {
    uint32_t at;
    uint32_t id;
    uint32_t href;
    uint32_t media_type;
    uint32_t properties : 31;
    uint32_t replaced : 1;
  };
  std::string_view id_of(size_t n) const { return {text_.data() + records_[n].at, records_[n].id}; }

  std::string text_;
  std::vector<Record> records_;
  base::StringIndex ids_;  // id -> number of its live item
  uint64_t hrefs_ = 0;     // what the joined hrefs take together
  base::Held held_;
};

// The items of `item_elements` (a package's "item" elements, in document order), added in
// turn to items held in `account`, as OpfItems::add says.
base::Result<OpfItems> read_opf_items(const std::vector<xml::Element>& item_elements, std::string_view opf_dir,
                                      base::OpenAccount& account);

// Whether `token` is one of the white-space separated tokens of `list`.
bool has_token(std::string_view list, std::string_view token);

}  // namespace vizavev::epub
