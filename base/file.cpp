/*
 * Thin wrappers over POSIX calls that turn failures into Results carrying os_error_text(errno). Fd
 * and Directory own a descriptor or a DIR* and close it when destroyed or move-assigned, while the
 * readers and writers only borrow an Fd. An atomic write runs under one process-wide mutex:
 * write_and_close writes, fsyncs and closes a .part file, which is renamed over the target only
 * when all of that succeeded.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/text.h"

namespace base {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor already held so a move-assignment never leaks it; the self-check keeps
    // x = std::move(x) from closing the descriptor it keeps.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Fd> open_for_reading(const std::filesystem::path& path, int dir) {
  const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  return Fd(fd);
}

Result<std::string> read_all(const Fd& fd, size_t limit) {
  // A regular file's size, plus one byte to see its end, is usually all one read takes;
  // anything else (a pipe, a file of /proc, a file that grew) is read into a buffer that
  // doubles.
  size_t step = 64 * 1024;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    step = static_cast<size_t>(st.st_size) + 1;
  std::string bytes;
  size_t used = 0;
  while (used < limit) {
    // The buffer grows only when full, by step or by what it already holds, whichever is more,
    // capped at limit. For example, a pipe with a step of 64 KiB grows to 64, 128 and then 256
    // KiB.
    if (used == bytes.size()) bytes.resize(used + std::min(limit - used, std::max(step, used)));
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    // A read of 0 is the end of the file; the unused tail of the buffer is cut off after the loop.
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  TRY_ASSIGN(const Fd fd, open_for_reading(path));
  return read_all(fd);
}

Result<size_t> read_at(const Fd& fd, uint64_t offset, void* out, size_t n) {
  auto* p = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    // Each retry reads at offset + done, so a short read goes on where it stopped.
    const ssize_t got = ::pread(fd.get(), p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return err(os_error_text(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

FileVersion FileVersion::of(const struct stat& st) {
  return {static_cast<int64_t>(st.st_dev),
          static_cast<int64_t>(st.st_ino),
          st.st_size,
          st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
}

namespace {

// The one write loop: `put` writes some of the bytes it is given, as write(2) does.
template <class Put>
Status put_all(std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const ssize_t n = put(bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Status write_all(const Fd& fd, std::string_view bytes) {
  return put_all(bytes, [&fd](std::string_view rest) { return ::write(fd.get(), rest.data(), rest.size()); });
}

Status send_all(const Fd& socket, std::string_view bytes) {
  return put_all(bytes, [&socket](std::string_view rest) {
    return ::send(socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
  });
}

Status remove_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return err(os_error_text(errno));
}

Result<Directory> Directory::open(const std::filesystem::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return err(os_error_text(errno));
  return Directory(dir);
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

Directory::~Directory() {
  if (dir_ != nullptr) ::closedir(dir_);
}

int Directory::fd() const { return ::dirfd(dir_); }

Result<const dirent*> Directory::next() {
  // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
  // errno is cleared first to tell the two apart.
  errno = 0;
  const dirent* entry = ::readdir(dir_);
  if (entry == nullptr && errno != 0) return err(os_error_text(errno));
  return entry;
}

std::filesystem::path part_path(const std::filesystem::path& target) {
  return std::filesystem::path(target.native() + std::string(kPartExtension));
}

namespace {

// Writes and flushes `bytes` to the new file `fd`, then closes it.
Status write_and_close(Fd fd, std::string_view bytes) {
  TRY(write_all(fd, bytes));
  // The data is flushed before the rename, so a crash after it cannot leave the target naming a
  // file whose bytes never reached the disk.
  if (::fsync(fd.get()) != 0) return err(os_error_text(errno));
  // The descriptor is closed here rather than by ~Fd, so that an error reported by close still
  // fails the write; release keeps the destructor from closing it a second time.
  if (::close(fd.release()) != 0) return err(os_error_text(errno));
  return {};
}

// Two writers of one target (say, two library scans saving the same sidecar) would share
// its temporary file; one lock for all writes keeps them apart.
std::mutex write_lock;

}  // namespace

Result<Fd> memory_file(std::string_view bytes) {
  Fd fd(::memfd_create("vireo", MFD_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  TRY(write_all(fd, bytes));
  return fd;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::lock_guard lock(write_lock);
  const std::filesystem::path temp = part_path(target);
  // O_TRUNC empties any .part file left by an earlier failed or crashed write of the same target.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return err(os_error_text(errno));
  Status written = write_and_close(std::move(fd), bytes);
  if (written.ok() && std::rename(temp.c_str(), target.c_str()) != 0) written = err(os_error_text(errno));
  // Any failure, whether in writing or in renaming, removes the temporary file; the result of the
  // unlink itself is ignored.
  if (!written.ok()) ::unlink(temp.c_str());
  return written;
}

}  // namespace base
