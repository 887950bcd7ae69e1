// Streaming decompressors backed by libraries (zlib, libbz2, liblzma, libzstd).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"

namespace vizavev::zip {

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;

  // Consumes from the front of `in` and writes to the front of `out`, shrinking both by
  // what was used. `in_end` says no input follows `in`. True once the stream has ended.
  virtual base::Result<bool> step(std::span<const uint8_t>& in, std::span<uint8_t>& out, bool in_end) = 0;
};

// Raw deflate (method 8).
base::Result<std::unique_ptr<StreamDecoder>> make_inflate_decoder();

// bzip2 (method 12).
base::Result<std::unique_ptr<StreamDecoder>> make_bzip2_decoder();

// Raw LZMA1 data (method 14, after the ZIP LZMA header) with the 5 property bytes of that
// header. With `end_marker` the data ends with an end-of-stream marker and `size` only
// bounds the dictionary; without it the data ends after `size` bytes of output.
base::Result<std::unique_ptr<StreamDecoder>> make_lzma_decoder(std::span<const uint8_t, 5> properties, uint64_t size,
                                                               bool end_marker);

// An .xz stream (method 95).
base::Result<std::unique_ptr<StreamDecoder>> make_xz_decoder();

// Zstandard frames (method 93).
base::Result<std::unique_ptr<StreamDecoder>> make_zstd_decoder();

}  // namespace vizavev::zip
