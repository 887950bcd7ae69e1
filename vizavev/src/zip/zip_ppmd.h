// PPMd (ZIP method 98, variant H as 7-Zip writes it), decoded by libarchive's ZIP reader.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "vizavev/zip/zip_output.h"

namespace vizavev::zip {

// Decodes the compressed bytes `in` of a PPMd entry into `out`, up to out.limit() bytes.
// The CRC is left to the caller.
base::Status decode_ppmd(std::span<const uint8_t> in, Output& out);

}  // namespace vizavev::zip
