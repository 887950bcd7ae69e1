// The reading core's ZIP reader: central directory (ZIP64 included), entries in stored
// order, read by exact name. Methods: stored, deflate, deflate64, bzip2, LZMA, XZ, PPMd
// and Zstandard. CRC-32 is checked, and an entry that inflates past its recorded size
// fails instead of growing without bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace vizavev::zip {

struct Entry {
  std::string name;          // as stored, not normalised
  uint64_t size = 0;         // uncompressed size recorded in the central directory
  uint64_t compressed_size = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  bool encrypted = false;
  uint64_t local_header_offset = 0;
};

// An open archive. Reads are positional, so one Archive may be read from several threads.
class Archive {
 public:
  // Reads the central directory of the file at `path`.
  static Result<Archive> open(const std::string& path);

  // Every entry, in central-directory order.
  const std::vector<Entry>& entries() const { return entries_; }

  // The entry named exactly `name`, or null.
  const Entry* find(std::string_view name) const;

  // Finds `name` and reads its local header without reading its data. Fails with
  // "specified file not found in archive" for a missing name, and for an encrypted entry
  // or an unreadable header with a description of that.
  Result<const Entry*> locate(std::string_view name) const;

  // The whole uncompressed content of `entry` (from entries() or locate()).
  Result<std::string> read(const Entry& entry) const;

 private:
  struct File;
  std::shared_ptr<File> file_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, size_t> index_;
};

}  // namespace vizavev::zip
