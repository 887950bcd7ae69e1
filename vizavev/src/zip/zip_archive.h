// The reading core's ZIP reader: central directory (ZIP64 included), entries in stored
// order, read by exact name. Methods: stored, deflate, deflate64, bzip2, LZMA, XZ, PPMd
// and Zstandard. CRC-32 is checked, and an entry that inflates past its recorded size
// fails instead of growing without bound. An entry whose recorded size is out of all
// proportion to its compressed data (a few kilobytes claiming gigabytes) is refused
// before anything is inflated. An archive whose entries lie over each other (the
// overlapping-entries bomb) is refused as damaged when it is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/book_limits.h"
#include "base/file.h"
#include "base/open_account.h"
#include "base/result.h"

namespace vizavev::zip {

class File;

struct Entry {
  std::string_view name;  // as stored, not normalised; valid while the Archive (or a copy) lives
  uint64_t size = 0;      // uncompressed size recorded in the central directory
  uint64_t compressed_size = 0;
  uint16_t method = 0;
  uint16_t flags = 0;  // general-purpose bit flags from the central directory
  uint32_t crc32 = 0;
  bool encrypted = false;
  uint64_t local_header_offset = 0;
  // Where the next entry's local header, or after the last one the central directory,
  // begins: this entry's header and data end there at the latest.
  uint64_t span_limit = 0;
};

// An open archive. Copies share the open file and the directory, which never change;
// reads are positional, so one Archive (or its copies) may be read from several threads.
class Archive {
 public:
  // Reads the central directory of `file`, taking what it holds from `account` before it
  // holds it and leaving that charged for as long as the account lasts. Fails with a
  // description when the file is not a readable ZIP archive. Refused, with
  // base::check_document_size's text naming `name` and the kind kTooLarge, when what the
  // end record claims (the directory's bytes and what each entry it counts takes beside
  // them) is more than the account has left, before any of it is read; and when the
  // directory read so far and its entries would take more, where that is found. Refused,
  // of the kind kDamagedContent, when two entries lie over each other or one runs into
  // the central directory, each taken as the least it can cover: its local header with
  // the name the directory gives it, and its compressed data.
  static base::Result<Archive> open(File file, std::string_view name, base::OpenAccount& account);
  // The same for the file at `path`, in an account of its own as large as one open's.
  static base::Result<Archive> open(const std::string& path);

  // Every entry, in central-directory order.
  const std::vector<Entry>& entries() const;
  // What the directory takes in memory, shared by every copy, as its account was charged:
  // its records, and some 130 bytes an entry beside them.
  uint64_t held_bytes() const;

  // The entry named exactly `name` (bytes compared; the first one if several share it),
  // or null. The pointer lives as long as any copy of this Archive.
  const Entry* find(std::string_view name) const;

  // Finds `name` and reads its local header without reading its data. Fails with
  // "specified file not found in archive" for a missing name, and for an encrypted entry
  // or an unreadable header with a description of that.
  base::Result<const Entry*> locate(std::string_view name) const;

  // Above this size, a compressed entry may expand at most kMaxExpansion times: the rule
  // of base/book_limits.h, which the package engine applies too.
  static constexpr uint64_t kExpansionFloor = base::kExpansionFloor;
  static constexpr uint64_t kMaxExpansion = base::kMaxExpansion;

  // The whole uncompressed content of `entry` (from entries() or locate()). Fails for an
  // unsupported method ("unsupported compression method N"), an entry that would expand
  // too far ("entry expands too far: N bytes from M compressed bytes"), a CRC-32
  // mismatch, corrupt data, and data that would be longer or shorter than the recorded
  // size.
  base::Result<std::string> read(const Entry& entry) const;

  // The file offset of `entry`'s data, from its local header. Fails, of the kind
  // kDamagedContent, when the header's own name and extra lengths take that data past
  // the entry's span_limit.
  base::Result<uint64_t> data_offset(const Entry& entry) const;

  // The descriptor the directory was read from; it keeps the file open while held.
  std::shared_ptr<const base::Fd> descriptor() const;

  // The size of that file when it was opened.
  uint64_t file_size() const;

 private:
  struct Directory;
  Archive(std::shared_ptr<const File> file, std::shared_ptr<const Directory> dir)
      : file_(std::move(file)), dir_(std::move(dir)) {}

  std::shared_ptr<const File> file_;
  std::shared_ptr<const Directory> dir_;
};

}  // namespace vizavev::zip
