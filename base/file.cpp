#include "base/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/text.h"

namespace base {

std::filesystem::path part_path(const std::filesystem::path& target) {
  return std::filesystem::path(target.native() + ".part");
}

namespace {

// Writes and flushes `bytes` to the new file `fd`, then closes it.
Status write_and_close(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return err(os_error_text(e));
  }
  if (::close(fd) != 0) return err(os_error_text(errno));
  return {};
}

// Two writers of one target (say, two library scans saving the same sidecar) would share
// its temporary file; one lock for all writes keeps them apart.
std::mutex write_lock;

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::lock_guard lock(write_lock);
  const std::filesystem::path temp = part_path(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return err(os_error_text(errno));
  Status written = write_and_close(fd, bytes);
  if (written.ok() && std::rename(temp.c_str(), target.c_str()) != 0) written = err(os_error_text(errno));
  if (!written.ok()) ::unlink(temp.c_str());
  return written;
}

}  // namespace base
