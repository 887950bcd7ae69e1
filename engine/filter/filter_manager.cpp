/*
 * Implements the filter registry as a map from priority to record, guarded by a mutex. The static
 * entry point returns an empty chain when no manager exists. Lookups and chain building copy the
 * factories out while holding the lock, then call them after it is released.
 */
#include "engine/filter/filter_manager.h"

#include <utility>
#include <vector>

namespace vro {

std::unique_ptr<FilterManager> FilterManager::s_instance;

std::shared_ptr<FilterChain> FilterManager::ChainForPackage(std::shared_ptr<const Package> package) {
  if (s_instance == nullptr) return std::make_shared<FilterChain>(std::vector<std::shared_ptr<ContentFilter>>{});
  return s_instance->BuildFilterChainForPackage(std::move(package));
}

std::shared_ptr<ContentFilter> FilterManagerImpl::GetFilterByName(const std::string& name,
                                                                  std::shared_ptr<const Package> package) const {
  FilterFactory factory;
  {
    std::lock_guard lock(mutex_);
    // The map iterates from the highest priority down, so the first name match is the
    // highest-priority record with that name.
    for (const auto& [priority, record] : records_) {
      if (record.name == name) {
        factory = record.factory;
        break;
      }
    }
  }
  return factory ? factory(std::move(package)) : nullptr;
}

void FilterManagerImpl::RegisterFilter(const std::string& name, unsigned int priority, FilterFactory factory) {
  std::lock_guard lock(mutex_);
  // The priority alone is the key. Registering "c" then "d" at priority 5 leaves only "d".
  records_.insert_or_assign(priority, Record{name, priority, std::move(factory)});
}

std::shared_ptr<FilterChain> FilterManagerImpl::BuildFilterChainForPackage(
    std::shared_ptr<const Package> package) const {
  std::vector<FilterFactory> factories;
  {
    std::lock_guard lock(mutex_);
    // Copying the factories lets them run unlocked, so a factory may call back into the manager.
    for (const auto& [priority, record] : records_) factories.push_back(record.factory);
  }
  std::vector<std::shared_ptr<ContentFilter>> filters;
  for (const FilterFactory& factory : factories) {
    // A factory that returns null adds nothing. The filters that remain keep the priority order.
    if (auto filter = factory(package)) filters.push_back(std::move(filter));
  }
  return std::make_shared<FilterChain>(std::move(filters));
}

void FilterManagerImpl::ClearRegisteredFilters() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace vro
