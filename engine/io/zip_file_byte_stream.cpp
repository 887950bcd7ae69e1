/*
 * Reads one entry of a libzip archive as a seekable byte stream. Open maps a path to an entry
 * name, throws for entries whose expansion check fails, and records the size and whether the entry
 * is stored and unencrypted. Seek only moves the logical position_ and remaining count available_.
 * ReadBytes first brings libzip's own position, entry_position_, in line through Reposition, then
 * reads through ReadEntry. Failures go through Fail, which records a code, marks the end and
 * closes the entry. Open, Close, ReadBytes and Seek hold the mutex given to ShareArchive, when
 * there is one.
 */
#include "engine/io/zip_file_byte_stream.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/book_limits.h"
#include "base/percent.h"

namespace vro {

std::string ZipEntryName(const std::string& path) {
  // Decoding happens only when a '%' is present. One leading slash is dropped afterwards, so
  // "%2Fa" becomes "a" and "//a" becomes "/a".
  std::string name = path.find('%') == std::string::npos ? path : base::percent_decode_promoting(path);
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

std::unique_lock<std::recursive_mutex> LockZip(const std::shared_ptr<std::recursive_mutex>& lock) {
  // Without a mutex, the result is an empty lock that holds nothing.
  return lock ? std::unique_lock<std::recursive_mutex>(*lock) : std::unique_lock<std::recursive_mutex>();
}

// Reads at most `left` bytes, the remainder of the recorded size. It returns -1 and sets `error`
// when libzip fails or when the data differs in length from what was recorded.
zip_int64_t ReadEntry(zip_file_t* entry, void* buffer, std::uint64_t length, std::uint64_t left, int& error) {
  // A zero-length request returns before any read or end probe.
  if (length == 0) return 0;
  const std::uint64_t wanted = std::min(length, left);
  // With nothing left, n is 0, which equals `left`, so even a read at the recorded end still
  // probes for surplus data.
  const zip_int64_t n = wanted > 0 ? zip_fread(entry, buffer, wanted) : 0;
  if (n < 0) {
    error = zip_file_get_error(entry)->zip_err;
    return -1;
  }
  // libzip returned nothing while bytes were still owed, so the data ended before its recorded
  // size.
  if (n == 0 && wanted > 0) {
    error = ZIP_ER_INCONS;
    return -1;
  }
  if (static_cast<std::uint64_t>(n) == left) {
    // libzip checks the CRC and the length only when a read meets the end of the data:
    // one byte more is asked for, and there must be none.
    unsigned char extra;
    const zip_int64_t more = zip_fread(entry, &extra, 1);
    if (more != 0) {
      error = more < 0 ? zip_file_get_error(entry)->zip_err : ZIP_ER_INCONS;
      return -1;
    }
  }
  return n;
}

void CheckEntryExpansion(const zip_stat_t& stat) {
  // The check needs both sizes. Stored entries are skipped because they do not expand.
  if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE)) return;
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_STORE) return;
  if (auto rule = base::check_expansion(stat.size, stat.comp_size); !rule.ok())
    throw std::runtime_error(rule.error());
}

ZipFileByteStream::ZipFileByteStream(zip_t* archive, const std::string& path, int flags) {
  Open(archive, path, flags);
}

ZipFileByteStream::~ZipFileByteStream() { Close(); }

void ZipFileByteStream::ShareArchive(std::shared_ptr<zip_t> keep_alive, std::shared_ptr<std::recursive_mutex> lock) {
  keep_alive_ = std::move(keep_alive);
  lock_ = std::move(lock);
}


bool ZipFileByteStream::Open(zip_t* archive, const std::string& path, int flags) {
  auto lock = LockZip(lock_);
  Close();
  const std::string name = ZipEntryName(path);
  zip_stat_t stat;
  zip_stat_init(&stat);
  // If the stat fails, the check is skipped and zip_fopen alone decides whether the entry opens.
  if (zip_stat(archive, name.c_str(), 0, &stat) == 0) CheckEntryExpansion(stat);
  zip_file_t* entry = zip_fopen(archive, name.c_str(), flags);
  // Close has already run, so a failed open leaves the stream closed.
  if (entry == nullptr) return false;
  entry_ = entry;
  archive_ = archive;
  name_ = name;
  flags_ = flags;
  total_ = available_ = stat.size;
  position_ = entry_position_ = 0;
  // Only a stored, unencrypted entry is seeked with zip_fseek. Every other entry moves by reading.
  seekable_ = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_STORE &&
              (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method == ZIP_EM_NONE;
  at_end_ = false;
  error_ = 0;
  return true;
}

// A position outside the entry (a seek past either end) leaves nothing to read.
std::size_t ZipFileByteStream::BytesAvailable() { return entry_ != nullptr && position_ <= total_ ? available_ : 0; }

std::size_t ZipFileByteStream::SpaceAvailable() const { return 0; }

bool ZipFileByteStream::IsOpen() const { return entry_ != nullptr; }

void ZipFileByteStream::Close() {
  auto lock = LockZip(lock_);
  if (entry_ == nullptr) return;
  zip_fclose(entry_);
  entry_ = nullptr;
}

void ZipFileByteStream::Fail(int code) {
  // A zero code becomes ZIP_ER_READ, so Error() is nonzero after every Fail.
  error_ = code != 0 ? code : ZIP_ER_READ;
  at_end_ = true;
  // After closing, later reads return 0 at the entry_ check.
  Close();
}

bool ZipFileByteStream::Reposition() {
  if (seekable_ && zip_fseek(entry_, static_cast<zip_int64_t>(position_), SEEK_SET) == 0) {
    entry_position_ = position_;
    return true;
  }
  // libzip can't seek in compressed data (and a failed zip_fseek leaves the handle
  // failing every later read), so move by inflating: forward from where libzip stands,
  // or from the start of a freshly opened entry when the target lies behind.
  if (position_ < entry_position_ || seekable_) {
    zip_fclose(entry_);
    entry_ = zip_fopen(archive_, name_.c_str(), flags_);
    if (entry_ == nullptr) {
      Fail(zip_get_error(archive_)->zip_err);
      return false;
    }
    entry_position_ = 0;
  }
  // The scratch buffer holds at most 64 KiB. A move from 0 to 70000 reads 65536 bytes, then 4464.
  std::vector<unsigned char> scratch(std::min<std::uint64_t>(position_ - entry_position_, 1 << 16));
  while (entry_position_ < position_) {
    int code = 0;
    const zip_int64_t n = ReadEntry(entry_, scratch.data(),
                                    std::min<std::uint64_t>(position_ - entry_position_, scratch.size()),
                                    total_ - entry_position_, code);
    if (n < 0) {
      Fail(code);
      return false;
    }
    entry_position_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::size_t ZipFileByteStream::ReadBytes(void* buffer, std::size_t length) {
  auto lock = LockZip(lock_);
  if (length == 0 || entry_ == nullptr) return 0;
  // A position past the entry reads nothing, without error.
  if (position_ > total_) return 0;
  // Reposition is needed only when a Seek moved the logical position away from libzip's.
  if (position_ != entry_position_ && !Reposition()) return 0;
  int code = 0;
  // Using available_ as the limit stops reads at the recorded size and makes the read that reaches
  // it probe for surplus data.
  const zip_int64_t n = ReadEntry(entry_, buffer, length, available_, code);
  if (n < 0) {
    Fail(code);
    return 0;
  }
  available_ -= static_cast<std::uint64_t>(n);
  position_ += static_cast<std::uint64_t>(n);
  entry_position_ += static_cast<std::uint64_t>(n);
  at_end_ = available_ == 0;
  return static_cast<std::size_t>(n);
}

std::size_t ZipFileByteStream::WriteBytes(const void*, std::size_t) { return 0; }

std::size_t ZipFileByteStream::Seek(std::size_t offset, std::ios_base::seekdir whence) {
  auto lock = LockZip(lock_);
  if (whence == std::ios_base::end) {
    // Unsigned wraparound turns offsets given in two's complement into counts: 0 from the end
    // leaves 0 available, and (size_t)-10 leaves 10.
    available_ = -offset;
    position_ = total_ + offset;
  } else if (whence == std::ios_base::cur) {
    // The remaining count shrinks by exactly as much as the position grows.
    available_ -= offset;
    position_ += offset;
  } else if (whence == std::ios_base::beg) {
    available_ = total_ - offset;
    position_ = offset;
  } else {
    return position_;
  }
  // The counts are updated even on a closed stream, but SIZE_MAX is returned.
  if (entry_ == nullptr) return SIZE_MAX;
  at_end_ = available_ == 0;
  return position_;
}

std::size_t ZipFileByteStream::Position() const { return position_; }

void ZipFileByteStream::Flush() {}

// Reading one entry gives no independent copy, so nothing is cloned.
std::shared_ptr<SeekableByteStream> ZipFileByteStream::Clone() const { return nullptr; }

}  // namespace vro
