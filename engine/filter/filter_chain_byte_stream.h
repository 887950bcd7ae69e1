// The whole-resource stream of a filter chain: on the first request it reads the whole
// input, runs the filters over it in order and serves the result from memory.
#pragma once

#include <memory>
#include <vector>

#include "engine/filter/byte_buffer.h"
#include "engine/filter/content_filter.h"
#include "engine/io/byte_stream.h"

namespace vro {

class FilterChainByteStream : public ByteStream {
 public:
  // Makes one context per filter for `item`; reads nothing yet.
  FilterChainByteStream(std::unique_ptr<SeekableByteStream> input,
                        std::vector<std::shared_ptr<ContentFilter>> filters,
                        const std::shared_ptr<const ManifestItem>& item);

  // Bytes left to read; runs the filters first when nothing is cached yet. Never
  // throws: a failure answers 0 and is reported by the next ReadBytes.
  std::size_t BytesAvailable() override;
  std::size_t SpaceAvailable() const override { return 0; }
  bool IsOpen() const override { return input_->IsOpen(); }
  void Close() override { input_->Close(); }
  // The filtered bytes. A filter that fails yields an empty resource; an input that
  // fails while it is read (it closes or reports an error) throws
  // std::system_error(EIO) rather than serving short data.
  std::size_t ReadBytes(void* buffer, std::size_t length) override;
  // Throws std::system_error(EOPNOTSUPP).
  std::size_t WriteBytes(const void* data, std::size_t length) override;
  bool AtEnd() const override { return input_->AtEnd() && cache_.Size() == 0; }
  int Error() const override { return input_->Error(); }

 private:
  void CachingPass();
  bool FilterPass();

  std::unique_ptr<SeekableByteStream> input_;
  std::vector<std::shared_ptr<ContentFilter>> filters_;
  std::vector<std::unique_ptr<FilterContext>> contexts_;
  ByteBuffer cache_;
  bool cached_ = false;
};

}  // namespace vro
