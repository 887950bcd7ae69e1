// The writer a download's body goes through: it stores the bytes in the ".part" file
// (behind an 8 KiB buffer), hashes and counts them in the same pass, refuses to go past
// its limit, and reports the running count after every accepted chunk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/sha256.h"
#include "base/result.h"

namespace app {

// 2 GiB: the largest book a download accepts, and the size the books folder is kept to.
inline constexpr std::uint64_t kDownloadLimit = 2147483648ULL;

// The user's text for a book over the limit.
inline constexpr std::string_view kTooLargeText = "책 파일이 너무 커서 받을 수 없습니다.";

class Tee {
 public:
  using Progress = std::function<void(std::uint64_t written)>;

  // Creates (or truncates) `path` with permissions 0666 before the umask.
  static base::Result<Tee> create(const std::filesystem::path& path, std::uint64_t limit, Progress progress);
  Tee(Tee&& other) noexcept = default;
  Tee& operator=(Tee&&) = delete;
  Tee(const Tee&) = delete;
  ~Tee() = default;  // closes the file (unflushed bytes are dropped)

  // Accepts the whole chunk, or fails: with kTooLargeText when the total would pass the
  // limit (nothing of the chunk is stored), or with the system's text on a write error.
  base::Status write(std::string_view chunk);

  // Writes out the buffer, closes the file and answers the hex SHA-256 of all bytes.
  base::Result<std::string> finish();

  std::uint64_t written() const { return written_; }

 private:
  Tee(base::Fd fd, std::uint64_t limit, Progress progress);
  base::Status write_out(std::string_view bytes);

  base::Fd fd_;
  std::string buffer_;
  base::Sha256 sha_;
  std::uint64_t written_ = 0;
  std::uint64_t limit_;
  Progress progress_;
};

}  // namespace app
