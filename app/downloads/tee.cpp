/*
 * Writes a download body to a file behind an 8 KiB buffer, counting and hashing each accepted
 * chunk and reporting the running count. create opens the file. Each write checks the limit before
 * anything is stored, and finish flushes, closes and answers the digest.
 */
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
  base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return err(base::os_error_text(errno));
  return Tee(std::move(fd), limit, std::move(progress));
}

Tee::Tee(base::Fd fd, std::uint64_t limit, Progress progress)
    : fd_(std::move(fd)), limit_(limit), progress_(std::move(progress)) {
  buffer_.reserve(kBufferSize);
}

Status Tee::write_out(std::string_view bytes) { return base::write_all(fd_, bytes); }

Status Tee::write(std::string_view chunk) {
  // Written never exceeds limit, so the subtraction cannot underflow; checking before counting
  // leaves a refused chunk unstored.
  if (chunk.size() > limit_ - written_) return err(std::string(kTooLargeText));
  written_ += chunk.size();
  // The buffer is flushed before a large chunk goes straight out, so bytes reach the file in
  // order.
  if (buffer_.size() + chunk.size() > kBufferSize) {
    TRY(write_out(buffer_));
    buffer_.clear();
  }
  if (chunk.size() >= kBufferSize) {
    TRY(write_out(chunk));  // large chunks skip the buffer
  } else {
    buffer_.append(chunk);
  }
  // Every accepted chunk is hashed, buffered or not, so the digest covers exactly the counted
  // bytes.
  sha_.update(chunk);
  if (progress_) progress_(written_);
  return {};
}

Result<std::string> Tee::finish() {
  TRY(write_out(buffer_));
  buffer_.clear();
  // The descriptor is released and closed here to catch close errors; the Fd then owns nothing, so
  // it never closes it twice.
  if (::close(fd_.release()) != 0) return err(base::os_error_text(errno));
  return sha_.hex_digest();
}

}  // namespace app
