/*
 * Reads a resource from a seekable input one range at a time. With no filter, each read seeks the
 * input and reads directly. With a filter, each read places the range and the input on the range
 * context, then calls FilterData with no data, so the filter fetches the bytes itself. The range
 * and input stay on the context only for that one call. The two-argument ReadBytes passes a
 * default ByteRange, which asks for the whole resource.
 */
#include "engine/filter/filter_chain_byte_stream_range.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vro {

FilterChainByteStreamRange::FilterChainByteStreamRange(std::unique_ptr<SeekableByteStream> input,
                                                       std::shared_ptr<ContentFilter> filter,
                                                       std::unique_ptr<RangeFilterContext> context)
    : input_(std::move(input)), filter_(std::move(filter)), context_(std::move(context)) {}

std::size_t FilterChainByteStreamRange::BytesAvailable() {
  try {
    // Any exception from the filter or the input is reported as 0 bytes available instead of
    // reaching the caller.
    return filter_ ? filter_->BytesAvailable(input_.get()) : input_->BytesAvailable();
  } catch (...) {
    return 0;
  }
}

std::size_t FilterChainByteStreamRange::ReadBytes(void* buffer, std::size_t length) {
  ByteRange whole;
  return ReadBytes(buffer, length, whole);
}

std::size_t FilterChainByteStreamRange::ReadBytes(void* buffer, std::size_t length, ByteRange& range) {
  if (length == 0) return 0;
  // A short read is never returned for a partial range: for example, {0, 5} into a 4-byte buffer
  // returns 0, not 4 bytes.
  if (!range.whole && (range.length == 0 || range.length > length)) return 0;

  if (filter_ == nullptr) {
    if (range.whole) {
      input_->Seek(0, std::ios_base::beg);
      // For a 10-byte resource, a 9-byte buffer gets 0 and a 16-byte buffer gets all 10.
      if (input_->BytesAvailable() > length) return 0;
      return input_->ReadBytes(buffer, length);
    }
    input_->Seek(range.location, std::ios_base::beg);
    // A range that runs past the end returns what the input still has: {8, 5} over 10 bytes yields
    // 2.
    return input_->ReadBytes(buffer, std::min<std::size_t>(length, range.length));
  }

  // A whole read is passed to the filter as a default ByteRange, so any location the caller set is
  // ignored.
  context_->SetByteRange(range.whole ? ByteRange{} : ByteRange{range.location, range.length, false});
  context_->SetSeekableByteStream(input_.get());
  std::size_t out = 0;
  void* result = filter_->FilterData(context_.get(), nullptr, 0, &out);
  // Clearing both right after the call keeps the context from pointing at the input between reads.
  context_->SetByteRange(ByteRange{});
  context_->SetSeekableByteStream(nullptr);
  if (result == nullptr || out == 0) {
    // A null or empty result still goes through ReleaseFilterResult before the 0 is returned.
    ReleaseFilterResult(result, buffer, context_.get());
    return 0;
  }
  // A result longer than the buffer is cut to the buffer's length.
  const std::size_t n = std::min(out, length);
  // If the filter wrote into the caller's buffer, the bytes are already in place, so there is
  // nothing to copy or release.
  if (result != buffer) {
    std::memcpy(buffer, result, n);
    ReleaseFilterResult(result, buffer, context_.get());
  }
  return n;
}

std::size_t FilterChainByteStreamRange::WriteBytes(const void*, std::size_t) {
  throw std::system_error(EOPNOTSUPP, std::generic_category());
}

}  // namespace vro
