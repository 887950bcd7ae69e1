/*
 * Picks a manifest item's filters, in chain order, by each filter's applicability test, and wraps
 * the input in a stream that runs them. The range variant serves raw ranges when no filter applies
 * and gives a lone byte-range filter its own RangeFilterContext. It falls back to the
 * whole-resource stream otherwise and gives null for two or more filters.
 */
#include "engine/filter/filter_chain.h"

#include "engine/filter/filter_chain_byte_stream.h"
#include "engine/filter/filter_chain_byte_stream_range.h"

namespace vro {

FilterChain::FilterChain(std::vector<std::shared_ptr<ContentFilter>> filters) : filters_(std::move(filters)) {}

std::vector<std::shared_ptr<ContentFilter>> FilterChain::ApplicableFilters(
    const std::shared_ptr<const ManifestItem>& item) const {
  std::vector<std::shared_ptr<ContentFilter>> applicable;
  for (const auto& filter : filters_) {
    if (filter->AppliesTo(item)) applicable.push_back(filter);
  }
  return applicable;
}

std::unique_ptr<ByteStream> FilterChain::GetFilterChainByteStream(std::shared_ptr<const ManifestItem> item,
                                                                  std::unique_ptr<SeekableByteStream> input) const {
  return std::make_unique<FilterChainByteStream>(std::move(input), ApplicableFilters(item), item);
}

std::unique_ptr<ByteStream> FilterChain::GetFilterChainByteStreamRange(
    std::shared_ptr<const ManifestItem> item, std::unique_ptr<SeekableByteStream> input) const {
  std::vector<std::shared_ptr<ContentFilter>> applicable = ApplicableFilters(item);
  if (applicable.size() > 1) return nullptr;
  if (applicable.empty()) return std::make_unique<FilterChainByteStreamRange>(std::move(input), nullptr, nullptr);
  const std::shared_ptr<ContentFilter>& filter = applicable.front();
  if (filter->GetOperatingMode() == ContentFilter::OperatingMode::ByteRanges) {
    std::unique_ptr<FilterContext> context = filter->MakeFilterContext(item);
    // A null context also fails this test and drops to the whole-resource stream.
    if (dynamic_cast<RangeFilterContext*>(context.get()) != nullptr) {
      // The type was checked above, so the released pointer is rewrapped as the range type the
      // stream owns.
      std::unique_ptr<RangeFilterContext> range(static_cast<RangeFilterContext*>(context.release()));
      return std::make_unique<FilterChainByteStreamRange>(std::move(input), filter, std::move(range));
    }
  }
  // A filter that can't be told which range to serve works on the whole resource.
  return std::make_unique<FilterChainByteStream>(std::move(input), std::move(applicable), item);
}

std::size_t FilterChain::GetFilterChainSize(std::shared_ptr<const ManifestItem> item) const {
  return ApplicableFilters(item).size();
}

}  // namespace vro
