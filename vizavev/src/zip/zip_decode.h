// Decompression of one entry's data, by its method, into exactly its recorded size.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "vizavev/zip/zip_archive.h"
#include "vizavev/zip/zip_file.h"

namespace vizavev::zip {

// Decompresses the `entry.compressed_size` bytes at `data_offset` of `file`. Fails for an
// unsupported method, corrupt data, and output longer (at once, before it grows) or
// shorter than `entry.size`. The CRC is left to the caller.
base::Result<std::string> decompress(const File& file, uint64_t data_offset, const Entry& entry);

}  // namespace vizavev::zip
