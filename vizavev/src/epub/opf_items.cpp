#include "epub/opf_items.h"

namespace vizavev::epub {

void OpfItems::add(OpfItem item) {
  by_id_[item.id] = items_.size();
  items_.push_back(std::move(item));
}

const OpfItem* OpfItems::find(const std::string& id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &items_[it->second];
}

std::vector<const OpfItem*> OpfItems::in_order() const {
  std::vector<const OpfItem*> out;
  out.reserve(by_id_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    if (by_id_.at(items_[i].id) == i) out.push_back(&items_[i]);
  }
  return out;
}

}  // namespace vizavev::epub
