// The content filters of one package, highest priority first, and the streams that
// deliver a manifest item's bytes through the filters that apply to it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/model/pointer_type.h"
#include "engine/filter/content_filter.h"
#include "engine/io/byte_stream.h"

namespace vro {

class FilterChain : public PointerType<FilterChain> {
 public:
  explicit FilterChain(std::vector<std::shared_ptr<ContentFilter>> filters);

  // The whole resource, filtered in memory on the first read (FilterChainByteStream).
  // Never null.
  std::unique_ptr<ByteStream> GetFilterChainByteStream(std::shared_ptr<const ManifestItem> item,
                                                       std::unique_ptr<SeekableByteStream> input) const;
  // A stream for reads at an offset: a FilterChainByteStreamRange when no filter
  // applies (raw ranges) or when the one filter that applies serves byte ranges itself.
  // When the one filter works on whole data only, the whole-resource stream, so that
  // no read bypasses the filter. Null when two or more filters apply.
  std::unique_ptr<ByteStream> GetFilterChainByteStreamRange(std::shared_ptr<const ManifestItem> item,
                                                            std::unique_ptr<SeekableByteStream> input) const;
  // The number of filters that apply to `item`.
  std::size_t GetFilterChainSize(std::shared_ptr<const ManifestItem> item) const;

 private:
  std::vector<std::shared_ptr<ContentFilter>> ApplicableFilters(const std::shared_ptr<const ManifestItem>& item) const;

  const std::vector<std::shared_ptr<ContentFilter>> filters_;
};

}  // namespace vro
