#include "engine/filter/filter_chain_byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vro {

namespace {

// The first block the input is read into; each next one doubles the cache, so reading an
// input of n bytes copies fewer than n bytes over all, and nothing is set aside for what
// the input only claims to hold.
constexpr std::size_t kFirstBlock = 64 * 1024;

}  // namespace

FilterChainByteStream::FilterChainByteStream(std::unique_ptr<SeekableByteStream> input,
                                             std::vector<std::shared_ptr<ContentFilter>> filters,
                                             const std::shared_ptr<const ManifestItem>& item)
    : input_(std::move(input)), filters_(std::move(filters)) {
  cache_.SetWipe(true);
  for (const auto& filter : filters_) contexts_.push_back(filter->MakeFilterContext(item));
}

FilterChainByteStream::~FilterChainByteStream() { result_.Release(); }

void FilterChainByteStream::FilterResult::Release() {
  if (data != nullptr) std::memset(data, 0, length);
  delete[] data;
  data = nullptr;
  size = length = 0;
}

std::size_t FilterChainByteStream::BytesAvailable() {
  if (filters_.empty()) return input_->BytesAvailable();
  if (Left() != 0) return Left();
  if (cached_) return 0;
  try {
    CachingPass();
  } catch (...) {
    return 0;
  }
  return Left();
}

std::size_t FilterChainByteStream::ReadBytes(void* buffer, std::size_t length) {
  if (length == 0) return 0;
  if (filters_.empty()) {
    const std::size_t n = input_->ReadBytes(buffer, length);
    if (n == 0) CheckInput();
    return n;
  }
  if (Left() == 0 && !cached_) CachingPass();
  const std::size_t n = std::min(Left(), length);
  if (n == 0) return 0;
  std::memcpy(buffer, Output() + offset_, n);
  offset_ += n;
  if (Left() == 0) ReleaseOutput();
  return n;
}

std::size_t FilterChainByteStream::WriteBytes(const void*, std::size_t) {
  throw std::system_error(EOPNOTSUPP, std::generic_category());
}

void FilterChainByteStream::CheckInput() const {
  if (!input_->IsOpen() || input_->Error() != 0) {
    throw std::system_error(EIO, std::generic_category(), "resource read failed");
  }
}

void FilterChainByteStream::ReleaseOutput() {
  result_.Release();
  cache_ = ByteBuffer();
  cache_.SetWipe(true);
  offset_ = 0;
}

void FilterChainByteStream::CachingPass() {
  // Read straight into the cache, which grows with what really arrives.
  while (!input_->AtEnd()) {
    if (cache_.Size() == cache_.Capacity()) cache_.EnsureCapacity(std::max(kFirstBlock, cache_.Capacity() * 2));
    const std::size_t n = input_->ReadBytes(cache_.Data() + cache_.Size(), cache_.Capacity() - cache_.Size());
    if (n == 0) break;
    cache_.SetSize(cache_.Size() + n);
  }
  try {
    CheckInput();
  } catch (...) {
    ReleaseOutput();
    throw;
  }
  if (cache_.Size() == 0) return;
  bool filtered = false;
  try {
    filtered = FilterPass();
  } catch (...) {
    // The cache may still hold unfiltered bytes, which must never pass for the resource.
    ReleaseOutput();
    throw;
  }
  if (!filtered) ReleaseOutput();
  cached_ = true;
}

bool FilterChainByteStream::FilterPass() {
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    FilterContext* context = contexts_[i].get();
    auto* range = dynamic_cast<RangeFilterContext*>(context);
    if (range != nullptr) {
      range->SetByteRange(ByteRange{});
      range->SetSeekableByteStream(input_.get());
    }
    // Filters may work in place, so they are handed the output itself.
    auto* data = const_cast<unsigned char*>(Output());
    const std::size_t size = OutputSize();
    std::size_t out = 0;
    void* result = filters_[i]->FilterData(context, data, size, &out);
    if (range != nullptr) {
      range->SetByteRange(ByteRange{});
      range->SetSeekableByteStream(nullptr);
    }
    if (result == nullptr || out == 0) {
      ReleaseFilterResult(result, data, context);
      return false;
    }
    if (result == data) {
      // Filtered in place: the output can't be longer than what the filter was given.
      if (out > size) return false;
      if (result_.data != nullptr) {
        result_.size = out;
      } else {
        cache_.SetSize(out);
      }
    } else if (range != nullptr && result == range->ResultBufferData()) {
      // The context keeps its buffer: the output is copied out of it.
      ByteBuffer copy(static_cast<const unsigned char*>(result), out);
      copy.SetWipe(true);
      ReleaseOutput();
      cache_ = std::move(copy);
    } else {
      // A new array: it becomes the output as it is.
      ReleaseOutput();
      result_ = {static_cast<unsigned char*>(result), out, out};
    }
  }
  return true;
}

}  // namespace vro
