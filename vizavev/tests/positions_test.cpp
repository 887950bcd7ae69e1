#include "vizavev/publication/measure_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"

namespace vizavev::publication {
namespace {

using test_support::ZipWriter;

constexpr const char* kXhtml = "application/xhtml+xml";

constexpr std::string_view kPositionStart = R"({"href":)";

// The number of positions of each run of one href in a positions list's text, read off the
// text rather than a parse of it: a list at its ceiling is 160 MB of text, which takes a
// minute to parse under the sanitizers. "href" is each position's first member.
std::vector<uint64_t> counts_per_href(std::string_view text) {
  std::vector<uint64_t> counts;
  std::string_view last;
  for (size_t at = text.find(kPositionStart); at != std::string_view::npos; at = text.find(kPositionStart, at + 1)) {
    const size_t from = at + kPositionStart.size();
    const std::string_view href = text.substr(from, text.find(R"(,"locations":)", from) - from);
    if (counts.empty() || href != last) counts.push_back(0);
    last = href;
    ++counts.back();
  }
  return counts;
}

class EntrySizeTest : public ::testing::Test {
 protected:
  zip::Archive open(const ZipWriter& zip) {
    zip.write(path_);
    auto archive = zip::Archive::open(path_);
    EXPECT_TRUE(archive.ok()) << archive.error();
    return std::move(archive).value();
  }
  test_support::TempDir dir_;
  std::string path_ = dir_ / "book.zip";
};

TEST_F(EntrySizeTest, IsTheRecordedSizeOfTheEntryTheHrefNames) {
  const zip::Archive archive = open(ZipWriter()
                                        .add("a.xhtml", std::string(2047, 'a'))
                                        .add("b.xhtml", std::string(2048, 'b'), ZipWriter::kStored)
                                        .add("empty.xhtml", "")
                                        .add("chapter 1.xhtml", std::string(3 * 1024, 'd')));
  const struct {
    const char* href;
    uint64_t size;
  } cases[] = {
      {"a.xhtml", 2047},
      {"b.xhtml", 2048},
      {"empty.xhtml", 0},
      {"chapter%201.xhtml#p3", 3072},
      {"missing.xhtml", 0},
      {"chapter 1.xhtml?x", 3072},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_size(archive, c.href), c.size) << c.href;
}

TEST_F(EntrySizeTest, IsNoMoreThanTheEntrysDataCanGive) {
  // Recorded sizes of 4 GiB, as a forged directory may claim.
  const zip::Archive archive = open(ZipWriter()
                                        .add("stored.xhtml", "<p/>", ZipWriter::kStored, 0xFFFFFFFE)
                                        .add("deflated.xhtml", std::string(100, 'a'), ZipWriter::kDeflate, 0xFFFFFFFE)
                                        .add("packed.xhtml", std::string(300, 'z'), ZipWriter::kStored));
  const uint64_t deflated = archive.find("deflated.xhtml")->compressed_size;
  EXPECT_EQ(entry_size(archive, "stored.xhtml"), 4u);
  EXPECT_EQ(entry_size(archive, "deflated.xhtml"), deflated * 1032);

  // Lengths a package declares for what it stores compressed itself.
  const std::unordered_map<std::string, uint64_t> declared{{"packed.xhtml", 5000},
                                                           {"stored.xhtml", uint64_t{1} << 40},
                                                           {"missing.xhtml", 9000}};
  EngineItemSizes sizes(archive, declared);
  EXPECT_EQ(sizes.size_of("packed.xhtml#p"), 5000u);
  EXPECT_EQ(sizes.size_of("stored.xhtml"), 4u * 1032);
  EXPECT_EQ(sizes.size_of("missing.xhtml"), 0u);
  EXPECT_EQ(sizes.size_of("deflated.xhtml"), deflated * 1032);
}

TEST_F(EntrySizeTest, AnEngineBooksItemsYieldNoMoreThanTheFileMay) {
  // A file of some 150 KB may yield the floor of the expansion rule, 64 MiB, in all. Each
  // entry's 50 KB can give the length declared for it.
  constexpr uint64_t kMiB = 1 << 20;
  ZipWriter zip;
  for (const char* name : {"a.xhtml", "b.xhtml", "c.xhtml"})
    zip.add(name, std::string(50'000, 'x'), ZipWriter::kStored);
  const zip::Archive archive = open(zip);
  ASSERT_LT(archive.file_size() * 100, 64 * kMiB);
  const std::unordered_map<std::string, uint64_t> declared{{"a.xhtml", 40 * kMiB},
                                                           {"b.xhtml", 30 * kMiB},
                                                           {"c.xhtml", 24 * kMiB}};
  EngineItemSizes sizes(archive, declared);
  const struct {
    const char* href;
    uint64_t size;
  } reading_order[] = {
      {"a.xhtml", 40 * kMiB},        // 24 MiB left
      {"b.xhtml", 0},                // more than is left: refused whole
      {"c.xhtml", 24 * kMiB},        // nothing left
      {"a.xhtml#again", 40 * kMiB},  // counted once
      {"b.xhtml", 0},                // still refused
  };
  for (const auto& item : reading_order) EXPECT_EQ(sizes.size_of(item.href), item.size) << item.href;
}

TEST(PositionsList, CountsOnePositionPerKibibyteAtLeastOne) {
  PositionsList positions;
  for (const auto& [href, size] :
       std::vector<std::pair<const char*, uint64_t>>{{"a", 2047}, {"b", 2048}, {"c", 10240}, {"d", 0}, {"e", 3071}}) {
    positions.add(href, kXhtml, size);
  }
  const base::Json tree = base::Json::parse(positions.text());
  EXPECT_EQ(counts_per_href(positions.text()), (std::vector<uint64_t>{1, 2, 10, 1, 2}));
  EXPECT_EQ(positions.total(), 16u);
  EXPECT_EQ(positions.size(), 5u);
  EXPECT_EQ(tree["total"], 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(tree["positions"][i]["locations"]["position"], i + 1);
}

TEST(PositionsList, CapsForgedSizes) {
  // 4 GiB each, as a forged directory may claim.
  PositionsList positions;
  positions.add("huge.xhtml", kXhtml, 0xFFFFFFFE);
  positions.add("huge.xhtml", kXhtml, 0xFFFFFFFE);
  positions.add("small.xhtml", kXhtml, 2048);
  positions.add("huge.xhtml", kXhtml, 0xFFFFFFFE);
  EXPECT_EQ(positions.total(), kMaxPositions + 3);
  const std::string& text = positions.text();
  EXPECT_LE(text.size(), positions.text_bound());
  EXPECT_EQ(counts_per_href(text), (std::vector<uint64_t>{kMaxPositions + 1, 1, 1}));
  // The last three positions, parsed: the whole list is too long to parse in good time.
  size_t last_three = text.size();
  for (int i = 0; i < 3; ++i) last_three = text.rfind(kPositionStart, last_three - 1);
  const base::Json tail = base::Json::parse(R"({"positions":[)" + text.substr(last_three));
  EXPECT_EQ(tail["total"], kMaxPositions + 3);
  ASSERT_EQ(tail["positions"].size(), 3u);
  const struct {
    const char* href;
    uint64_t position;
  } expected[] = {{"huge.xhtml", kMaxPositions + 1},
                  {"small.xhtml", kMaxPositions + 2},
                  {"huge.xhtml", kMaxPositions + 3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tail["positions"][i]["href"], expected[i].href);
    EXPECT_EQ(tail["positions"][i]["locations"]["position"], expected[i].position);
  }
}

TEST(PositionsList, WritesProgressionsAsFractionsByteForByte) {
  PositionsList positions;
  positions.add("a.xhtml#x", kXhtml, 3072);
  positions.add("b%201.xhtml", kXhtml, 1024);
  EXPECT_EQ(
      positions.text(),
      R"({"positions":[)"
      R"({"href":"a.xhtml#x","locations":{"position":1,"progression":0.0,"totalProgression":0.0},"type":"application/xhtml+xml"},)"
      R"({"href":"a.xhtml#x","locations":{"position":2,"progression":0.3333333333333333,"totalProgression":0.25},"type":"application/xhtml+xml"},)"
      R"({"href":"a.xhtml#x","locations":{"position":3,"progression":0.6666666666666666,"totalProgression":0.5},"type":"application/xhtml+xml"},)"
      R"({"href":"b%201.xhtml","locations":{"position":4,"progression":0.0,"totalProgression":0.75},"type":"application/xhtml+xml"}],)"
      R"("total":4})");
  EXPECT_EQ(PositionsList().text(), R"({"positions":[],"total":0})");
}

// One reading-order item: its "href" and "type" values and its size.
struct Item {
  base::Json href;
  base::Json type;
  uint64_t size;
};

// The positions tree built value by value, the plain way: what the text must read as.
base::Json reference_tree(const std::vector<Item>& items) {
  uint64_t total = 0;
  std::vector<uint64_t> counts;
  for (const Item& item : items) {
    counts.push_back(
        std::max<uint64_t>(1, std::min<uint64_t>(item.size >> 10, kMaxPositions - std::min(total, kMaxPositions))));
    total += counts.back();
  }
  base::Json positions = base::Json::array();
  uint64_t emitted = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    for (uint64_t j = 0; j < counts[i]; ++j) {
      positions.push_back({{"href", items[i].href},
                           {"type", items[i].type},
                           {"locations",
                            {{"position", emitted + 1},
                             {"progression", static_cast<double>(j) / static_cast<double>(counts[i])},
                             {"totalProgression", static_cast<double>(emitted) / static_cast<double>(total)}}}});
      ++emitted;
    }
  }
  return {{"positions", std::move(positions)}, {"total", total}};
}

TEST(PositionsList, IsTheTextOfTheTreeByteForByte) {
  const base::Json xhtml = kXhtml;
  const std::vector<Item> cases[] = {
      {},
      {{"missing.xhtml", xhtml, 0}},
      {{"a.xhtml#x", xhtml, 3072}, {"b%201.xhtml", xhtml, 1024}},
      // Values of any kind, and types that change from item to item and back.
      {{nullptr, nullptr, 0},
       {5, xhtml, 0},
       {base::Json{{"z", 1}, {"a", base::Json::array({true, 2.5})}}, 0.0, 5000},
       {"a.xhtml", nullptr, 0},
       {"b.xhtml", "text/html", 2048},
       {"c.xhtml", xhtml, 0}},
      // Strings that need escaping or repair.
      {{"q\"uote\\back\nline\x01\xC3\xA9", "text/html; charset=\"utf-8\"", 0},
       {std::string("bad\xFF\xFEutf8"), std::string("\xC3"), 0}},
      // Progressions down to 8.1e-05.
      {{"seven.xhtml", xhtml, 7 * 1024 + 1023}, {"big.xhtml", xhtml, 12345 * 1024}, {"a.xhtml", xhtml, 3072}},
      // Fractions at their longest: 1/9999 is 0.00010001000100010001.
      {{"long.xhtml", xhtml, 9999 * 1024}},
      // Values that come back, in a row and not, and a text that is one item's href and
      // another's type: each kept once, each position still its own item's.
      {{"a.xhtml", xhtml, 2048},
       {"a.xhtml", xhtml, 0},
       {"b.xhtml", "text/html", 0},
       {"a.xhtml", xhtml, 1024},
       {"text/html", "a.xhtml", 0},
       {"b.xhtml", "text/html", 3072},
       {nullptr, "b.xhtml", 0},
       {"a.xhtml", nullptr, 0}},
  };
  for (const auto& items : cases) {
    PositionsList positions;
    for (const Item& item : items) {
      if (item.href.is_string() && item.type.is_string()) {
        positions.add(item.href.get<std::string>(), item.type.get<std::string>(), item.size);
      } else {
        positions.add_texts(base::to_json_text(item.href), base::to_json_text(item.type), item.size);
      }
    }
    const base::Json tree = reference_tree(items);
    EXPECT_EQ(positions.size(), items.size());
    EXPECT_EQ(positions.total(), tree["total"]);
    // Known before the text is written, which must take no more.
    const uint64_t bound = positions.text_bound();
    // Not EXPECT_EQ: a failure shows where the texts part instead of printing megabytes.
    const std::string& text = positions.text();
    EXPECT_GE(bound, text.size()) << items.size() << " items";
    const std::string expected = base::to_json_text(tree);
    const size_t at = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
    EXPECT_TRUE(text == expected) << items.size() << " items: differs at byte " << at << ": " << text.substr(at, 80)
                                  << " | expected " << expected.substr(at, 80);
  }
}

TEST(PositionsList, IsWrittenOnceAndSharedByCopies) {
  PositionsList positions;
  positions.add("a.xhtml", kXhtml, 4096);
  positions.add("b.xhtml", kXhtml, 0);
  const std::string& first = positions.text();
  EXPECT_EQ(&positions.text(), &first);
  const PositionsList copy = positions;
  EXPECT_EQ(&copy.text(), &first);
  EXPECT_EQ(counts_per_href(first), (std::vector<uint64_t>{4, 1}));
}

}  // namespace
}  // namespace vizavev::publication
