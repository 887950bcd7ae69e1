// One entry of a ZIP archive read through libzip.
//
// The stream shares the archive's libzip handle and its recursive mutex: the archive
// installs both with ShareArchive() right after construction, so the handle stays open
// while the stream lives (it may outlive the archive object) and no two libzip calls on
// one handle run at once. Every libzip call of the stream is made under that mutex.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/io/byte_stream.h"

namespace vro {

// The ZIP entry name for a path: percent escapes are decoded when the path holds a '%'
// (base::percent_decode_promoting), then one leading '/' is dropped.
std::string ZipEntryName(const std::string& path);

// Holds an archive's lock, or nothing when the archive has none (ZIP over HTTP may not).
std::unique_lock<std::recursive_mutex> LockZip(const std::shared_ptr<std::recursive_mutex>& lock);

// The one read of entry data: at most `length` bytes from an entry that has `left` bytes
// to go before its recorded size. An entry is exactly its recorded size: data that ends
// before it or runs on past it is corrupt, and the read fails (-1) with ZIP_ER_INCONS in
// `error`; a libzip failure (a bad CRC among them) leaves its own code there. A read
// that reaches the recorded end checks the CRC then, so a corrupt entry read in one
// piece fails too.
zip_int64_t ReadEntry(zip_file_t* entry, void* buffer, std::uint64_t length, std::uint64_t left, int& error);

// Refuses, before a byte is inflated, a compressed entry whose recorded size breaks the
// expansion rule every reader of a book applies (base/book_limits.h): throws
// std::runtime_error "entry expands too far: N bytes from M compressed bytes". Reads
// cannot outgrow the recorded size (ReadEntry), so this bounds what an entry yields.
void CheckEntryExpansion(const zip_stat_t& stat);

class ZipFileByteStream : public SeekableByteStream {
 public:
  // Opens the entry that `path` names (ZipEntryName) in `archive`; IsOpen() tells
  // whether it exists. An entry that expands too far throws (CheckEntryExpansion).
  ZipFileByteStream(zip_t* archive, const std::string& path, int flags);
  ~ZipFileByteStream() override;

  // Gives the stream a share of the archive's handle and of its lock. Either may be
  // empty: the stream then neither keeps the handle alive nor locks.
  void ShareArchive(std::shared_ptr<zip_t> keep_alive, std::shared_ptr<std::recursive_mutex> lock);

  std::size_t BytesAvailable() override;
  std::size_t SpaceAvailable() const override;
  bool IsOpen() const override;
  void Close() override;
  // A read error (bad CRC, broken deflate data) closes the stream, sets AtEnd() and
  // leaves the libzip error code in Error(), so it can't pass for a clean end.
  std::size_t ReadBytes(void* buffer, std::size_t length) override;
  std::size_t WriteBytes(const void* data, std::size_t length) override;

  // Moves the stream's own position and count at once and returns the new position
  // (SIZE_MAX on a closed stream). The entry is repositioned by the next read: a seek
  // in libzip where it can (stored entries), otherwise reading forward, or reopening
  // the entry when the target lies behind.
  std::size_t Seek(std::size_t offset, std::ios_base::seekdir whence) override;
  std::size_t Position() const override;
  void Flush() override;
  // Always empty: an entry can't be cloned.
  std::shared_ptr<SeekableByteStream> Clone() const override;

  virtual bool Open(zip_t* archive, const std::string& path, int flags);

  const std::string& EntryName() const { return name_; }

 private:
  // Brings libzip's position in the entry to position_; false (stream closed, error
  // set) when that fails.
  bool Reposition();
  void Fail(int code);

  zip_file_t* entry_ = nullptr;
  std::shared_ptr<zip_t> keep_alive_;
  std::shared_ptr<std::recursive_mutex> lock_;
  zip_t* archive_ = nullptr;
  std::string name_;
  int flags_ = 0;
  // Stored, unencrypted entries are the ones zip_fseek can position.
  bool seekable_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t available_ = 0;
  std::uint64_t position_ = 0;
  // Where libzip stands in the entry; differs from position_ after a seek until the
  // next read.
  std::uint64_t entry_position_ = 0;
};

}  // namespace vro
