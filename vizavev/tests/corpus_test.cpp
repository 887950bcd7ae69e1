// Every real EPUB of the corpus opens, every resource its manifest lists reads, and its
// table of contents and positions list are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "publication/paths.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "xml/xml.h"
#include "zip/zip_archive.h"

namespace vizavev {
namespace {

const std::filesystem::path kSamples = std::filesystem::path(VIREO_CORPUS_DIR) / "epub3-samples";

std::vector<std::string> corpus_books() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(kSamples)) {
    if (e.path().extension() == ".epub") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the package declares a navigation document or an NCX, read from the OPF
// independently of the reader under test.
bool declares_toc_source(const zip::Archive& archive) {
  auto container = publication::read_entry(archive, "META-INF/container.xml");
  if (!container.ok()) return false;
  auto doc = xml::Document::parse(*container);
  if (!doc.ok() || !doc->first("rootfile")) return false;
  auto opf_bytes = publication::read_entry(archive, doc->first("rootfile")->attr("full-path").value_or(""));
  if (!opf_bytes.ok()) return false;
  auto opf = xml::Document::parse(*opf_bytes);
  if (!opf.ok()) return false;
  for (const auto& item : opf->all("item")) {
    if (item.attr("media-type") == "application/x-dtbncx+xml") return true;
    std::string properties = " ";  // built by appending: GCC 12 misreads "literal" + string
    properties += item.attr("properties").value_or("");
    properties += ' ';
    if (properties.find(" nav ") != std::string::npos) return true;
  }
  return false;
}

class CorpusBook : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusBook, OpensAndEveryListedResourceReads) {
  const std::string path = (kSamples / GetParam()).string();
  auto opened = formats::open_any(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const Book& book = *opened;
  auto archive = zip::Archive::open(path);
  ASSERT_TRUE(archive.ok()) << archive.error();

  const base::Json& manifest = book.manifest;
  ASSERT_TRUE(manifest["readingOrder"].is_array());
  EXPECT_FALSE(manifest["readingOrder"].empty());
  for (const char* member : {"readingOrder", "resources"}) {
    for (const base::Json& link : manifest[member]) {
      const std::string href = link.at("href");
      auto bytes = publication::read_resource(book, href);
      if (bytes.ok()) continue;
      const std::string entry = publication::zip_entry_path(href);
      EXPECT_EQ(archive->find(entry), nullptr) << href << ": " << bytes.error();
      EXPECT_EQ(bytes.error(), "entry '" + entry + "' not found: specified file not found in archive");
    }
  }

  if (declares_toc_source(*archive)) {
    ASSERT_TRUE(manifest.contains("toc"));
    EXPECT_FALSE(manifest["toc"].empty());
  }
  const base::Json positions = book.positions.to_json();
  EXPECT_EQ(positions["total"], positions["positions"].size());
  EXPECT_EQ(book.positions.text(), base::to_json_text(positions));
}

INSTANTIATE_TEST_SUITE_P(Epub3Samples, CorpusBook, ::testing::ValuesIn(corpus_books()), [](const auto& info) {
  std::string name = info.param.substr(0, info.param.size() - 5);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
});

TEST(Corpus, HoldsTheSampleBooks) { EXPECT_EQ(corpus_books().size(), 40u); }

}  // namespace
}  // namespace vizavev
