// An open file read by position only (pread), so one File may serve several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/file.h"
#include "base/result.h"

namespace vizavev::zip {

class File {
 public:
  // Opens `path` for reading; fails with the system's error text.
  static base::Result<File> open(const std::string& path);
  // The file `fd` was opened on; fails when it is no regular file.
  static base::Result<File> open(base::Fd fd);

  // The file's size when it was opened.
  uint64_t size() const { return size_; }

  // Reads exactly `n` bytes at `offset` into `out`. Fails, without reading, when the range
  // passes the end of the file, and with the system's error text when the read fails.
  base::Status read_at(uint64_t offset, void* out, size_t n) const;

  // The descriptor the file was opened with.
  const base::Fd& fd() const { return fd_; }

 private:
  File(base::Fd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}

  base::Fd fd_;
  uint64_t size_;
};

}  // namespace vizavev::zip
