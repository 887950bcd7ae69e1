// The bridge registers with the process-wide filter manager, so these tests run in their
// own program.
#include "engine/startup/filter_bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors/vro_exception.h"
#include "engine/filter/filter_chain_byte_stream.h"
#include "engine/filter/filter_manager.h"

namespace vro {
namespace {

// A range context that records what the bridge hands it.
class RecordingRangeContext : public filter::IRangeFilterContext {
 public:
  Range byteRange() const override { return range; }
  void setByteRange(Range r) override { range = r; }
  io::ISeekableByteStream* sourceStream() const override { return source; }
  void setSourceStream(io::ISeekableByteStream* s) override { source = s; }
  // Starts at {99, 99} so a test can tell that the bridge set the range.
  Range range{99, 99};
  io::ISeekableByteStream* source = nullptr;
};

// Upper-cases its input; makes range contexts when `ranges` is set, and can be told to
// make the wrong kind of context.
class UpperFilter : public filter::IContentFilter {
 public:
  explicit UpperFilter(bool ranges, bool wrong_context = false) : ranges_(ranges), wrong_(wrong_context) {}
  bool canHandle(const filter::EncryptionMeta&) const override { return true; }
  filter::IFilterContext* makeContext(const filter::EncryptionMeta&) const override {
    // With wrong_context a ranged filter makes a plain context, which making a context through the
    // bridge is expected to reject.
    if (ranges_ && !wrong_) return new RecordingRangeContext();
    return new filter::IFilterContext();
  }
  void* filterData(filter::IFilterContext* context, void* data, std::size_t length, std::size_t* out) override {
    last_context = context;
    // Asking the source's size here runs the adapter's seek-and-restore path in the middle of
    // filtering.
    if (auto* r = dynamic_cast<RecordingRangeContext*>(context); r && r->source) {
      seen_size = r->source->Size();
    }
    // Allocated with new[], matching the unique_ptr<char[]> in filter_through that frees it.
    auto* result = new char[length + 1];
    for (std::size_t i = 0; i < length; ++i) result[i] = static_cast<char>(std::toupper(static_cast<char*>(data)[i]));
    *out = length;
    return result;
  }
  bool supportsRanges() const override { return ranges_; }
  unsigned int priority() const override { return 5; }
  const char* name() const override { return "upper"; }

  filter::IFilterContext* last_context = nullptr;
  std::size_t seen_size = 0;

 private:
  bool ranges_, wrong_;
};

// A seekable stream over fixed bytes.
class MemoryStream : public SeekableByteStream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  // Relies on position_ never passing the size, which Seek and ReadBytes keep.
  std::size_t BytesAvailable() override { return bytes_.size() - position_; }
  std::size_t SpaceAvailable() const override { return 0; }
  bool IsOpen() const override { return true; }
  void Close() override {}
  std::size_t ReadBytes(void* buffer, std::size_t length) override {
    // Reads at most what remains, so a read at the end returns 0.
    const std::size_t n = std::min(length, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  std::size_t WriteBytes(const void*, std::size_t) override { return 0; }
  std::size_t Seek(std::size_t offset, std::ios_base::seekdir whence) override {
    const std::size_t base = whence == std::ios_base::cur   ? position_
                             : whence == std::ios_base::end ? bytes_.size()
                                                            : 0;
    // Clamps to the end, so seeking past the data leaves the position at its size.
    position_ = std::min(base + offset, bytes_.size());
    return position_;
  }
  std::size_t Position() const override { return position_; }
  void Flush() override {}
  std::shared_ptr<SeekableByteStream> Clone() const override { return nullptr; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

// Runs one FilterData call and takes ownership of the returned buffer. A null result reads as
// "(null)", so failures can be compared as text.
std::string filter_through(FilterBridge& bridge, FilterContext* context, std::string data) {
  std::size_t out = 0;
  std::unique_ptr<char[]> result(static_cast<char*>(bridge.FilterData(context, data.data(), data.size(), &out)));
  return result ? std::string(result.get(), out) : "(null)";
}

TEST(FilterBridgeTest, PlainAndRangeFiltersGetTheirOwnContexts) {
  auto plain = std::make_shared<UpperFilter>(false);
  FilterBridge plain_bridge(plain, {});
  EXPECT_EQ(plain_bridge.GetOperatingMode(), ContentFilter::OperatingMode::WholeData);
  // With a null item extractMeta gives empty metadata, which UpperFilter ignores.
  auto plain_context = plain_bridge.MakeFilterContext(nullptr);
  ASSERT_TRUE(dynamic_cast<FilterBridgeContext*>(plain_context.get()));
  EXPECT_EQ(filter_through(plain_bridge, plain_context.get(), "abc"), "ABC");

  auto ranged = std::make_shared<UpperFilter>(true);
  FilterBridge range_bridge(ranged, {});
  EXPECT_EQ(range_bridge.GetOperatingMode(), ContentFilter::OperatingMode::ByteRanges);
  auto context = range_bridge.MakeFilterContext(nullptr);
  auto* range_context = dynamic_cast<FilterBridgeRangeContext*>(context.get());
  ASSERT_TRUE(range_context);
  MemoryStream source("0123456789");
  // The source sits at 3 before filtering, so the test can check that the bridge's size query
  // leaves it there.
  source.Seek(3, std::ios_base::beg);
  // Only location and length reach the inner context; the third field is not passed on.
  range_context->SetByteRange({4, 2, false});
  range_context->SetSeekableByteStream(&source);
  // The bridge filters the data passed in, "xy", not bytes of the source stream.
  EXPECT_EQ(filter_through(range_bridge, context.get(), "xy"), "XY");
  // The static_cast holds because UpperFilter(true) makes a RecordingRangeContext.
  auto* inner = static_cast<RecordingRangeContext*>(range_context->inner.get());
  EXPECT_EQ(inner->range, (filter::IRangeFilterContext::Range{4, 2}));
  ASSERT_NE(inner->source, nullptr);
  // The inner filter saw the full 10-byte source through the adapter, not just the 2-byte range.
  EXPECT_EQ(ranged->seen_size, 10u);
  EXPECT_EQ(source.Position(), 3u);  // the adapter's size query puts the position back

  // Without a source stream the inner context is told so.
  range_context->SetSeekableByteStream(nullptr);
  // Filtering again with no stream resets the inner context's source to null.
  filter_through(range_bridge, context.get(), "z");
  EXPECT_EQ(inner->source, nullptr);

  // Foreign or missing contexts fail.
  FilterContext foreign;
  EXPECT_EQ(filter_through(plain_bridge, &foreign, "abc"), "(null)");
  EXPECT_EQ(filter_through(plain_bridge, nullptr, "abc"), "(null)");
}

TEST(FilterBridgeTest, ARangeFilterWithPlainContextsBreaksTheRangeRule) {
  // A filter that claims ranges but makes plain contexts; making a context is expected to throw
  // std::logic_error.
  FilterBridge bridge(std::make_shared<UpperFilter>(true, true), {});
  EXPECT_THROW(bridge.MakeFilterContext(nullptr), std::logic_error);
}

TEST(FilterBridgeTest, SeekableAdapterOverNothingAnswersNothing) {
  SeekableByteStreamAdapter none(nullptr);
  char buffer[4];
  EXPECT_EQ(none.ReadBytes(buffer, 4), 0u);
  EXPECT_EQ(none.Seek(2, 0), 0u);
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_FALSE(none.IsOpen());

  MemoryStream stream("0123456789");
  SeekableByteStreamAdapter adapter(&stream);
  EXPECT_EQ(adapter.Seek(4, 7), 4u);  // an unknown whence seeks from the start
  // Whence 1 counts from the current position: 4 plus 2 gives 6.
  EXPECT_EQ(adapter.Seek(2, 1), 6u);
  // Whence 2 counts from the end: 10 plus 0 gives 10.
  EXPECT_EQ(adapter.Seek(0, 2), 10u);
}

// A filter that fails by throwing, as the decompression filter does when told to.
class ThrowingFilter : public UpperFilter {
 public:
  ThrowingFilter() : UpperFilter(false) {}
  void* filterData(filter::IFilterContext*, void*, std::size_t, std::size_t*) override {
    // Throws from filterData, the step the chain runs when bytes are asked for.
    throw vro_exception(0xD1000027u, "does not inflate");
  }
};

TEST(FilterBridgeTest, AFilterThatThrowsLeavesNoUnfilteredBytesBehind) {
  auto bridge = std::make_shared<FilterBridge>(std::make_shared<ThrowingFilter>(), FilterBridge::PropertyExtractor{});
  // The chain is built over nine raw bytes and the throwing bridge; neither the count nor a read
  // may expose those bytes unfiltered.
  FilterChainByteStream stream(std::make_unique<MemoryStream>("raw bytes"), {bridge}, nullptr);
  EXPECT_EQ(stream.BytesAvailable(), 0u);
  char buffer[32];
  EXPECT_EQ(stream.ReadBytes(buffer, sizeof buffer), 0u);
  EXPECT_EQ(stream.BytesAvailable(), 0u);
}

TEST(FilterBridgeTest, RegisteringBeforeStartUpStartsTheEngine) {
  // Holds only while no earlier test in this program has started the engine.
  ASSERT_EQ(FilterManager::s_instance, nullptr);
  FilterBridge::RegisterFilter(std::make_shared<UpperFilter>(false), {});
  ASSERT_NE(FilterManager::s_instance, nullptr);
  // The package argument is null; the factory ignores it.
  auto filter = FilterManager::s_instance->GetFilterByName("upper", nullptr);
  ASSERT_TRUE(filter);
  EXPECT_TRUE(std::dynamic_pointer_cast<FilterBridge>(filter));
  // Each package gets its own bridge around the one filter.
  EXPECT_NE(filter, FilterManager::s_instance->GetFilterByName("upper", nullptr));
  // A null item gives empty metadata.
  EXPECT_EQ(FilterBridge::extractMeta(nullptr).algorithm, "");
}

}  // namespace
}  // namespace vro
