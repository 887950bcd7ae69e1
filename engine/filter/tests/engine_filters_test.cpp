/*
 * Checks the two engine filters. The cases cover which encryption records each one accepts, their
 * names and priorities, and inflating zlib and raw deflate data to exactly the declared length.
 * They also cover refusing expansion bombs and padding transform output by media type. Inputs are
 * compressed here with zlib. Each run builds a context from the record and makes one filterData
 * pass, whose new[] result the caller owns.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "engine/errors/vro_exception.h"
#include "engine/filter/decompress_filter.h"
#include "engine/filter/transform_filter.h"

namespace vro::filter {
namespace {

// A window of 15 gives zlib-wrapped data and -15 gives raw deflate. The output buffer is sized by
// deflateBound, so one Z_FINISH call completes the stream.
std::string deflate_with(const std::string& data, int window_bits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
std::string zlib_data(const std::string& data) { return deflate_with(data, 15); }
std::string raw_deflate(const std::string& data) { return deflate_with(data, -15); }

EncryptionMeta meta(std::string algorithm, std::string method, std::string length = "", std::string type = "") {
  EncryptionMeta m;
  m.algorithm = std::move(algorithm);
  m.compressionMethod = std::move(method);
  m.declaredLength = std::move(length);
  m.mediaType = std::move(type);
  return m;
}

// Runs a filter the way the bridge does: a context from the record, then one pass.
struct Output {
  bool ok;
  std::string bytes;
};
Output run(IContentFilter& filter, const EncryptionMeta& m, std::string data) {
  std::unique_ptr<IFilterContext> context(filter.makeContext(m));
  // Starting at 99 shows that a failing filter rewrites the length. The failure cases then expect
  // it to read "0".
  std::size_t length = 99;
  std::unique_ptr<std::uint8_t[]> out(
      static_cast<std::uint8_t*>(filter.filterData(context.get(), data.data(), data.size(), &length)));
  if (!out) return {false, std::to_string(length)};
  return {true, std::string(reinterpret_cast<char*>(out.get()), length)};
}

TEST(EngineFiltersTest, WhichResourcesEachFilterTakes) {
  const std::string aes = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
  // The compression method is parsed like strtoll, so " +8", "08" and "8 bits" all mean 8. With an
  // algorithm set, "0", "" and "80" go to the transform filter. Method 8 with no algorithm still
  // decompresses.
  struct Case {
    EncryptionMeta m;
    bool decompress, transform;
  } cases[] = {
      {meta("", ""), false, false},                                     // no encryption record
      {meta(aes, "8"), true, false},  {meta(aes, " +8"), true, false},  // read like strtoll
      {meta(aes, "08"), true, false}, {meta(aes, "8 bits"), true, false}, {meta(aes, "0"), false, true},
      {meta(aes, ""), false, true},   {meta(aes, "80"), false, true},     {meta("", "8"), true, false},
  };
  DecompressFilterVireo decompress;
  TransformFilterVireo transform;
  for (const auto& c : cases) {
    EXPECT_EQ(decompress.canHandle(c.m), c.decompress) << c.m.algorithm << "/" << c.m.compressionMethod;
    EXPECT_EQ(transform.canHandle(c.m), c.transform) << c.m.algorithm << "/" << c.m.compressionMethod;
  }
  EXPECT_STREQ(decompress.name(), "Decompress Filter Vireo");
  // Decompress, at 720, ranks above transform, at 700.
  EXPECT_EQ(decompress.priority(), 720u);
  EXPECT_STREQ(transform.name(), "Transform Filter Vireo");
  EXPECT_EQ(transform.priority(), 700u);
}

TEST(EngineFiltersTest, DecompressionOfBothFormatsToExactlyTheDeclaredLength) {
  // The text is 12 + 5000 + 14 = 5026 bytes, so size is "5026" and one_more is "5027".
  const std::string text = "<html><body>" + std::string(5000, 'x') + "</body></html>";
  const std::string size = std::to_string(text.size());
  const std::string one_more = std::to_string(text.size() + 1);
  // Only the exact length of 5026 succeeds. "10" fails because the data runs long. "5027" and
  // "134217728" fail because the data ends short. Empty, zero, out-of-range and uncompressed
  // inputs fail as well.
  struct Case {
    const char* what;
    std::string data, declared;
    bool ok;
    std::string expected;
  } cases[] = {
      {"zlib data", zlib_data(text), size, true, text},
      {"raw deflate, as OCF stores it", raw_deflate(text), size, true, text},
      {"raw deflate longer than declared", raw_deflate(text), "10", false, ""},
      {"zlib data longer than declared", zlib_data(text), "10", false, ""},
      {"raw deflate shorter than declared", raw_deflate(text), one_more, false, ""},
      {"zlib data shorter than declared", zlib_data(text), one_more, false, ""},
      {"a forged large length", zlib_data(text), "134217728", false, ""},
      {"above the ceiling", zlib_data(text), "134217729", false, ""},
      {"no length", raw_deflate(text), "", false, ""},
      {"zero length", raw_deflate(text), "0", false, ""},
      {"a length beyond 64 bits", raw_deflate(text), "99999999999999999999999", false, ""},
      {"truncated data", raw_deflate(text).substr(0, 40), size, false, ""},
      {"not compressed", text, size, false, ""},
  };
  DecompressFilterVireo filter;
  for (const auto& c : cases) {
    const Output out = run(filter, meta("", "8", c.declared), c.data);
    EXPECT_EQ(out.ok, c.ok) << c.what;
    // On failure the output length is 0.
    EXPECT_EQ(out.bytes, c.ok ? c.expected : "0") << c.what;
  }
}

TEST(EngineFiltersTest, DecompressionStopsAtTheDeclaredLengthAndTheExpansionRule) {
  // 129 MiB of zeros deflate to about 130 KB: a bomb for a declared length of 10, and one
  // that its own length may not declare (above 64 MiB, a thousand times its data).
  const std::string bomb = raw_deflate(std::string(129u << 20, '\0'));
  ASSERT_LT(bomb.size(), 200000u);
  DecompressFilterVireo quiet;
  EXPECT_FALSE(run(quiet, meta("", "8", "10"), bomb).ok);
  // Declaring the bomb's true length still fails: it is above 64 MiB and expands about a
  // thousandfold.
  EXPECT_FALSE(run(quiet, meta("", "8", std::to_string(129u << 20)), bomb).ok);
  // Under the floor a high ratio is fine.
  const std::string small = raw_deflate(std::string(60u << 20, '\0'));
  // 60 << 20 is 62914560 bytes, under the 64 MiB floor, so the high ratio is allowed.
  const Output zeros = run(quiet, meta("", "8", std::to_string(60u << 20)), small);
  ASSERT_TRUE(zeros.ok);
  EXPECT_EQ(zeros.bytes.size(), 60u << 20);

  // Constructed with true, the filter throws a vro_exception on a bomb instead of returning null.
  DecompressFilterVireo loud(true);
  try {
    run(loud, meta("", "8", "10"), bomb);
    ADD_FAILURE() << "no exception";
  } catch (const vro_exception& e) {
    EXPECT_EQ(e.GetErrorCode(), 0xD1000027u);
  }
  // A length the filter refuses is a plain failure, not an exception.
  EXPECT_FALSE(run(loud, meta("", "8", "0"), bomb).ok);
}

// The padded size is (length / 16 + 2) * 16: for example, 17 gives (1 + 2) * 16 = 48, and 0 gives
// 32.
TEST(EngineFiltersTest, TransformPadsToTheNextBlockAndAHalf) {
  struct Case {
    std::size_t length, padded;
  } lengths[] = {{0, 32}, {1, 32}, {15, 32}, {16, 48}, {17, 48}, {31, 48}, {32, 64}};
  TransformFilterVireo filter;
  for (const auto& c : lengths) {
    const Output out = run(filter, meta("aes", "0", "", "image/png"), std::string(c.length, 'a'));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.bytes.size(), c.padded) << c.length;
    EXPECT_EQ(out.bytes.substr(0, c.length), std::string(c.length, 'a'));
  }
  // Text-like types pad with spaces and all others pad with zero bytes. "application/x-text/plain"
  // counts as non-text, so the type is not matched on a substring. "abc" is padded by 29 bytes to
  // 32.
  struct Type {
    const char* media_type;
    char pad;
  } types[] = {
      {"application/xhtml+xml", ' '},
      {"image/svg+xml", ' '},
      {"text/plain", ' '},
      {"text/css", ' '},
      {"application/javascript", ' '},
      {"image/png", '\0'},
      {"application/x-text/plain", '\0'},
      {"", '\0'},
  };
  for (const auto& t : types) {
    const Output out = run(filter, meta("aes", "", "", t.media_type), "abc");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.bytes, "abc" + std::string(29, t.pad)) << t.media_type;
  }
}

}  // namespace
}  // namespace vro::filter
