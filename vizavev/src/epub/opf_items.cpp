#include "vizavev/epub/opf_items.h"

#include <algorithm>

#include "base/book_limits.h"
#include "vizavev/publication/paths.h"

namespace vizavev::epub {

bool has_token(std::string_view list, std::string_view token) {
  constexpr std::string_view kSpace = " \t\r\n";
  while (!list.empty()) {
    const size_t start = list.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    const size_t end = std::min(list.find_first_of(kSpace), list.size());
    if (list.substr(0, end) == token) return true;
    list.remove_prefix(end);
  }
  return false;
}

bool OpfItem::has_property(std::string_view token) const { return has_token(properties, token); }

void OpfItems::reserve(size_t count) {
  items_.reserve(count);
  live_.reserve(count);
  by_id_.reserve(count);
}

void OpfItems::add(OpfItem item) {
  const auto [it, added] = by_id_.try_emplace(item.id, items_.size());
  if (!added) {
    live_[it->second] = false;
    it->second = items_.size();
  }
  items_.push_back(std::move(item));
  live_.push_back(true);
}

const OpfItem* OpfItems::find(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &items_[it->second];
}

std::vector<const OpfItem*> OpfItems::in_order() const {
  std::vector<const OpfItem*> out;
  out.reserve(by_id_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    if (live_[i]) out.push_back(&items_[i]);
  }
  return out;
}

base::Result<OpfItems> read_opf_items(const std::vector<xml::Element>& item_elements, std::string_view opf_dir) {
  OpfItems items;
  items.reserve(item_elements.size());
  size_t hrefs = 0;
  for (const xml::Element& item : item_elements) {
    auto id = item.attr("id");
    auto href = item.attr("href");
    auto media_type = item.attr("media-type");
    if (!id || !href || !media_type) continue;
    std::string joined = publication::join_normalize(opf_dir, *href);
    hrefs += joined.size();
    TRY(base::check_manifest_text(hrefs));
    items.add({std::string(*id), std::move(joined), std::string(*media_type),
               std::string(item.attr("properties").value_or(""))});
  }
  return items;
}

}  // namespace vizavev::epub
