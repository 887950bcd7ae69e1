// The whole-resource stream of a filter chain. With filters, the first request reads the
// whole input, runs the filters over it in order and serves the result from memory;
// without any, it reads straight through to the input, holding nothing.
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
  ~FilterChainByteStream() override;

  // Bytes left to read: without filters, what the input says it has left; with filters,
  // what is left of the filtered bytes, running the filters first when nothing is
  // cached yet. Never throws: a failure answers 0 and is reported by the next ReadBytes.
  std::size_t BytesAvailable() override;
  std::size_t SpaceAvailable() const override { return 0; }
  bool IsOpen() const override { return input_->IsOpen(); }
  void Close() override { input_->Close(); }
  // The filtered bytes. A filter that fails yields an empty resource; an input that
  // fails while it is read (it closes or reports an error) throws
  // std::system_error(EIO) rather than serving short data. The filtered bytes are let go
  // as soon as the last of them is read.
  std::size_t ReadBytes(void* buffer, std::size_t length) override;
  // Throws std::system_error(EOPNOTSUPP).
  std::size_t WriteBytes(const void* data, std::size_t length) override;
  bool AtEnd() const override { return input_->AtEnd() && Left() == 0; }
  int Error() const override { return input_->Error(); }

 private:
  // The output of a filter that made a new array: kept as it is rather than copied, and
  // wiped before it is released, like the buffers.
  struct FilterResult {
    unsigned char* data = nullptr;
    std::size_t size = 0;    // the output, which later filters may shorten in place
    std::size_t length = 0;  // what the filter made, all of it wiped
    void Release();
  };

  void CachingPass();
  bool FilterPass();
  // Throws std::system_error(EIO) when the input has failed.
  void CheckInput() const;
  const unsigned char* Output() const { return result_.data != nullptr ? result_.data : cache_.Data(); }
  std::size_t OutputSize() const { return result_.data != nullptr ? result_.size : cache_.Size(); }
  std::size_t Left() const { return OutputSize() - offset_; }
  void ReleaseOutput();

  std::unique_ptr<SeekableByteStream> input_;
  std::vector<std::shared_ptr<ContentFilter>> filters_;
  std::vector<std::unique_ptr<FilterContext>> contexts_;
  ByteBuffer cache_;        // the input, then the output of filters that work in place
  FilterResult result_;     // the output when the last filter that made one was a new array
  std::size_t offset_ = 0;  // bytes of the output already read
  bool cached_ = false;
};

}  // namespace vro
