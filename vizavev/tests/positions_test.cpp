#include "epub/positions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/zip_writer.h"

namespace vizavev::epub {
namespace {

using vizavev::testing::ZipWriter;

Json item(const char* href) { return {{"href", href}, {"type", "application/xhtml+xml"}}; }

std::vector<uint64_t> counts_per_href(const Json& positions) {
  std::vector<uint64_t> counts;
  Json last;
  for (const Json& p : positions["positions"]) {
    if (counts.empty() || p["href"] != last) counts.push_back(0);
    last = p["href"];
    ++counts.back();
  }
  return counts;
}

class PositionsJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::path(::testing::TempDir()) / ("positions_" + std::to_string(::getpid()) + ".zip"))
                .string();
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
  const Json reading_order = Json::array({item("a.xhtml"), item("b.xhtml"), item("c.xhtml"), item("empty.xhtml"),
                                          item("missing.xhtml"), item("chapter%201.xhtml#p3"), Json::object(),
                                          Json{{"href", 5}}, "not a link"});
  const Json positions = positions_json(reading_order, archive);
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
  const Json reading_order =
      Json::array({item("huge.xhtml"), item("huge.xhtml"), item("small.xhtml"), item("huge.xhtml")});
  const Json positions = positions_json(reading_order, archive);
  EXPECT_EQ(counts_per_href(positions), (std::vector<uint64_t>{kMaxPositions + 1, 1, 1}));
  EXPECT_EQ(positions["total"], kMaxPositions + 3);
  EXPECT_EQ(positions["positions"][kMaxPositions + 2]["locations"]["position"], kMaxPositions + 3);
}

TEST(PositionsJsonFromSizes, WritesProgressionsAsFractionsByteForByte) {
  const std::unordered_map<std::string, std::string> generated{
      {"a.xhtml", std::string(3072, 'a')},
      {"b 1.xhtml", std::string(1024, 'b')},
  };
  const Json positions =
      positions_json_from_sizes(Json::array({item("a.xhtml#x"), item("b%201.xhtml")}), generated);
  EXPECT_EQ(to_json_text(positions),
            R"({"positions":[)"
            R"({"href":"a.xhtml#x","locations":{"position":1,"progression":0.0,"totalProgression":0.0},"type":"application/xhtml+xml"},)"
            R"({"href":"a.xhtml#x","locations":{"position":2,"progression":0.3333333333333333,"totalProgression":0.25},"type":"application/xhtml+xml"},)"
            R"({"href":"a.xhtml#x","locations":{"position":3,"progression":0.6666666666666666,"totalProgression":0.5},"type":"application/xhtml+xml"},)"
            R"({"href":"b%201.xhtml","locations":{"position":4,"progression":0.0,"totalProgression":0.75},"type":"application/xhtml+xml"}],)"
            R"("total":4})");
}

TEST(PositionsJsonFromSizes, GivesOnePositionPerItemWithoutDocumentsOrItems) {
  EXPECT_EQ(to_json_text(positions_json_from_sizes(Json::array(), {})), R"({"positions":[],"total":0})");
  EXPECT_EQ(to_json_text(positions_json_from_sizes(nullptr, {})), R"({"positions":[],"total":0})");
  EXPECT_EQ(to_json_text(empty_positions_json()), R"({"positions":[],"total":0})");
  const Json three = positions_json_from_sizes(Json::array({item("a"), item("b"), item("c")}), {});
  EXPECT_EQ(counts_per_href(three), (std::vector<uint64_t>{1, 1, 1}));
  EXPECT_EQ(three["positions"][2]["locations"]["totalProgression"], 2.0 / 3.0);
}

}  // namespace
}  // namespace vizavev::epub
