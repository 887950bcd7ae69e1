// The output buffer of one entry: it grows up to the entry's recorded size and never past
// it, so a forged size cannot make a read allocate more than the archive claims.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace vizavev::zip {

class Output {
 public:
  // The first reservation is capped so a forged huge size costs nothing up front.
  static constexpr uint64_t kFirstReservation = 16u << 20;

  explicit Output(uint64_t limit) : limit_(limit) {}

  // Free space to write into; empty only once `limit` bytes are written.
  std::span<uint8_t> room() {
    if (used_ == buf_.size() && used_ < limit_) {
      const uint64_t grown = buf_.empty() ? kFirstReservation : uint64_t{buf_.size()} * 2;
      buf_.resize(static_cast<size_t>(std::min(limit_, grown)));
    }
    return {reinterpret_cast<uint8_t*>(buf_.data()) + used_, buf_.size() - used_};
  }

  // Marks `n` bytes of the last room() as written.
  void commit(size_t n) { used_ += n; }

  uint64_t size() const { return used_; }
  uint64_t limit() const { return limit_; }

  // The bytes written so far.
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buf_.data()); }

  std::string take() && {
    buf_.resize(used_);
    return std::move(buf_);
  }

 private:
  uint64_t limit_;
  size_t used_ = 0;
  std::string buf_;
};

}  // namespace vizavev::zip
