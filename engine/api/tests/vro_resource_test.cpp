/*
 * Tests VROResource alone, over FakeStream, an in-memory stream whose size promise, piece size,
 * range support and thrown exceptions each test sets. load takes a stream, an encrypted flag and a
 * declared size; read then hands out at most that size, taking as many stream reads as it needs to
 * fill each request. The tests trace the sizes each read returns, the status and message left
 * after empty, null, closed and throwing input, and, for a stream that supports ranges, the
 * offsets read.
 */
#include "engine/api/vro_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors/vro_exception.h"

namespace {

constexpr std::int32_t kBadInput = static_cast<std::int32_t>(0xD1000009u);

// A stream over fixed bytes. `readable` may be shorter than `available` (a filter that
// promises more than it delivers); reads hand out at most `chunk` bytes at a time.
class FakeStream : public vro::io::IRangeByteStream {
 public:
  // available_ starts as the real byte count; tests lower or raise it afterwards to make
  // BytesAvailable differ from what ReadBytes delivers.
  FakeStream(std::string bytes, bool ranges = false) : bytes_(std::move(bytes)), ranges_(ranges) {
    available_ = bytes_.size();
  }
  std::size_t available_;
  std::size_t chunk_ = SIZE_MAX;
  bool throw_on_size_ = false, throw_on_read_ = false, throw_engine_ = false;
  // Each ReadBytesAt call, recorded in order, so a test can check which offsets and lengths the
  // resource asked for.
  std::vector<std::pair<std::size_t, std::size_t>> ranged_reads;  // offset, length

  std::size_t BytesAvailable() override {
    if (throw_on_size_) raise();
    // What remains of the promised size past the position, floored at 0: with available_ 5, bytes
    // "" and position 0 it still reports 5.
    return available_ - std::min(available_, position_);
  }
  std::size_t ReadBytes(void* buffer, std::size_t length) override {
    if (throw_on_read_) raise();
    // Bounded by the request, the piece size and the bytes really left; with bytes "0123456789",
    // chunk_ 3 and a 16-byte request it gives 3.
    const std::size_t n = std::min({length, chunk_, bytes_.size() - std::min(bytes_.size(), position_)});
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  std::size_t ReadBytesAt(void* buffer, std::size_t length, std::size_t offset) override {
    ranged_reads.emplace_back(offset, length);
    // Moves the position to the offset first, so a ranged read never depends on where an earlier
    // read stopped.
    position_ = offset;
    return ReadBytes(buffer, length);
  }
  bool IsOpen() const override { return true; }
  bool SupportsRanges() const override { return ranges_; }

 private:
  void raise() const {
    // An engine exception carries its own code and text, which the resource must pass on; any
    // other exception shows the generic mapping.
    if (throw_engine_) throw vro_exception(0xD1000027u, "inflate failed");
    throw std::runtime_error("stream broke");
  }
  std::string bytes_;
  bool ranges_;
  std::size_t position_ = 0;
};

// Collects every returned count, including the final 0, so a test can check how each request was
// filled.
std::string read_all(VROResource& r, std::size_t step, std::vector<std::size_t>* sizes = nullptr) {
  std::string out;
  std::vector<char> buffer(step);
  for (;;) {
    const std::size_t n = r.read(buffer.data(), step);
    if (sizes) sizes->push_back(n);
    if (n == 0) return out;
    out.append(buffer.data(), n);
  }
}

// Steps: 10 declared over "abcd" gives 4 then 0; 4 declared over ten bytes stops at 4; 0 declared
// falls back to the stream's 10 in 3+3+3+1; chunk 3 with step 16 still gives one read of 10,
// because read joins the stream's pieces.
TEST(VROResourceTest, WholeBufferServesTheDeclaredSize) {
  struct Case {
    std::string bytes;
    std::size_t declared, step, chunk;
    std::string expected;
    std::vector<std::size_t> reads;
  } cases[] = {
      {"abcd", 10, 16, SIZE_MAX, "abcd", {4, 0}},                     // stream shorter than declared
      {"0123456789", 4, 16, SIZE_MAX, "0123", {4, 0}},                // never more than declared
      {"0123456789", 0, 3, SIZE_MAX, "0123456789", {3, 3, 3, 1, 0}},  // the stream's own size
      {"0123456789", 10, 16, 3, "0123456789", {10, 0}},               // a stream that delivers in pieces
  };
  for (const auto& c : cases) {
    VROResource r;
    auto stream = std::make_unique<FakeStream>(c.bytes);
    stream->chunk_ = c.chunk;
    ASSERT_EQ(r.load(std::move(stream), false, c.declared), 0);
    std::vector<std::size_t> reads;
    EXPECT_EQ(read_all(r, c.step, &reads), c.expected);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(r.getLastError(), 0);
  }
}

TEST(VROResourceTest, EmptyResourcesAndFilteredResourcesWithoutData) {
  VROResource plain;
  ASSERT_EQ(plain.load(std::make_unique<FakeStream>(""), false, 0), 0);
  EXPECT_EQ(plain.getSize(), 0u);
  char buffer[8];
  EXPECT_EQ(plain.read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(plain.getLastError(), 0);

  // Declared but empty at load.
  VROResource empty;
  // Encrypted, 12 bytes declared and an empty stream: load itself fails with 288, the header's
  // VIREO_STATUS_NO_DATA.
  EXPECT_EQ(empty.load(std::make_unique<FakeStream>(""), true, 12), 288);
  EXPECT_STREQ(empty.getLastErrorMsg(), "resource produced no data after filtering (declared size 12)");

  // The filter promised bytes and delivered none: the resource fails for good.
  VROResource filtered;
  // This stream promises 5 bytes and delivers none, so load passes and the failure only shows on
  // the first read, as 6400 (VIREO_STATUS_READ_FAILED).
  auto stream = std::make_unique<FakeStream>("");
  stream->available_ = 5;
  ASSERT_EQ(filtered.load(std::move(stream), true, 7), 0);
  EXPECT_EQ(filtered.read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(filtered.getLastError(), 6400);
  EXPECT_STREQ(filtered.getLastErrorMsg(), "resource produced no data after filtering (declared size 7)");
  // After the first failure the resource stays failed, and later reads give the shorter message
  // without the declared size.
  EXPECT_EQ(filtered.read(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(filtered.getLastErrorMsg(), "resource produced no data after filtering");
}

TEST(VROResourceTest, FailureStates) {
  char buffer[8];
  VROResource fresh;
  // A resource that was never loaded behaves as closed and gives status 18.
  EXPECT_EQ(fresh.read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(fresh.getLastError(), 18);
  EXPECT_EQ(fresh.load(nullptr, false, 0), kBadInput);
  EXPECT_STREQ(fresh.getLastErrorMsg(), "Input stream is null.");

  VROResource r;
  ASSERT_EQ(r.load(std::make_unique<FakeStream>("abc"), false, 0), 0);
  // A null buffer fails that read with kBadInput but does not close the resource; close afterwards
  // still returns 0.
  EXPECT_EQ(r.read(nullptr, 3), 0u);
  EXPECT_EQ(r.getLastError(), kBadInput);
  EXPECT_STREQ(r.getLastErrorMsg(), "out buffer is nullptr.");
  EXPECT_EQ(r.close(), 0);
  EXPECT_EQ(r.read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(r.getLastError(), 18);
  EXPECT_STREQ(r.getLastErrorMsg(), "EPUB is not open");
  // getSize after close returns 0 and also leaves the not-open status.
  EXPECT_EQ(r.getSize(), 0u);
  EXPECT_EQ(r.getLastError(), 18);
}

// An exception from the stream becomes a status: engine exceptions keep their code and text, and
// others become 6144 when the size is asked for or 6400 on a read, with what() as the message.
TEST(VROResourceTest, StreamExceptionsBecomeStatuses) {
  struct Case {
    bool on_size, engine;
    std::int32_t status;
    std::string message;
  } cases[] = {
      {true, false, 6144, "stream broke"},
      {true, true, static_cast<std::int32_t>(0xD1000027u), "inflate failed"},
      {false, false, 6400, "stream broke"},
      {false, true, static_cast<std::int32_t>(0xD1000027u), "inflate failed"},
  };
  for (const auto& c : cases) {
    VROResource r;
    auto stream = std::make_unique<FakeStream>("abc");
    auto* raw = stream.get();
    ASSERT_EQ(r.load(std::move(stream), false, 3), 0);
    raw->throw_engine_ = c.engine;
    char buffer[8];
    if (c.on_size) {
      raw->throw_on_size_ = true;
      VROResource undeclared;  // the size comes from the stream only when none is declared
      auto s = std::make_unique<FakeStream>("abc");
      s->throw_engine_ = c.engine;
      auto* sraw = s.get();
      ASSERT_EQ(undeclared.load(std::move(s), false, 0), 0);
      sraw->throw_on_size_ = true;
      EXPECT_EQ(undeclared.getSize(), 0u);
      EXPECT_EQ(undeclared.getLastError(), c.status);
      EXPECT_EQ(undeclared.getLastErrorMsg(), c.message);
    } else {
      raw->throw_on_read_ = true;
      EXPECT_EQ(r.read(buffer, sizeof buffer), 0u);
      EXPECT_EQ(r.getLastError(), c.status);
      EXPECT_EQ(r.getLastErrorMsg(), c.message);
    }
  }
}

// The resource asks for each step at its own offset; the third request still asks for 4 at offset
// 8 and gets 2, and a request at offset 10 returns 0 and ends the read.
TEST(VROResourceTest, RangeModeReadsTheStreamAtThePosition) {
  VROResource r;
  auto stream = std::make_unique<FakeStream>("0123456789", true);
  auto* raw = stream.get();
  ASSERT_EQ(r.load(std::move(stream), false, 10), 0);
  std::vector<std::size_t> reads;
  EXPECT_EQ(read_all(r, 4, &reads), "0123456789");
  EXPECT_EQ(reads, (std::vector<std::size_t>{4, 4, 2, 0}));
  EXPECT_EQ(raw->ranged_reads, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {4, 4}, {8, 4}, {10, 4}}));
}

}  // namespace
