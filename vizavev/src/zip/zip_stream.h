// Streaming decompressors backed by libraries (zlib, libbz2, liblzma, libzstd).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "util/result.h"

namespace vizavev::zip {

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;

  // Consumes from the front of `in` and writes to the front of `out`, shrinking both by
  // what was used. `in_end` says no input follows `in`. True once the stream has ended.
  virtual Result<bool> step(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool in_end) = 0;
};

// Raw deflate (method 8).
Result<std::unique_ptr<StreamDecoder>> make_inflate_decoder();

}  // namespace vizavev::zip
