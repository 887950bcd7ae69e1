/*
 * Implements ZipArchive over one libzip handle, plus a private ZipReader for ArchiveReader access.
 * AdoptZip wraps the handle in a shared owner whose deleter closes it, and pairs it with a
 * recursive mutex. Each method that calls libzip locks that mutex, and readers and streams take
 * shares of both. The handle is therefore closed, and pending deletions and folders written, only
 * when the last share goes. The constructor tries zip_open on the path first and falls back to a
 * read-only descriptor.
 */
#include "engine/archive/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "engine/io/utf8_path.h"
#include "engine/io/zip_file_byte_stream.h"

namespace vro {

namespace {

// Turns a libzip error code into its text through a temporary zip_error_t, which is freed before
// returning.
std::string LibzipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

// Reads one entry. It holds shares of the handle and of the lock like a stream, so it
// stays valid whatever outlives what.
class ZipReader : public ArchiveReader {
 public:
  // Takes ownership of entry and closes it in the destructor. total_ and left_ both start at the
  // recorded size.
  ZipReader(zip_file_t* entry, std::uint64_t size, std::shared_ptr<zip_t> keep_alive,
            std::shared_ptr<std::recursive_mutex> lock)
      : keep_alive_(std::move(keep_alive)), lock_(std::move(lock)), entry_(entry), total_(size), left_(size) {}
  // The entry is closed under the lock. keep_alive_ is destroyed only after this body runs, so the
  // handle is still open here.
  ~ZipReader() override {
    auto lock = LockZip(lock_);
    zip_fclose(entry_);
  }

  // AtEnd goes by the recorded size left, not by what libzip returned last.
  bool AtEnd() const override { return entry_ == nullptr || left_ == 0; }
  std::ptrdiff_t Read(void* buffer, std::size_t length) override {
    auto lock = LockZip(lock_);
    int code = 0;
    // ReadEntry gets left_ along with the buffer. Only a positive count lowers left_, and 0 or a
    // negative result reaches the caller unchanged.
    const zip_int64_t n = ReadEntry(entry_, buffer, length, left_, code);
    if (n > 0) left_ -= static_cast<std::uint64_t>(n);
    return static_cast<std::ptrdiff_t>(n);
  }
  std::size_t TotalSize() const override { return total_; }
  // Position is derived from the two sizes: an entry recorded at 14 bytes with 14 read leaves
  // left_ at 0, so Position is 14.
  std::size_t Position() const override { return total_ - left_; }

 private:
  // Declared first, so it is destroyed last, after lock_ and after the entry has been closed.
  std::shared_ptr<zip_t> keep_alive_;
  std::shared_ptr<std::recursive_mutex> lock_;
  zip_file_t* entry_;
  std::uint64_t total_;
  std::uint64_t left_;
};

}  // namespace

ZipArchive::ZipItemInfo::ZipItemInfo(const zip_stat_t& stat) {
  // A null name becomes an empty path.
  SetPath(stat.name != nullptr ? stat.name : "");
  SetIsStored(stat.comp_method == ZIP_CM_STORE);
  SetCompressedSize(stat.comp_size);
  SetUncompressedSize(stat.size);
}

ZipArchive::ZipArchive(const std::string& path) {
  int code = 0;
  zip_t* handle = zip_open(EnsureUtf8Path(path).c_str(), 0, &code);
  if (handle == nullptr) {
    // Try once more through a plain descriptor (libzip then reads only), so that the
    // failure text tells what each attempt met.
    const std::string first = LibzipMessage(code);
    // The fallback opens the path exactly as given, while zip_open got EnsureUtf8Path(path).
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd == -1) {
      // errno is saved before perror, which may change it.
      const int open_errno = errno;
      std::perror("Failed to open file");
      throw std::runtime_error("zip_open() failed (" + first + ") and open() failed (errno " +
                               std::to_string(open_errno) + ")");
    }
    handle = zip_fdopen(fd, 0, &code);
    if (handle == nullptr) {
      ::close(fd);
      throw std::runtime_error("zip_open() failed (" + first + "), zip_fdopen() failed (" + LibzipMessage(code) +
                               ")");
    }
  }
  SetPath(path);
  AdoptZip(handle);
}

ZipArchive::~ZipArchive() = default;

void ZipArchive::AdoptZip(zip_t* handle) {
  // zip_ is cleared first, so it is null if the mutex cannot be made and the handle gets closed.
  zip_ = nullptr;
  if (handle == nullptr) {
    owner_.reset();
    return;
  }
  // A failed write-back must still free the handle.
  const auto close = [](zip_t* zip) {
    // zip_close writes pending changes. If it fails, zip_discard frees the handle without writing
    // them.
    if (zip_close(zip) != 0) zip_discard(zip);
  };
  std::shared_ptr<std::recursive_mutex> mutex;
  try {
    // The mutex is made before the owner, so a failure here can still close the handle by hand.
    mutex = std::make_shared<std::recursive_mutex>();
  } catch (...) {
    close(handle);
    throw;
  }
  // When it cannot allocate, shared_ptr's constructor runs the deleter on the handle
  // itself before it throws.
  owner_ = std::shared_ptr<zip_t>(handle, close);
  // These assignments release any shares held before, which closes an earlier handle once no
  // stream holds it.
  mutex_ = std::move(mutex);
  zip_ = handle;
}

void ZipArchive::EachItem(std::function<void(const ArchiveItemInfo&)> visitor) const {
  auto lock = LockZip(mutex_);
  const auto count = static_cast<std::int32_t>(zip_get_num_entries(zip_, 0));
  for (std::int32_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    // An entry whose stat fails is skipped rather than reported.
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    // The visitor runs under the lock. Because the mutex is recursive, the visitor may call back
    // into the archive on the same thread.
    visitor(ZipItemInfo(stat));
  }
}

bool ZipArchive::ContainsItem(const std::string& path) const {
  auto lock = LockZip(mutex_);
  // ZipEntryName maps the caller's path to an entry name. As the tests show, it drops one leading
  // slash and decodes %20.
  return zip_name_locate(zip_, ZipEntryName(path).c_str(), 0) >= 0;
}

bool ZipArchive::DeleteItem(const std::string& path) {
  auto lock = LockZip(mutex_);
  const zip_int64_t index = zip_name_locate(zip_, ZipEntryName(path).c_str(), 0);
  // Only an entry that was found is deleted, and the deletion reaches the file only at the last
  // zip_close.
  return index >= 0 && zip_delete(zip_, static_cast<zip_uint64_t>(index)) == 0;
}

bool ZipArchive::CreateFolder(const std::string& path) {
  auto lock = LockZip(mutex_);
  // zip_dir_add returns the new entry's index, so any value of 0 or more means success.
  return zip_dir_add(zip_, ZipEntryName(path).c_str(), 0) >= 0;
}

// The path goes to the stream as given, and the stream decodes escapes itself. The second argument
// is ignored.
std::unique_ptr<ByteStream> ZipArchive::ByteStreamAtPath(const std::string& path, bool) const {
  auto lock = LockZip(mutex_);
  auto stream = std::make_unique<ZipFileByteStream>(zip_, path, 0);
  // These shares are what let the stream keep reading after the archive is destroyed.
  stream->ShareArchive(owner_, mutex_);
  return stream;
}

std::unique_ptr<ArchiveReader> ZipArchive::ReaderAtPath(const std::string& path) const {
  // An object with no adopted handle returns nullptr here instead of passing a null handle to
  // libzip.
  if (zip_ == nullptr) return nullptr;
  auto lock = LockZip(mutex_);
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The name is used exactly as given, without ZipEntryName. The expansion check runs before the
  // entry is opened, so an entry that fails it throws rather than yielding a reader.
  if (zip_stat(zip_, path.c_str(), 0, &stat) == 0) CheckEntryExpansion(stat);
  zip_file_t* entry = zip_fopen_index(zip_, static_cast<zip_uint64_t>(static_cast<std::int32_t>(stat.index)), 0);
  // A missing name leaves stat as zip_stat_init set it, and the tests expect nullptr for that
  // case.
  if (entry == nullptr) return nullptr;
  return std::make_unique<ZipReader>(entry, stat.size, owner_, mutex_);
}

// This archive never hands out writers: the result is always nullptr.
std::unique_ptr<ByteStream> ZipArchive::WriterAtPath(const std::string&, bool, bool) { return nullptr; }

ArchiveItemInfo ZipArchive::InfoAtPath(const std::string& path) const {
  auto lock = LockZip(mutex_);
  zip_stat_t stat;
  if (zip_stat(zip_, ZipEntryName(path).c_str(), 0, &stat) != 0) {
    // The message names the caller's path, not the mapped entry name.
    throw std::runtime_error("zip_stat(" + path + ") - " + zip_strerror(zip_));
  }
  return ZipItemInfo(stat);
}

}  // namespace vro
