/*
 * Implements the reusable result buffer of range contexts, the check that byte-range filters make
 * range contexts, and the release of FilterData results according to who owns them.
 */
#include "engine/filter/content_filter.h"

#include <stdexcept>

namespace vro {

RangeFilterContext::~RangeFilterContext() { delete[] result_; }

unsigned char* RangeFilterContext::ResultBuffer(std::size_t capacity) {
  if (capacity > result_capacity_) {
    delete[] result_;
    result_ = nullptr;
    // The fields are reset before new[], so if it throws, the context holds no freed pointer.
    result_capacity_ = 0;
    result_ = new unsigned char[capacity];
    result_capacity_ = capacity;
  }
  return result_;
}

std::unique_ptr<FilterContext> ContentFilter::MakeFilterContext(std::shared_ptr<const ManifestItem> item) const {
  std::unique_ptr<FilterContext> context = InnerMakeFilterContext(std::move(item));
  if (context != nullptr && GetOperatingMode() == OperatingMode::ByteRanges &&
      dynamic_cast<RangeFilterContext*>(context.get()) == nullptr) {
    throw std::logic_error(
        "A ContentFilter object that supports byte ranges should only make RangeFilterContext objects.");
  }
  return context;
}

// By default a filter keeps no per-stream state.
std::unique_ptr<FilterContext> ContentFilter::InnerMakeFilterContext(std::shared_ptr<const ManifestItem>) const {
  return nullptr;
}

void ReleaseFilterResult(void* result, const void* data, const FilterContext* context) {
  if (result == nullptr || result == data) return;
  const auto* range = dynamic_cast<const RangeFilterContext*>(context);
  // The context's own buffer stays with the context, which frees it in its destructor.
  if (range != nullptr && result == range->ResultBufferData()) return;
  delete[] static_cast<unsigned char*>(result);
}

}  // namespace vro
