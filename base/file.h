// File access: an owning descriptor, whole-file and positional reads, full writes, folder
// listings, the version of a file, and writes that are never seen half-done (sidecars,
// annotations).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace base {

// An open file descriptor, closed once when its owner goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  // Gives the descriptor up to a new owner; this one then holds none.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens `path` for reading; a relative path is taken from the folder `dir` (a folder's
// descriptor, or AT_FDCWD for the working folder). Fails with the system's error text.
Result<Fd> open_for_reading(const std::filesystem::path& path, int dir = AT_FDCWD);

// The bytes from the file position of `fd` to the end of the file, or the first `limit` of
// them. Interrupted and short reads are read on, so a pipe gives all that was written to it.
Result<std::string> read_all(const Fd& fd, size_t limit = std::numeric_limits<size_t>::max());

// The whole file at `path`; fails with the system's error text.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads up to `n` bytes at `offset` of `fd` into `out` without moving its file position, so
// several threads may share one descriptor. Interrupted and short reads are read on; fewer
// than `n` bytes come back only at the end of the file. The count read, or the system's
// error text.
Result<size_t> read_at(const Fd& fd, uint64_t offset, void* out, size_t n);

// A file that lives in memory only, without a name or a place on disk, holding `bytes`:
// for bytes that must be read by position as a file is, and must never reach a disk.
// Fails with the system's error text.
Result<Fd> memory_file(std::string_view bytes);

// Writes all of `bytes` to `fd`, on through interrupted and short writes; fails with the
// system's error text.
Status write_all(const Fd& fd, std::string_view bytes);

// write_all for a socket: a peer that has gone fails the write instead of raising SIGPIPE.
Status send_all(const Fd& socket, std::string_view bytes);

// Removes the file `path`; a file that is not there is no failure. Fails with the
// system's error text.
Status remove_if_present(const std::filesystem::path& path);

// An open folder whose entries are read one at a time; closed when its owner goes, also
// when an exception passes.
class Directory {
 public:
  // Opens the folder `path`; fails with the system's error text.
  static Result<Directory> open(const std::filesystem::path& path);

  Directory(Directory&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // The folder's descriptor, for lookups relative to it (fstatat, openat, unlinkat).
  int fd() const;

  // The next entry ("." and ".." among them), null at the end of the folder, or the
  // system's error text when a read fails; the listing may go on after a failure. The
  // entry lives until the next call.
  Result<const dirent*> next();

 private:
  explicit Directory(DIR* dir) : dir_(dir) {}
  DIR* dir_ = nullptr;
};

// Which version of a file a path names: a file replaced, rewritten, resized, touched or
// renamed has another one. The change time is in it because the modification time can be
// set back to an earlier value, while any write or metadata change moves the change time.
struct FileVersion {
  int64_t device = 0;
  int64_t inode = 0;
  int64_t size = 0;
  int64_t modified_s = 0;
  int64_t modified_ns = 0;
  int64_t changed_s = 0;
  int64_t changed_ns = 0;

  static FileVersion of(const struct stat& st);
  bool operator==(const FileVersion&) const = default;
};

// The extension of files still being written, as std::filesystem spells it. The start-up
// clean-up removes every file of the books folder that has it.
inline constexpr std::string_view kPartExtension = ".part";

// The temporary name a write of `target` goes through: the full name followed by ".part",
// so the start-up clean-up removes one left by a crash.
std::filesystem::path part_path(const std::filesystem::path& target);

// Writes `bytes` to part_path(target), flushes it to disk, then renames it over `target`
// in one step. A reader sees the old content or the new one, never a mix. The error is
// the system's error text; a failed write removes its temporary file. Safe to call from
// several threads, also for the same target.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace base
