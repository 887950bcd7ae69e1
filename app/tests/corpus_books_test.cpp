// Real sample books through the library, the opening command and the book server.
#include <gtest/gtest.h>

#include "app/tests/app_fixture.h"
#include "test_support/corpus.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing::AppTest;

class CorpusBooks : public AppTest {};

// Three sample books are copied into the library folder, and each must list as a readable plain
// book with a non-empty title.
TEST_F(CorpusBooks, ListOpenAndServe) {
  // Skips the test when the sample corpus is not present.
  VIREO_SKIP_WITHOUT_CORPUS();
  const fs::path corpus = test_support::corpus_samples();
  for (const char* name : {"moby-dick.epub", "childrens-literature.epub", "trees.epub"}) {
    fs::copy_file(corpus / name, books_ / name);
  }
  auto listed = app_->invoke("library_list");
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed.value().size(), 3u);
  for (const Json& row : listed.value()) {
    SCOPED_TRACE(row.dump());
    EXPECT_TRUE(row["readable"].get<bool>());
    EXPECT_EQ(row["kind"], "plain");
    EXPECT_FALSE(row["title"].get<std::string>().empty());
    if (row["cover"].is_string()) {
      const std::string url = row["cover"];
      // A cover URL points into the book server. Stripping the base URL leaves the path to fetch,
      // which is sent with the app's origin header.
      auto cover = fetch(url.substr(book_base_url().size()), {{"Origin", "app://localhost"}});
      EXPECT_EQ(cover.status, 200);
      EXPECT_EQ(testing::header(cover, "Content-Type")->rfind("image/", 0), 0u);
    }
  }

  // Opening a listed file by its name serves its manifest, each reading-order chapter, and a
  // positions list with a total above zero.
  auto opened = app_->invoke("library_open", {{"file", "moby-dick.epub"}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto manifest = fetch("manifest.json");
  ASSERT_EQ(manifest.status, 200);
  const Json parsed = Json::parse(manifest.body);
  EXPECT_EQ(parsed["metadata"]["title"], "Moby-Dick");
  for (const Json& item : parsed["readingOrder"]) {
    auto chapter = fetch(item["href"].get<std::string>());
    EXPECT_EQ(chapter.status, 200) << item.dump();
  }
  auto positions = Json::parse(fetch("positions.json").body);
  EXPECT_GT(positions["total"].get<int>(), 0);
}

}  // namespace
}  // namespace app
