#include "zip/zip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace vizavev::zip {

base::Result<File> File::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::err(base::os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return base::err(base::os_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::err("not a regular file");
  }
  return File(fd, static_cast<uint64_t>(st.st_size));
}

File::File(File&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status File::read_at(uint64_t offset, void* out, size_t n) const {
  if (offset > size_ || n > size_ - offset) return base::err("read past the end of the archive file");
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::err(base::os_error_text(errno));
    }
    if (got == 0) return base::err("unexpected end of the archive file");
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return {};
}

}  // namespace vizavev::zip
