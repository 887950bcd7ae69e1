/*
 * Checks the filter registry and the two streams of a FilterChain over a zip archive written for
 * each fixture. The helper filters cover each kind of result: a new array, an in-place edit, a
 * failure, and a range filter that reads its source through a RangeFilterContext. The cases cover
 * chain order, skipping filters that do not apply, failures that yield nothing, ranged reads that
 * never skip a filter, read-only streams, and large and corrupt inputs.
 */
#include "engine/filter/filter_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "engine/archive/zip_archive.h"
#include "engine/filter/filter_chain_byte_stream.h"
#include "engine/filter/filter_chain_byte_stream_range.h"
#include "engine/filter/filter_manager.h"
#include "test_support/zip_fixture.h"

namespace vro {
namespace {

using testing::SampleText;
using testing::TempDir;
using testing::WriteZip;

// A null item. The helper filters decide whether they apply without looking at it.
const std::shared_ptr<const ManifestItem> kItem;

// Appends a suffix into a new array.
class AppendFilter : public ContentFilter {
 public:
  // With applies false, the predicate rejects every item, so the chain leaves the filter out of
  // its count and its passes.
  explicit AppendFilter(std::string suffix, bool applies = true)
      : ContentFilter([applies](std::shared_ptr<const ManifestItem>) { return applies; }),
        suffix_(std::move(suffix)) {}
  void* FilterData(FilterContext*, void* data, std::size_t length, std::size_t* out) override {
    // The result is allocated with new[], so whoever takes it frees it with delete[].
    auto* result = new unsigned char[length + suffix_.size()];
    std::memcpy(result, data, length);
    std::memcpy(result + length, suffix_.data(), suffix_.size());
    *out = length + suffix_.size();
    return result;
  }

 private:
  std::string suffix_;
};

// Drops the first bytes, in place.
class DropFrontFilter : public ContentFilter {
 public:
  explicit DropFrontFilter(std::size_t n) : ContentFilter([](auto) { return true; }), n_(n) {}
  void* FilterData(FilterContext*, void* data, std::size_t length, std::size_t* out) override {
    // The filter returns the input pointer itself, so its result lives in the caller's data.
    std::memmove(data, static_cast<char*>(data) + n_, length - n_);
    *out = length - n_;
    return data;
  }

 private:
  std::size_t n_;
};

class FailingFilter : public ContentFilter {
 public:
  FailingFilter() : ContentFilter([](auto) { return true; }) {}
  // A null result with a length of 0 is the failure signal.
  void* FilterData(FilterContext*, void*, std::size_t, std::size_t* out) override {
    *out = 0;
    return nullptr;
  }
};

// Serves upper-cased ranges, reading its source itself.
class UpperRangeFilter : public ContentFilter {
 public:
  UpperRangeFilter() : ContentFilter([](auto) { return true; }) {}
  OperatingMode GetOperatingMode() const override { return OperatingMode::ByteRanges; }
  void* FilterData(FilterContext* context, void* data, std::size_t length, std::size_t* out) override {
    auto* range = static_cast<RangeFilterContext*>(context);
    unsigned char* bytes = static_cast<unsigned char*>(data);
    // The ranged stream passes null data, so the filter reads its own range into ResultBuffer. The
    // whole-resource stream passes the data, which is upper-cased in place.
    if (bytes == nullptr) {
      SeekableByteStream* source = range->GetSeekableByteStream();
      const ByteRange& wanted = range->GetByteRange();
      source->Seek(wanted.whole ? 0 : wanted.location, std::ios_base::beg);
      // A whole request reads everything available from offset 0.
      length = wanted.whole ? source->BytesAvailable() : wanted.length;
      bytes = range->ResultBuffer(length);
      length = source->ReadBytes(bytes, length);
    }
    std::transform(bytes, bytes + length, bytes, [](unsigned char c) { return std::toupper(c); });
    *out = length;
    return bytes;
  }

 protected:
  std::unique_ptr<FilterContext> InnerMakeFilterContext(std::shared_ptr<const ManifestItem>) const override {
    return std::make_unique<RangeFilterContext>();
  }
};

// Claims byte ranges but makes the wrong kind of context.
class WrongContextFilter : public UpperRangeFilter {
 protected:
  // It still reports ByteRanges, but its context is a plain FilterContext.
  std::unique_ptr<FilterContext> InnerMakeFilterContext(std::shared_ptr<const ManifestItem>) const override {
    return std::make_unique<FilterContext>();
  }
};

using Filters = std::vector<std::shared_ptr<ContentFilter>>;

class FilterChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // text.txt holds 10 bytes and empty.txt holds none.
    WriteZip(dir_ / "book.zip", {{"text.txt", "abcdefghij", false}, {"empty.txt", "", false}});
    archive_ = std::make_unique<ZipArchive>(dir_ / "book.zip");
  }

  std::unique_ptr<SeekableByteStream> Input(const std::string& path) const {
    return std::unique_ptr<SeekableByteStream>(
        static_cast<SeekableByteStream*>(archive_->ByteStreamAtPath(path).release()));
  }

  // ReadAll reads in pieces of 4 and stops at the first read that returns 0.
  static std::string ReadAll(ByteStream& stream, std::size_t piece = 4) {
    std::string data;
    char buffer[64];
    while (std::size_t n = stream.ReadBytes(buffer, std::min(piece, sizeof buffer))) data.append(buffer, n);
    return data;
  }

  TempDir dir_;
  std::unique_ptr<ZipArchive> archive_;
};

TEST(FilterManager, OrdersRecordsByPriorityAndReplacesEqualOnes) {
  FilterManagerImpl manager;
  manager.RegisterFilter("a", 10, [](auto) { return std::make_shared<AppendFilter>("a"); });
  manager.RegisterFilter("b", 30, [](auto) { return std::make_shared<AppendFilter>("b"); });
  manager.RegisterFilter("none", 20, [](auto) { return nullptr; });
  manager.RegisterFilter("c", 5, [](auto) { return std::make_shared<AppendFilter>("c"); });
  manager.RegisterFilter("d", 5, [](auto) { return std::make_shared<AppendFilter>("d"); });  // replaces "c"
  // After registration the map holds 40 "A", 30 "b", 20 null, 10 "a" and 5 "d".
  manager.RegisterFilter("a", 40, [](auto) { return std::make_shared<AppendFilter>("A"); });

  std::shared_ptr<FilterChain> chain = manager.BuildFilterChainForPackage(nullptr);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->GetFilterChainSize(kItem), 4u);  // A, b, a, d; the null one is left out
  // "c" was replaced by "d" at priority 5, so the name "c" finds nothing. "a" matches priority 40
  // first, which yields "xA".
  EXPECT_EQ(manager.GetFilterByName("c", nullptr), nullptr);
  auto named = manager.GetFilterByName("a", nullptr);
  ASSERT_NE(named, nullptr);
  std::size_t out = 0;
  char data[1] = {'x'};
  void* result = named->FilterData(nullptr, data, 1, &out);
  EXPECT_EQ(std::string(static_cast<char*>(result), out), "xA");
  delete[] static_cast<unsigned char*>(result);

  manager.ClearRegisteredFilters();
  EXPECT_EQ(manager.BuildFilterChainForPackage(nullptr)->GetFilterChainSize(kItem), 0u);
}

// Trace: "abcdefghij" gains "1"; "-" is skipped; dropping 2 gives "cdefghij1"; "2" makes
// "cdefghij12".
TEST_F(FilterChainTest, WholeStreamAppliesFiltersInChainOrder) {
  FilterChain chain(Filters{std::make_shared<AppendFilter>("1"), std::make_shared<AppendFilter>("-", false),
                            std::make_shared<DropFrontFilter>(2), std::make_shared<AppendFilter>("2")});
  EXPECT_EQ(chain.GetFilterChainSize(kItem), 3u);
  auto stream = chain.GetFilterChainByteStream(kItem, Input("text.txt"));
  // Before reading, 10 bytes are reported available.
  EXPECT_EQ(stream->BytesAvailable(), 10u);
  EXPECT_EQ(ReadAll(*stream), "cdefghij12");
  EXPECT_TRUE(stream->AtEnd());
  // Once the result is read out, nothing is left available.
  EXPECT_EQ(stream->BytesAvailable(), 0u);

  FilterChain empty(Filters{});
  EXPECT_EQ(ReadAll(*empty.GetFilterChainByteStream(kItem, Input("text.txt"))), "abcdefghij");
}

TEST_F(FilterChainTest, WholeStreamYieldsNothingForFailuresAndEmptyResources) {
  // A failure at any point in the chain leaves the stream empty rather than serving the earlier
  // filter's output.
  FilterChain failing(Filters{std::make_shared<AppendFilter>("1"), std::make_shared<FailingFilter>()});
  auto stream = failing.GetFilterChainByteStream(kItem, Input("text.txt"));
  EXPECT_EQ(stream->BytesAvailable(), 0u);
  EXPECT_EQ(ReadAll(*stream), "");

  FilterChain chain(Filters{std::make_shared<AppendFilter>("1")});
  auto empty = chain.GetFilterChainByteStream(kItem, Input("empty.txt"));
  // Repeating the reads shows that an empty resource stays empty and sets no error.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(empty->BytesAvailable(), 0u);
    EXPECT_EQ(ReadAll(*empty), "");
  }
  EXPECT_EQ(empty->Error(), 0);
}

TEST_F(FilterChainTest, RangedStreamReadsRawRangesWithoutFilters) {
  // No filter applies here, so the ranged stream reads raw.
  FilterChain chain(Filters{std::make_shared<AppendFilter>("x", false)});
  auto stream = chain.GetFilterChainByteStreamRange(kItem, Input("text.txt"));
  auto* ranged = dynamic_cast<FilterChainByteStreamRange*>(stream.get());
  ASSERT_NE(ranged, nullptr);
  struct Case {
    ByteRange range;
    std::size_t buffer;
    std::string expected;
  };
  // The cases follow the same rules as the stream itself. A range past the end is cut or empty. A
  // whole request ignores its location, as {5, 0, true} shows.
  const Case cases[] = {
      {{2, 3, false}, 10, "cde"},
      {{8, 5, false}, 10, "ij"},
      {{0, 10, false}, 10, "abcdefghij"},
      {{0, 0, false}, 10, ""},   // an empty range
      {{0, 5, false}, 4, ""},    // a range longer than the buffer
      {{12, 3, false}, 10, ""},  // beyond the end
      {{}, 10, "abcdefghij"},
      {{}, 9, ""},  // whole: only into a buffer that holds it
      {{5, 0, true}, 20, "abcdefghij"},
  };
  for (const Case& c : cases) {
    std::string buffer(c.buffer, '\0');
    ByteRange range = c.range;
    buffer.resize(ranged->ReadBytes(buffer.data(), buffer.size(), range));
    EXPECT_EQ(buffer, c.expected) << c.range.location << "+" << c.range.length << " whole " << c.range.whole;
  }
  char whole[16];
  // The two-argument read asks for the whole resource, and 16 bytes hold all 10.
  EXPECT_EQ(stream->ReadBytes(whole, sizeof whole), 10u);
}

TEST_F(FilterChainTest, RangedStreamNeverBypassesAFilter) {
  // When two filters apply, there is no ranged stream, even though one of them serves ranges.
  FilterChain two(Filters{std::make_shared<AppendFilter>("1"), std::make_shared<UpperRangeFilter>()});
  EXPECT_EQ(two.GetFilterChainByteStreamRange(kItem, Input("text.txt")), nullptr);

  // A whole-data filter can't serve ranges: the whole filtered resource comes instead.
  FilterChain whole_data(Filters{std::make_shared<AppendFilter>("1")});
  // The fallback is the whole-resource stream, so the appended "1" is still applied.
  auto stream = whole_data.GetFilterChainByteStreamRange(kItem, Input("text.txt"));
  ASSERT_NE(dynamic_cast<FilterChainByteStream*>(stream.get()), nullptr);
  EXPECT_EQ(ReadAll(*stream), "abcdefghij1");

  FilterChain ranges(Filters{std::make_shared<UpperRangeFilter>()});
  auto ranged_stream = ranges.GetFilterChainByteStreamRange(kItem, Input("text.txt"));
  auto* ranged = dynamic_cast<FilterChainByteStreamRange*>(ranged_stream.get());
  ASSERT_NE(ranged, nullptr);
  char buffer[16];
  ByteRange range{3, 4, false};
  // Range {3, 4} is "defg", upper-cased by the filter from its own read.
  EXPECT_EQ(std::string(buffer, ranged->ReadBytes(buffer, sizeof buffer, range)), "DEFG");
  range = ByteRange{};
  EXPECT_EQ(std::string(buffer, ranged->ReadBytes(buffer, sizeof buffer, range)), "ABCDEFGHIJ");
  // The whole-resource stream hands the same filter the data with its range context.
  EXPECT_EQ(ReadAll(*ranges.GetFilterChainByteStream(kItem, Input("text.txt"))), "ABCDEFGHIJ");
}

TEST_F(FilterChainTest, RangeFilterWithTheWrongContextIsRefused) {
  FilterChain chain(Filters{std::make_shared<WrongContextFilter>()});
  // Both stream kinds refuse a range filter whose context is not a RangeFilterContext.
  EXPECT_THROW(chain.GetFilterChainByteStream(kItem, Input("text.txt")), std::logic_error);
  EXPECT_THROW(chain.GetFilterChainByteStreamRange(kItem, Input("text.txt")), std::logic_error);
}

TEST_F(FilterChainTest, StreamsAreReadOnly) {
  FilterChain chain(Filters{});
  std::unique_ptr<ByteStream> streams[] = {chain.GetFilterChainByteStream(kItem, Input("text.txt")),
                                           chain.GetFilterChainByteStreamRange(kItem, Input("text.txt"))};
  for (const auto& stream : streams) {
    EXPECT_EQ(stream->SpaceAvailable(), 0u);
    try {
      stream->WriteBytes("x", 1);
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      // EOPNOTSUPP compares equal to errc::operation_not_supported.
      EXPECT_EQ(e.code(), std::errc::operation_not_supported);
    }
  }
}

TEST(FilterChainInput, LargeResourceIsFilteredAsOneBlock) {
  TempDir dir;
  // 17 MiB plus 5 bytes, read with a single ReadBytes into a buffer 10 bytes larger than the text.
  const std::string text = SampleText(17 * 1024 * 1024 + 5);
  WriteZip(dir / "big.zip", {{"big.txt", text, true}});
  ZipArchive archive(dir / "big.zip");
  FilterChain chain(Filters{std::make_shared<AppendFilter>("!")});
  auto stream =
      chain.GetFilterChainByteStream(kItem, std::unique_ptr<SeekableByteStream>(static_cast<SeekableByteStream*>(
                                                archive.ByteStreamAtPath("big.txt").release())));
  std::string data(text.size() + 10, '\0');
  data.resize(stream->ReadBytes(data.data(), data.size()));
  EXPECT_TRUE(data == text + "!");
}

// A resource that fails to inflate must not be served short.
TEST(FilterChainInput, ReadErrorOfTheInputFailsTheRead) {
  TempDir dir;
  const std::string text = SampleText(100000);
  WriteZip(dir / "bad.zip", {{"a.txt", text, false}});
  std::string bytes = testing::ReadFile(dir / "bad.zip");
  // Changing one byte of the archive makes reading a.txt fail partway through.
  bytes[30 + 5 + 500] ^= 0x55;
  testing::WriteFile(dir / "bad.zip", bytes);
  ZipArchive archive(dir / "bad.zip");
  FilterChain chain(Filters{});
  const auto input = [&] {
    return std::unique_ptr<SeekableByteStream>(
        static_cast<SeekableByteStream*>(archive.ByteStreamAtPath("a.txt").release()));
  };

  auto stream = chain.GetFilterChainByteStream(kItem, input());
  std::string data(text.size(), '\0');
  try {
    // With no filter, the input's failure surfaces as an io_error and sets the stream's error.
    stream->ReadBytes(data.data(), data.size());
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::io_error);
  }
  EXPECT_NE(stream->Error(), 0);
  // With a filter, the whole input is read first: its failure leaves nothing to serve.
  FilterChain filtered(Filters{std::make_shared<AppendFilter>("!")});
  auto cached = filtered.GetFilterChainByteStream(kItem, input());
  // The filter needs the whole input. Its failure leaves 0 bytes available, and a read then
  // throws.
  EXPECT_EQ(cached->BytesAvailable(), 0u);
  EXPECT_THROW(cached->ReadBytes(data.data(), data.size()), std::system_error);
}

}  // namespace
}  // namespace vro
