// The ranged stream of a filter chain: each read seeks and reads only the bytes asked
// for, raw or through the one range-capable filter that applies. Nothing is cached.
#pragma once

#include <memory>

#include "engine/filter/byte_range.h"
#include "engine/filter/content_filter.h"
#include "engine/io/byte_stream.h"

namespace vro {

class FilterChainByteStreamRange : public ByteStream {
 public:
  // `filter` and `context` are both null (raw reads) or both set.
  FilterChainByteStreamRange(std::unique_ptr<SeekableByteStream> input, std::shared_ptr<ContentFilter> filter,
                             std::unique_ptr<RangeFilterContext> context);

  std::size_t BytesAvailable() override;
  std::size_t SpaceAvailable() const override { return 0; }
  bool IsOpen() const override { return input_->IsOpen(); }
  void Close() override { input_->Close(); }
  // The whole resource: 0 unless `length` holds all of it.
  std::size_t ReadBytes(void* buffer, std::size_t length) override;
  // Up to `length` bytes of `range`; 0 when a partial range is empty or longer than
  // `length`.
  virtual std::size_t ReadBytes(void* buffer, std::size_t length, ByteRange& range);
  // Throws std::system_error(EOPNOTSUPP).
  std::size_t WriteBytes(const void* data, std::size_t length) override;
  bool AtEnd() const override { return input_->AtEnd(); }
  int Error() const override { return input_->Error(); }

 private:
  std::unique_ptr<SeekableByteStream> input_;
  std::shared_ptr<ContentFilter> filter_;
  std::unique_ptr<RangeFilterContext> context_;
};

}  // namespace vro
