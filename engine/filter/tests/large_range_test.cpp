// Ranged reads of media beyond 4 GiB, over a generated stream that holds no bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/filter/filter_chain_byte_stream_range.h"

namespace vro {
namespace {

// 5 GiB whose byte at position p is p % 251.
class GeneratedStream : public SeekableByteStream {
 public:
  // 5 × 2^30 bytes, which is past what a 32-bit offset can reach, so a range offset truncated to
  // 32 bits would land on other bytes.
  static constexpr std::size_t kSize = std::size_t{5} << 30;
  std::size_t BytesAvailable() override { return kSize - position_; }
  std::size_t SpaceAvailable() const override { return 0; }
  bool IsOpen() const override { return true; }
  void Close() override {}
  std::size_t ReadBytes(void* buffer, std::size_t length) override {
    const std::size_t n = std::min(length, kSize - position_);
    // Each byte is computed from its absolute position, so the stream needs no storage. Because
    // 251 is not a power of two, 2^32 mod 251 = 123, so byte 2^32 + 7 is 130 rather than the 7 at
    // offset 7.
    for (std::size_t i = 0; i < n; ++i) static_cast<unsigned char*>(buffer)[i] = (position_ + i) % 251;
    position_ += n;
    return n;
  }
  std::size_t WriteBytes(const void*, std::size_t) override { return 0; }
  std::size_t Seek(std::size_t offset, std::ios_base::seekdir whence) override {
    const std::size_t base = whence == std::ios_base::cur ? position_ : whence == std::ios_base::end ? kSize : 0;
    // The result is clamped to kSize. A negative offset arrives in two's complement and wraps base
    // + offset back down.
    position_ = std::min(base + offset, kSize);
    return position_;
  }
  std::size_t Position() const override { return position_; }
  void Flush() override {}
  // No clone is offered.
  std::shared_ptr<SeekableByteStream> Clone() const override { return nullptr; }

 private:
  std::size_t position_ = 0;
};

TEST(LargeRangeTest, OffsetsBeyondFourGiBReadTheBytesAskedFor) {
  FilterChainByteStreamRange stream(std::make_unique<GeneratedStream>(), nullptr, nullptr);
  // The three offsets are one below 4 GiB, 4 GiB + 7 and 4.5 GiB + 3. If the offset were cut to 32
  // bits, the second one would read bytes 7..10 instead of 130..133.
  for (const std::uint64_t offset : {std::uint64_t{7}, (std::uint64_t{1} << 32) + 7, (std::uint64_t{9} << 29) + 3}) {
    ByteRange range{offset, 4, false};
    unsigned char buffer[4] = {};
    ASSERT_EQ(stream.ReadBytes(buffer, sizeof buffer, range), 4u) << offset;
    // Each byte must match the generator at its own absolute position.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], (offset + i) % 251) << offset;
  }
}

}  // namespace
}  // namespace vro
