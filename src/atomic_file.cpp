/*
 * Writes a file by filling a sibling "<target>.part" file, syncing it to disk and then renaming it
 * over the target. A reader of the target sees either its old contents or the complete new ones.
 * On a failure the error text of that step's errno is returned, and the .part file can be left
 * behind.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/text.h"

namespace app {

std::filesystem::path part_path(const std::filesystem::path& target) {
  return std::filesystem::path(target.native() + ".part");
}

vizavev::Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temp = part_path(target);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return vizavev::err(vizavev::os_error_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write retries the same range. A short write only advances done, and the loop
    // writes the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      int e = errno;
      ::close(fd);
      return vizavev::err(vizavev::os_error_text(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return vizavev::err(vizavev::os_error_text(e));
  }
  if (::close(fd) != 0) return vizavev::err(vizavev::os_error_text(errno));
  // The rename happens only after the data is synced and the descriptor is closed without error.
  if (std::rename(temp.c_str(), target.c_str()) != 0) return vizavev::err(vizavev::os_error_text(errno));
  return {};
}

}  // namespace app
