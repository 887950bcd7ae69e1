// A byte range of one resource.
#pragma once

#include <cstdint>

namespace vro {

// 64-bit, so media over 4 GiB read the bytes asked for.
struct ByteRange {
  std::uint64_t location = 0;  // offset of the first byte
  std::uint64_t length = 0;    // number of bytes
  bool whole = true;           // the whole resource; location and length are then ignored
};

}  // namespace vro
