// Every real EPUB of the corpus opens, every resource its manifest lists reads, its
// table of contents and positions list are there, and both texts stay byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "base/sha256.h"
#include "vizavev/publication/paths.h"
#include "support/manifest_text.h"
#include "test_support/corpus.h"
#include "vizavev/publication/resource.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/xml/xml.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev {
namespace {

// Directory of the sample books; each test parameter is a file name joined onto it.
const std::filesystem::path kSamples = test_support::corpus_samples();

// Whether the package declares a navigation document or an NCX, read from the OPF
// independently of the reader under test.
bool declares_toc_source(const zip::Archive& archive) {
  // The OPF path comes from the container's first rootfile element. Any read or parse failure
  // along the way returns false, so a book whose package cannot be reached this way is not
  // required to carry a table of contents.
  auto container = publication::read_entry(archive, "META-INF/container.xml");
  if (!container.ok()) return false;
  // One account serves both the container parse and the package parse of a single call.
  base::OpenAccount account;
  auto doc = xml::Document::parse(*container, "META-INF/container.xml", account);
  if (!doc.ok() || !doc->first("rootfile")) return false;
  // A rootfile without full-path becomes an empty entry name, and a failed read of it returns
  // false on the next line.
  auto opf_bytes = publication::read_entry(archive, doc->first("rootfile")->attr("full-path").value_or(""));
  if (!opf_bytes.ok()) return false;
  auto opf = xml::Document::parse(*opf_bytes, "package.opf", account);
  if (!opf.ok()) return false;
  for (const auto& item : opf->all("item")) {
    if (item.attr("media-type") == "application/x-dtbncx+xml") return true;
    std::string properties = " ";  // built by appending: GCC 12 misreads "literal" + string
    properties += item.attr("properties").value_or("");
    properties += ' ';
    // Blanks on both sides make " nav " match only a whole token: "cover-image nav" becomes "
    // cover-image nav " and matches, while "navigation" becomes " navigation " and does not. An
    // NCX is recognised above by its media type alone.
    if (properties.find(" nav ") != std::string::npos) return true;
  }
  return false;
}

// Each parameter is a corpus file name such as "moby-dick.epub", taken relative to kSamples.
class CorpusBook : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusBook, OpensAndEveryListedResourceReads) {
  const std::string path = (kSamples / GetParam()).string();
  // The book is opened twice: once through open_any, which is under test, and once as a plain zip
  // archive, which is the reference for which entries exist.
  auto opened = formats::open_any(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const Book& book = *opened;
  auto archive = zip::Archive::open(path);
  ASSERT_TRUE(archive.ok()) << archive.error();

  const base::Json manifest = testing::manifest_of(book);
  // Asserted before the loop below iterates readingOrder; an empty one is only an expectation
  // failure so the rest still runs.
  ASSERT_TRUE(manifest["readingOrder"].is_array());
  EXPECT_FALSE(manifest["readingOrder"].empty());
  for (const char* member : {"readingOrder", "resources"}) {
    for (const base::Json& link : manifest[member]) {
      const std::string href = link.at("href");
      auto bytes = publication::read_resource(book, href);
      // A failed read is tolerated only when the archive itself lacks the entry the href maps to
      // and the error is exactly the not-found message. Any other failure, or a missing entry
      // reported differently, fails the test.
      if (bytes.ok()) continue;
      const std::string entry = publication::zip_entry_path(href);
      EXPECT_EQ(archive->find(entry), nullptr) << href << ": " << bytes.error();
      EXPECT_EQ(bytes.error(), "entry '" + entry + "' not found: specified file not found in archive");
    }
  }

  // Whether a table of contents must exist is decided from the OPF by declares_toc_source, not
  // from the reader's own output.
  if (declares_toc_source(*archive)) {
    ASSERT_TRUE(manifest.contains("toc"));
    EXPECT_FALSE(manifest["toc"].empty());
  }
  const base::Json positions = testing::positions_of(book.positions);
  // The positions text carries its own count in total, which must equal the length of its
  // positions list.
  EXPECT_EQ(positions["total"], positions["positions"].size());
}

// The first 16 hexadecimal digits of the SHA-256 of each book's manifest and positions
// texts: what the page has been given for these books, and what saved places point into.
const std::map<std::string, std::pair<std::string, std::string>> kPinnedDigests = {
    {"GhV-oeb-page.epub", {"2eead6d53fad13ea", "b734118c249b072d"}},
    {"WCAG.epub", {"26d3c3f34593e17a", "dc05b546566f3e4e"}},
    {"accessible_epub_3.epub", {"f9d8898ba8f2c421", "b553173b05ccc8c7"}},
    {"childrens-literature.epub", {"9bdb9b7f94d5838c", "fb5dceb3768ccd11"}},
    {"childrens-media-query.epub", {"4ab3bf0e53135fc5", "b0d8d071f7a65e8d"}},
    {"cole-voyage-of-life-tol.epub", {"ed55558f68846cd4", "897064944eec2b86"}},
    {"cole-voyage-of-life.epub", {"d3229eaa11b9eb12", "e1e6d6e9f5806acd"}},
    {"epub30-spec.epub", {"14f4f9c96870d0bb", "59b22fc2cc9a1a4b"}},
    {"figure-gallery-bindings.epub", {"7c86b22a66e19b48", "190d28ff43422124"}},
    {"georgia-cfi.epub", {"b4765ea3c87cbca0", "80d4beb63b968250"}},
    {"georgia-pls-ssml.epub", {"b174962109896a9b", "80d4beb63b968250"}},
    {"haruko-ahl.epub", {"1890d63fc9c5cb8f", "69c5b6b7d4796660"}},
    {"haruko-html-jpeg.epub", {"e3e03c40be0d9d3b", "69c5b6b7d4796660"}},
    {"haruko-jpeg.epub", {"36c88216f3a7f6d3", "632ec5a6c24406c9"}},
    {"hefty-water.epub", {"daf5a70debefb92d", "854386998ded64c8"}},
    {"horizontally-scrollable-emakimono.epub", {"ff5b25fcb533fd96", "f56fd2b7951177d3"}},
    {"indexing-for-eds-and-auths-3f.epub", {"4f5a9f559ecd9902", "40bb645bc5fe7dea"}},
    {"indexing-for-eds-and-auths-3md.epub", {"dcfdff5ca189ce11", "c8dbe05fc93c1d45"}},
    {"internallinks.epub", {"6b0e9522a4bd13b7", "fb5b04f036cd61a3"}},
    {"israelsailing.epub", {"33ba8274ed0d4e82", "a5642a2c2e6757d1"}},
    {"jlreq-in-english.epub", {"f2dea23195860918", "e519cbb170ef3d88"}},
    {"jlreq-in-japanese.epub", {"bf6c8990d2ae593b", "e4e640bfd1f5d11a"}},
    {"linear-algebra.epub", {"4494690fb3110c3c", "fbdcfb4df08cea92"}},
    {"mahabharata.epub", {"d75688b403841d97", "6601aac9fa4e0e34"}},
    {"moby-dick.epub", {"cb93246ba6782cb0", "2bf0554591122ed4"}},
    {"mymedia_lite.epub", {"89afc6bcdb564f31", "1bdbbb35a2e17470"}},
    {"page-blanche-bitmaps-in-spine.epub", {"ca3d9ef6e1000463", "a06b2b6e4f8cc398"}},
    {"page-blanche.epub", {"8624fc890fc2240f", "023412240e4d53ed"}},
    {"quiz-bindings.epub", {"cc377998de539fa2", "190d28ff43422124"}},
    {"regime-anticancer-arabic.epub", {"292caf8fca9a1c93", "943c8be8c27e6455"}},
    {"sous-le-vent.epub", {"3876a712dbd12044", "536399f98fa1d794"}},
    {"sous-le-vent_svg-in-spine.epub", {"a694a089f51dd115", "359dc7a584c3081b"}},
    {"svg-in-spine.epub", {"42a02c4ddbabba66", "567bb0d65630c839"}},
    {"trees.epub", {"18d481a0df21d024", "3a846dde7f441b61"}},
    {"vertically-scrollable-manga.epub", {"993ab34bb30b200a", "f7001cae7adbc632"}},
    {"wasteland-otf-obf.epub", {"d8ad6abf4839f1b1", "a8ba3b4f82aae720"}},
    {"wasteland-otf.epub", {"0bde74615f6ea479", "a8ba3b4f82aae720"}},
    {"wasteland-woff-obf.epub", {"6c4a2c769bd161ec", "a8ba3b4f82aae720"}},
    {"wasteland-woff.epub", {"569b8629a6bb5db6", "a8ba3b4f82aae720"}},
    {"wasteland.epub", {"884806e49c40f2fd", "a8ba3b4f82aae720"}},
};

// Pins the exact bytes of both texts for each book, so any change in how either is produced fails
// here until its entry in kPinnedDigests changes with it.
TEST_P(CorpusBook, ManifestAndPositionsAreTheBytesTheyWere) {
  auto book = formats::open_any((kSamples / GetParam()).string());
  ASSERT_TRUE(book.ok()) << book.error();
  const auto pinned = kPinnedDigests.find(GetParam());
  // A corpus file with no pinned entry fails here instead of passing unchecked.
  ASSERT_NE(pinned, kPinnedDigests.end());
  // Only the first 16 hex digits of each SHA-256 are compared. The five wasteland books share one
  // positions digest, so their positions texts hash alike.
  EXPECT_EQ(base::sha256_hex(book->manifest).substr(0, 16), pinned->second.first);
  EXPECT_EQ(base::sha256_hex(book->positions.text()).substr(0, 16), pinned->second.second);
}

// No case without the corpus; HoldsTheSampleBooks says so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusBook);
// One instance is made per name the corpus provides; with no corpus the list is empty, and the
// allowance above keeps that from failing.
INSTANTIATE_TEST_SUITE_P(Epub3Samples, CorpusBook, ::testing::ValuesIn(test_support::corpus_sample_names()),
                         [](const auto& info) {
                           // Drops the last five characters, the ".epub" of each corpus name:
                           // "GhV-oeb-page.epub" gives "GhV-oeb-page".
                           std::string name = info.param.substr(0, info.param.size() - 5);
                           // Test names may hold only letters, digits and underscores, so each
                           // other character becomes '_': "GhV-oeb-page" becomes "GhV_oeb_page".
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

TEST(Corpus, HoldsTheSampleBooks) {
  VIREO_SKIP_WITHOUT_CORPUS();
  // Forty is the number of books pinned in kPinnedDigests, so a corpus that gains or loses a book
  // fails here.
  EXPECT_EQ(test_support::corpus_sample_names().size(), 40u);
}

}  // namespace
}  // namespace vizavev
