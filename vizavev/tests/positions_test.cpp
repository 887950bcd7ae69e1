#include "publication/measure_positions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/zip_writer.h"

namespace vizavev::publication {
namespace {

using test_support::ZipWriter;

base::Json item(const char* href) { return {{"href", href}, {"type", "application/xhtml+xml"}}; }

std::vector<uint64_t> counts_per_href(const base::Json& positions) {
  std::vector<uint64_t> counts;
  base::Json last;
  for (const base::Json& p : positions["positions"]) {
    if (counts.empty() || p["href"] != last) counts.push_back(0);
    last = p["href"];
    ++counts.back();
  }
  return counts;
}

class PositionsJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ =
        (std::filesystem::path(::testing::TempDir()) / ("positions_" + std::to_string(::getpid()) + ".zip")).string();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  zip::Archive open(const ZipWriter& zip) {
    zip.write(path_);
    auto archive = zip::Archive::open(path_);
    EXPECT_TRUE(archive.ok()) << archive.error();
    return std::move(archive).value();
  }
  std::string path_;
};

TEST_F(PositionsJsonTest, CountsOnePositionPerKibibyteOfEachEntry) {
  const zip::Archive archive = open(ZipWriter()
                                        .add("a.xhtml", std::string(2047, 'a'))
                                        .add("b.xhtml", std::string(2048, 'b'), ZipWriter::kStored)
                                        .add("c.xhtml", std::string(10240, 'c'))
                                        .add("empty.xhtml", "")
                                        .add("chapter 1.xhtml", std::string(3 * 1024, 'd')));
  const base::Json reading_order = base::Json::array(
      {item("a.xhtml"), item("b.xhtml"), item("c.xhtml"), item("empty.xhtml"), item("missing.xhtml"),
       item("chapter%201.xhtml#p3"), base::Json::object(), base::Json{{"href", 5}}, "not a link"});
  const base::Json positions = positions_list(reading_order, archive).to_json();
  EXPECT_EQ(counts_per_href(positions), (std::vector<uint64_t>{1, 2, 10, 1, 1, 3, 1, 1, 1}));
  EXPECT_EQ(positions["total"], 21u);
  EXPECT_EQ(positions["positions"].size(), 21u);
  EXPECT_EQ(positions["positions"][15]["href"], "chapter%201.xhtml#p3");
  EXPECT_EQ(positions["positions"][18]["href"], nullptr);
  EXPECT_EQ(positions["positions"][18]["type"], nullptr);
  EXPECT_EQ(positions["positions"][19]["href"], 5);
  EXPECT_EQ(positions["positions"][20]["href"], nullptr);
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(positions["positions"][i]["locations"]["position"], i + 1);
}

TEST_F(PositionsJsonTest, CapsForgedEntrySizes) {
  // The recorded sizes claim 4 GiB each; the data is a few bytes.
  const zip::Archive archive = open(ZipWriter()
                                        .add("huge.xhtml", "<p/>", ZipWriter::kStored, 0xFFFFFFFE)
                                        .add("small.xhtml", std::string(2048, 's')));
  const base::Json reading_order =
      base::Json::array({item("huge.xhtml"), item("huge.xhtml"), item("small.xhtml"), item("huge.xhtml")});
  const base::Json positions = positions_list(reading_order, archive).to_json();
  EXPECT_EQ(counts_per_href(positions), (std::vector<uint64_t>{kMaxPositions + 1, 1, 1}));
  EXPECT_EQ(positions["total"], kMaxPositions + 3);
  EXPECT_EQ(positions["positions"][kMaxPositions + 2]["locations"]["position"], kMaxPositions + 3);
}

TEST(PositionsJsonFromSizes, WritesProgressionsAsFractionsByteForByte) {
  const std::unordered_map<std::string, std::string> generated{
      {"a.xhtml", std::string(3072, 'a')},
      {"b 1.xhtml", std::string(1024, 'b')},
  };
  const PositionsList positions =
      positions_list_from_sizes(base::Json::array({item("a.xhtml#x"), item("b%201.xhtml")}), generated);
  EXPECT_EQ(
      positions.text(),
      R"({"positions":[)"
      R"({"href":"a.xhtml#x","locations":{"position":1,"progression":0.0,"totalProgression":0.0},"type":"application/xhtml+xml"},)"
      R"({"href":"a.xhtml#x","locations":{"position":2,"progression":0.3333333333333333,"totalProgression":0.25},"type":"application/xhtml+xml"},)"
      R"({"href":"a.xhtml#x","locations":{"position":3,"progression":0.6666666666666666,"totalProgression":0.5},"type":"application/xhtml+xml"},)"
      R"({"href":"b%201.xhtml","locations":{"position":4,"progression":0.0,"totalProgression":0.75},"type":"application/xhtml+xml"}],)"
      R"("total":4})");
}

TEST(PositionsJsonFromSizes, GivesOnePositionPerItemWithoutDocumentsOrItems) {
  EXPECT_EQ(positions_list_from_sizes(base::Json::array(), {}).text(), R"({"positions":[],"total":0})");
  EXPECT_EQ(positions_list_from_sizes(nullptr, {}).text(), R"({"positions":[],"total":0})");
  EXPECT_EQ(PositionsList().text(), R"({"positions":[],"total":0})");
  const base::Json three =
      positions_list_from_sizes(base::Json::array({item("a"), item("b"), item("c")}), {}).to_json();
  EXPECT_EQ(counts_per_href(three), (std::vector<uint64_t>{1, 1, 1}));
  EXPECT_EQ(three["positions"][2]["locations"]["totalProgression"], 2.0 / 3.0);
}

TEST(PositionsListText, IsTheTextOfTheTreeByteForByte) {
  const std::unordered_map<std::string, std::string> generated{
      {"a.xhtml", std::string(3072, 'a')},  // thirds
      {"b 1.xhtml", std::string(1024, 'b')},
      {"seven.xhtml", std::string(7 * 1024 + 1023, 's')},
      {"big.xhtml", std::string(12345 * 1024, 'g')},  // progressions down to 8.1e-05
  };
  const struct {
    const char* name;
    base::Json reading_order;
    size_t items;
  } cases[] = {
      {"no items", base::Json::array(), 0},
      {"not an array", base::Json{{"href", "a.xhtml"}}, 0},
      {"one small item", base::Json::array({item("missing.xhtml")}), 1},
      {"thirds and quarters", base::Json::array({item("a.xhtml#x"), item("b%201.xhtml")}), 2},
      {"links without a string href",
       base::Json::array(
           {base::Json::object(), base::Json{{"href", 5}}, "not a link", nullptr,
            base::Json{{"href", base::Json{{"z", 1}, {"a", base::Json::array({true, 2.5})}}}, {"type", 0.0}},
            base::Json{{"href", "a.xhtml"}, {"type", nullptr}}}),
       6},
      {"strings that need escaping or repair",
       base::Json::array(
           {base::Json{{"href", "q\"uote\\back\nline\x01\xC3\xA9"}, {"type", "text/html; charset=\"utf-8\""}},
            base::Json{{"href", std::string("bad\xFF\xFEutf8")}, {"type", std::string("\xC3")}}}),
       2},
      {"many positions",
       base::Json::array({item("seven.xhtml"), item("big.xhtml"), item("a.xhtml"), item("big.xhtml")}), 4},
  };
  for (const auto& c : cases) {
    const PositionsList positions = positions_list_from_sizes(c.reading_order, generated);
    EXPECT_EQ(positions.size(), c.items) << c.name;
    const base::Json tree = positions.to_json();
    EXPECT_EQ(positions.total(), tree["positions"].size()) << c.name;
    EXPECT_EQ(tree["total"], positions.total()) << c.name;
    // Not EXPECT_EQ: a failure shows where the texts part instead of printing megabytes.
    const std::string text = positions.text();
    const std::string expected = base::to_json_text(tree);
    const size_t at = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
    EXPECT_TRUE(text == expected) << c.name << ": differs at byte " << at << ": " << text.substr(at, 80)
                                  << " | expected " << expected.substr(at, 80);
  }
}

}  // namespace
TEST(PositionsListText, IsWrittenOnceAndSharedByCopies) {
  const PositionsList positions = positions_list_from_sizes(base::Json::array({item("a.xhtml"), item("b.xhtml")}),
                                                            {{"a.xhtml", std::string(4096, 'a')}});
  const std::string& first = positions.text();
  EXPECT_EQ(&positions.text(), &first);
  const PositionsList copy = positions;
  EXPECT_EQ(&copy.text(), &first);
  EXPECT_EQ(first, base::to_json_text(positions.to_json()));
}

}  // namespace vizavev::publication
