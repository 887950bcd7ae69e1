/*
 * Opens a regular file, records its size once at opening, and serves positional reads that must
 * return exactly the bytes asked for within that size.
 */
#include "vizavev/zip/zip_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/text.h"

namespace vizavev::zip {

base::Result<File> File::open(const std::string& path) {
  TRY_ASSIGN(base::Fd fd, base::open_for_reading(path));
  return open(std::move(fd));
}

base::Result<File> File::open(base::Fd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::err(base::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return base::err("not a regular file");
  return File(std::move(fd), static_cast<uint64_t>(st.st_size));
}

base::Status File::read_at(uint64_t offset, void* out, size_t n) const {
  // Written as n > size_ - offset so offset + n cannot overflow; with size 100, offset 90 and n
  // 20, the check 20 > 10 fails before any read.
  if (offset > size_ || n > size_ - offset) return base::err("read past the end of the archive file");
  TRY_ASSIGN(const size_t got, base::read_at(fd_, offset, out, n));
  if (got < n) return base::err("unexpected end of the archive file");
  return {};
}

}  // namespace vizavev::zip
