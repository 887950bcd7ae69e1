// A byte range of one resource.
#pragma once

#include <cstdint>

namespace vro {

struct ByteRange {
  std::uint32_t location = 0;  // offset of the first byte
  std::uint32_t length = 0;    // number of bytes
  bool whole = true;           // the whole resource; location and length are then ignored
};

}  // namespace vro
