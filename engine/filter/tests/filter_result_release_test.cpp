// A filter's result array is served as it is, not copied, and released as soon as its last
// byte is read, or with the stream when it is dropped unread; the leak check of the
// sanitizer builds catches a result left behind.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>

#include "engine/archive/zip_archive.h"
#include "engine/filter/filter_chain.h"
#include "test_support/zip_fixture.h"

namespace vro {
namespace {

constexpr std::size_t kResultSize = 64 << 20;

// A result of 64 MiB, its last byte marked.
class LargeResultFilter : public ContentFilter {
 public:
  LargeResultFilter() : ContentFilter([](auto) { return true; }) {}
  void* FilterData(FilterContext*, void*, std::size_t, std::size_t* out) override {
    auto* result = new unsigned char[kResultSize]();
    result[kResultSize - 1] = '!';
    *out = kResultSize;
    return result;
  }
};

// Bytes the C library holds in blocks of their own, as it holds blocks this large.
std::size_t MappedBytes() { return mallinfo2().hblkhd; }

TEST(FilterResultRelease, AResultGoesWithItsLastByteOrWithTheStream) {
  testing::TempDir dir;
  testing::WriteZip(dir / "book.zip", {{"text.txt", "abcdefghij", false}});
  ZipArchive archive(dir / "book.zip");
  FilterChain chain({std::make_shared<LargeResultFilter>()});
  const auto stream = [&] {
    return chain.GetFilterChainByteStream(nullptr,
                                          std::unique_ptr<SeekableByteStream>(static_cast<SeekableByteStream*>(
                                              archive.ByteStreamAtPath("text.txt").release())));
  };
  [[maybe_unused]] const std::size_t before = MappedBytes();

  auto read_out = stream();
  std::string bytes(kResultSize, '\0');
  ASSERT_EQ(read_out->ReadBytes(bytes.data(), bytes.size()), kResultSize);
  EXPECT_EQ(bytes.back(), '!');
  std::string().swap(bytes);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(MappedBytes(), before + kResultSize);
#endif
  char rest[4];
  EXPECT_EQ(read_out->ReadBytes(rest, sizeof rest), 0u);

  for (int round = 0; round < 3; ++round) {
    auto dropped = stream();
    EXPECT_EQ(dropped->ReadBytes(rest, sizeof rest), sizeof rest);
  }
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(MappedBytes(), before + kResultSize);
#endif
}

}  // namespace
}  // namespace vro
