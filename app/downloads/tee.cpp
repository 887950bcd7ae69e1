#include "app/downloads/tee.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace app {

using base::err;
using base::Result;
using base::Status;

namespace {
constexpr size_t kBufferSize = 8192;
}

Result<Tee> Tee::create(const std::filesystem::path& path, std::uint64_t limit, Progress progress) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return err(base::os_error_text(errno));
  return Tee(fd, limit, std::move(progress));
}

Tee::Tee(int fd, std::uint64_t limit, Progress progress) : fd_(fd), limit_(limit), progress_(std::move(progress)) {
  buffer_.reserve(kBufferSize);
}

Tee::Tee(Tee&& other) noexcept
    : fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      sha_(std::move(other.sha_)),
      written_(other.written_),
      limit_(other.limit_),
      progress_(std::move(other.progress_)) {
  other.fd_ = -1;
}

Tee::~Tee() {
  if (fd_ >= 0) ::close(fd_);
}

Status Tee::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(base::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status Tee::write(std::string_view chunk) {
  if (chunk.size() > limit_ - written_) return err(std::string(kTooLargeText));
  written_ += chunk.size();
  if (buffer_.size() + chunk.size() > kBufferSize) {
    if (auto s = write_out(buffer_); !s) return s;
    buffer_.clear();
  }
  if (chunk.size() >= kBufferSize) {
    if (auto s = write_out(chunk); !s) return s;  // large chunks skip the buffer
  } else {
    buffer_.append(chunk);
  }
  sha_.update(chunk);
  if (progress_) progress_(written_);
  return {};
}

Result<std::string> Tee::finish() {
  if (auto s = write_out(buffer_); !s) return s.take_error();
  buffer_.clear();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return err(base::os_error_text(errno));
  return sha_.hex_digest();
}

}  // namespace app
