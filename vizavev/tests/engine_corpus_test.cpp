// Every book of the corpus, made into a marked package whose chapters and style sheets are
// stored deflate-compressed, opens through the package engine and serves every resource
// with the same bytes as the unmarked book, under the same manifest and positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "support/marked_package.h"
#include "support/manifest_text.h"
#include "test_support/corpus.h"
#include "test_support/temp_dir.h"

namespace vizavev {
namespace {

namespace fs = std::filesystem;
const fs::path kSamples = test_support::corpus_samples();

class MarkedCorpusBook : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { setenv("VIREO_DAT_DIR", (dir_.path() / "dat").c_str(), 1); }
  test_support::TempDir dir_;
};

TEST_P(MarkedCorpusBook, ReadsThroughTheEngineLikeTheOriginal) {
  const std::string original = (kSamples / GetParam()).string();
  const std::string marked_path = dir_ / GetParam();
  std::string error;
  const auto marked = testing::write_marked_copy(original, marked_path, error);
  ASSERT_EQ(error, "");

  auto plain = formats::open_any(original);
  ASSERT_TRUE(plain.ok()) << plain.error();
  auto engine = formats::open_any(marked_path);
  ASSERT_TRUE(engine.ok()) << engine.error();
  EXPECT_EQ(engine->vireo_error, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<VireoSource>(engine->source));
  const base::Json manifest = testing::manifest_of(*plain);
  EXPECT_EQ(engine->manifest, plain->manifest);
  // Measured by the lengths the package declares for what it compressed, the positions,
  // and so the places saved in them, are the unmarked book's.
  EXPECT_TRUE(engine->positions.text() == plain->positions.text())
      << engine->positions.total() << " positions, not " << plain->positions.total();

  std::size_t read = 0;
  for (const char* member : {"readingOrder", "resources"}) {
    for (const auto& link : manifest[member]) {
      const std::string href = link["href"].get<std::string>();
      auto expected = publication::read_resource(*plain, href);
      auto actual = publication::read_resource(*engine, href);
      ASSERT_EQ(actual.ok(), expected.ok()) << href << ": " << (actual.ok() ? expected.error() : actual.error());
      if (!actual.ok()) continue;
      EXPECT_TRUE(*actual == *expected) << href << ": " << actual->size() << " bytes, not " << expected->size();
      ++read;
    }
  }
  EXPECT_GT(read, 0u);
  EXPECT_FALSE(marked.compressed.empty());
}

// No case without the corpus (the core's corpus test says so).
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MarkedCorpusBook);
INSTANTIATE_TEST_SUITE_P(Corpus, MarkedCorpusBook, ::testing::ValuesIn(test_support::corpus_sample_names()),
                         [](const auto& info) {
                           std::string name = info.param.substr(0, info.param.size() - 5);
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace vizavev
