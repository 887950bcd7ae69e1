// A filter's result must be released when the whole-resource stream cannot copy it. The
// copy is made to fail by a size no allocator grants; this program lets the sanitizer's
// allocator answer such a request with null, as the C library does, and its leak check
// then catches a result left behind.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <system_error>

#include "engine/archive/zip_archive.h"
#include "engine/filter/filter_chain.h"
#include "engine/io/tests/zip_fixture.h"

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace vro {
namespace {

constexpr std::size_t kResultSize = 64 << 20;

// Returns a real result of 64 MiB but claims it is larger than any buffer can be.
class OverclaimingFilter : public ContentFilter {
 public:
  OverclaimingFilter() : ContentFilter([](auto) { return true; }) {}
  void* FilterData(FilterContext*, void*, std::size_t, std::size_t* out) override {
    *out = SIZE_MAX / 2;
    return new unsigned char[kResultSize]();
  }
};

TEST(FilterResultRelease, AResultThatCannotBeCopiedIsStillReleased) {
  testing::TempDir dir;
  testing::WriteZip(dir / "book.zip", {{"text.txt", "abcdefghij", false}});
  ZipArchive archive(dir / "book.zip");
  FilterChain chain({std::make_shared<OverclaimingFilter>()});
  [[maybe_unused]] const std::size_t mapped_before = mallinfo2().hblkhd;
  for (int round = 0; round < 3; ++round) {
    auto input = std::unique_ptr<SeekableByteStream>(
        static_cast<SeekableByteStream*>(archive.ByteStreamAtPath("text.txt").release()));
    auto stream = chain.GetFilterChainByteStream(nullptr, std::move(input));
    char buffer[16];
    try {
      stream->ReadBytes(buffer, sizeof buffer);
      ADD_FAILURE() << "a copy that cannot be made must fail the read";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENOMEM);
    }
  }
#if !defined(__SANITIZE_ADDRESS__)
  // The C library maps blocks this large on their own and unmaps them when freed.
  EXPECT_LT(mallinfo2().hblkhd, mapped_before + kResultSize);
#endif
}

}  // namespace
}  // namespace vro
