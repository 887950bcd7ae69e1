// The process-wide registry of content filters: named factories with a priority, from
// which every package gets its filter chain. It starts empty; registrants add filters
// at run time. Start-up creates it; packages opened on several threads build their
// chains from it while registrants may add filters, so its records have a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/filter/content_filter.h"
#include "engine/filter/filter_chain.h"

namespace vro {

class FilterManager {
 public:
  using FilterFactory = std::function<std::shared_ptr<ContentFilter>(std::shared_ptr<const Package>)>;

  struct Record {
    std::string name;
    std::uint32_t priority = 0;
    FilterFactory factory;
  };

  // Created empty by InitializeSdk; destroyed at exit.
  static std::unique_ptr<FilterManager> s_instance;

  // The chain of `package` from the process-wide manager, or an empty chain when
  // start-up has not created the manager yet.
  static std::shared_ptr<FilterChain> ChainForPackage(std::shared_ptr<const Package> package);

  virtual ~FilterManager() = default;

  // The filter of the highest-priority record named `name`; null when none is.
  virtual std::shared_ptr<ContentFilter> GetFilterByName(const std::string& name,
                                                         std::shared_ptr<const Package> package) const = 0;
  // Adds a record; one with the same priority, whatever its name, is replaced.
  virtual void RegisterFilter(const std::string& name, unsigned int priority, FilterFactory factory) = 0;
  // Runs every factory, highest priority first, keeping the filters they return.
  // Never null.
  virtual std::shared_ptr<FilterChain> BuildFilterChainForPackage(std::shared_ptr<const Package> package) const = 0;
  virtual void ClearRegisteredFilters() = 0;
};

class FilterManagerImpl : public FilterManager {
 public:
  std::shared_ptr<ContentFilter> GetFilterByName(const std::string& name,
                                                 std::shared_ptr<const Package> package) const override;
  void RegisterFilter(const std::string& name, unsigned int priority, FilterFactory factory) override;
  std::shared_ptr<FilterChain> BuildFilterChainForPackage(std::shared_ptr<const Package> package) const override;
  void ClearRegisteredFilters() override;

 private:
  // Keyed by priority alone, highest first.
  std::map<std::uint32_t, Record, std::greater<>> records_;
  // Around the records only: factories run without it, so they may call back.
  mutable std::mutex mutex_;
};

}  // namespace vro
