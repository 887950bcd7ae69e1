#include "engine/filter/filter_chain_byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vro {

namespace {

// Inputs are read in blocks of at most this size.
constexpr std::size_t kReadBlock = 16 * 1024 * 1024;
// The block asked for when the input can't tell how much is left.
constexpr std::size_t kUnknownBlock = 64 * 1024;

}  // namespace

FilterChainByteStream::FilterChainByteStream(std::unique_ptr<SeekableByteStream> input,
                                             std::vector<std::shared_ptr<ContentFilter>> filters,
                                             const std::shared_ptr<const ManifestItem>& item)
    : input_(std::move(input)), filters_(std::move(filters)) {
  cache_.SetWipe(true);
  for (const auto& filter : filters_) contexts_.push_back(filter->MakeFilterContext(item));
}

std::size_t FilterChainByteStream::BytesAvailable() {
  if (cache_.Size() != 0) return cache_.Size();
  if (cached_) return 0;
  try {
    CachingPass();
  } catch (...) {
    return 0;
  }
  return cache_.Size();
}

std::size_t FilterChainByteStream::ReadBytes(void* buffer, std::size_t length) {
  if (length == 0) return 0;
  if (cache_.Size() == 0 && !cached_) CachingPass();
  const std::size_t n = std::min(cache_.Size(), length);
  std::memcpy(buffer, cache_.Data(), n);
  cache_.RemoveBytes(n, 0);
  return n;
}

std::size_t FilterChainByteStream::WriteBytes(const void*, std::size_t) {
  throw std::system_error(EOPNOTSUPP, std::generic_category());
}

void FilterChainByteStream::CachingPass() {
  // Read straight into the cache, in blocks of what the input says is left.
  while (!input_->AtEnd()) {
    const std::size_t available = input_->BytesAvailable();
    const std::size_t block = available == 0 ? kUnknownBlock : std::min(available, kReadBlock);
    cache_.EnsureCapacity(cache_.Size() + block);
    const std::size_t n = input_->ReadBytes(cache_.Data() + cache_.Size(), block);
    if (n == 0) break;
    cache_.SetSize(cache_.Size() + n);
  }
  if (!input_->IsOpen() || input_->Error() != 0) {
    cache_.SetSize(0);
    throw std::system_error(EIO, std::generic_category(), "resource read failed");
  }
  if (cache_.Size() == 0) return;
  bool filtered = false;
  try {
    filtered = FilterPass();
  } catch (...) {
    // The cache still holds the unfiltered bytes, which must never pass for the resource.
    cache_.SetSize(0);
    throw;
  }
  if (!filtered) cache_.SetSize(0);
  cached_ = true;
}

bool FilterChainByteStream::FilterPass() {
  if (filters_.empty()) return true;
  ByteBuffer working(cache_.Data(), cache_.Size());
  working.SetWipe(true);
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    FilterContext* context = contexts_[i].get();
    auto* range = dynamic_cast<RangeFilterContext*>(context);
    if (range != nullptr) {
      range->SetByteRange(ByteRange{});
      range->SetSeekableByteStream(input_.get());
    }
    std::size_t out = 0;
    void* result = filters_[i]->FilterData(context, working.Data(), working.Size(), &out);
    if (range != nullptr) {
      range->SetByteRange(ByteRange{});
      range->SetSeekableByteStream(nullptr);
    }
    if (result == nullptr || out == 0) {
      ReleaseFilterResult(result, working.Data(), context);
      return false;
    }
    if (result == working.Data()) {
      // Filtered in place: the output can't be longer than what the filter was given.
      if (out > working.Size()) return false;
      working.SetSize(out);
    } else {
      // The filter's result is released also when its copy cannot be allocated.
      ByteBuffer next;
      try {
        next = ByteBuffer(static_cast<const unsigned char*>(result), out);
      } catch (...) {
        ReleaseFilterResult(result, working.Data(), context);
        throw;
      }
      next.SetWipe(true);
      ReleaseFilterResult(result, working.Data(), context);
      working = std::move(next);
    }
  }
  cache_ = std::move(working);
  return true;
}

}  // namespace vro
