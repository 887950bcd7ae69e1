// Deflate64 (ZIP method 9): deflate with a 64 KiB window, length code 285 meaning base 3
// plus 16 extra bits, and distance codes 30 and 31 (14 extra bits each).
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "vizavev/zip/zip_output.h"

namespace vizavev::zip {

// Decodes the whole Deflate64 stream `in` into `out`. Fails on corrupt or truncated data,
// and at once when the output would pass out.limit(). Bytes after the final block are
// ignored.
base::Status inflate64(std::span<const uint8_t> in, Output& out);

}  // namespace vizavev::zip
