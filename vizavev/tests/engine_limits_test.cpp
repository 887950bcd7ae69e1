// Marked packages built as an attacker would, read through the real package engine as the
// book server reads them: every one is refused with a text, or served, at once and without
// the memory its declarations claim (the memory-limit tests run the bombs under a limit).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/hostile_packages.h"
#include "support/manifest_text.h"
#include "test_support/internal_subsets.h"
#include "test_support/temp_dir.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/publication/resource.h"

namespace vizavev {
namespace {

namespace fs = std::filesystem;
using test_support::ZipWriter;
using testing::kMiB;

class EngineLimits : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VIREO_DAT_DIR", (dir_.path() / "dat").c_str(), 1); }

  // The book opened through the engine.
  Book open(const ZipWriter& zip) {
    const fs::path path = dir_.path() / ("book" + std::to_string(++books_) + ".epub");
    zip.write(path);
    auto book = formats::open_any(path);
    EXPECT_TRUE(book.ok()) << book.error();
    if (!book.ok()) return {};
    EXPECT_TRUE(std::holds_alternative<VireoSource>(book->source)) << book->vireo_error.value_or(base::Error{}).text;
    return std::move(book).value();
  }

  test_support::TempDir dir_;
  int books_ = 0;
};

constexpr const char* kChapter = "<html><body>words</body></html>";

// The failure text of reading `href`, or "" when the read succeeds.
std::string refusal(const Book& book, const std::string& href) {
  auto bytes = publication::read_resource(book, href);
  return bytes.ok() ? "" : bytes.error();
}

TEST_F(EngineLimits, ItemsThatExpandTooFarAreRefusedBeforeTheyAreInflated) {
  struct Case {
    const char* what;
    ZipWriter zip;
    std::string href;
  } cases[] = {
      {"a chapter declared and inflating to 1 GiB", testing::chapter_bombs(1, 1024 * kMiB), "EPUB/c1.xhtml"},
      {"a chapter declared and inflating to 4 GiB", testing::chapter_bombs(1, 4096 * kMiB), "EPUB/c1.xhtml"},
      {"the last of eight chapters of 127 MiB", testing::chapter_bombs(8, 127 * kMiB), "EPUB/c8.xhtml"},
      {"a cover that inflates to 512 MiB", testing::cover_bomb(512 * kMiB), "EPUB/cover.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Book book = open(c.zip);
    EXPECT_NE(refusal(book, c.href).find("entry expands too far: "), std::string::npos) << refusal(book, c.href);
  }
}

TEST_F(EngineLimits, ForgedSizesOnTheRawRoadNeverPassForTheResource) {
  struct Case {
    const char* what;
    uint64_t recorded;
    ZipWriter::Method method;
  } cases[] = {
      {"stored, 1 GiB claimed", 1024 * kMiB, ZipWriter::kStored},
      {"deflated, 1 GiB claimed", 1024 * kMiB, ZipWriter::kDeflate},
      {"stored, 6 GiB claimed", 6144 * kMiB, ZipWriter::kStored},
      // Under the floor of the expansion rule the entry is read, and ends short of its claim.
      {"deflated, 60 MiB claimed", 60 * kMiB, ZipWriter::kDeflate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Book book = open(testing::forged_size(c.recorded, c.method));
    const base::Json resources = testing::manifest_of(book)["resources"];
    ASSERT_EQ(resources.size(), 1u);
    const std::string href = resources[0]["href"];
    EXPECT_NE(refusal(book, href), "");
  }
}

TEST_F(EngineLimits, ManyItemsUnderTheFloorYieldNoMoreThanTheFileMay) {
  // Each 60 MiB chapter keeps under the floor of the expansion rule; a file of a few
  // kilobytes may yield 64 MiB in all.
  const Book book = open(testing::chapter_bombs(8, 60 * kMiB));
  auto first = publication::read_resource(book, "EPUB/c1.xhtml");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->size(), 60 * kMiB);
  EXPECT_NE(refusal(book, "EPUB/c2.xhtml").find("the book's items expand too far: "), std::string::npos)
      << refusal(book, "EPUB/c2.xhtml");
  EXPECT_EQ(refusal(book, "EPUB/c1.xhtml"), "");  // what was read once counts once
}

TEST_F(EngineLimits, PositionsPromiseOnlyWhatReadingServes) {
  // Twenty chapters, each truly inflating to the 60 MiB it declares, in a file of 1.2 MB
  // that may yield 100 times its size: the first chapter is read, the other nineteen are
  // refused, and get one position each.
  const Book book = open(testing::honest_chapters(20, 60 * kMiB));
  EXPECT_EQ(book.positions.total(), 60 * 1024 + 19);
  const base::Json list = testing::positions_of(book.positions);
  std::map<std::string, uint64_t> positions;
  for (const auto& position : list["positions"]) ++positions[position["href"]];
  const base::Json reading_order = testing::manifest_of(book)["readingOrder"];
  ASSERT_EQ(reading_order.size(), 20u);
  for (size_t i = 0; i < reading_order.size(); ++i) {
    const std::string href = reading_order[i]["href"];
    SCOPED_TRACE(href);
    auto bytes = publication::read_resource(book, href);
    EXPECT_EQ(bytes.ok(), i == 0) << (bytes.ok() ? "" : bytes.error());
    // A position every 1024 bytes, all within what reading gives.
    if (positions[href] > 1) {
      ASSERT_TRUE(bytes.ok());
      EXPECT_GE(bytes->size(), positions[href] * 1024);
    }
  }
}

TEST_F(EngineLimits, ACompressedItemMustInflateToItsOriginalLength) {
  const std::string text = "<html><body>" + std::string(1222, 'w') + "</body></html>";
  for (const uint64_t declared : {uint64_t{10}, uint64_t{text.size() + 1}, uint64_t{text.size()}}) {
    SCOPED_TRACE(declared);
    ZipWriter zip =
        testing::marked_package(testing::item("c1", "c1.xhtml"), testing::compressed_record("c1.xhtml", declared));
    zip.add("EPUB/c1.xhtml", ZipWriter::deflate_raw(text), ZipWriter::kStored);
    const Book book = open(zip);
    auto bytes = publication::read_resource(book, "EPUB/c1.xhtml");
    if (declared == text.size()) {
      ASSERT_TRUE(bytes.ok()) << bytes.error();
      EXPECT_EQ(*bytes, text);
    } else {
      ASSERT_FALSE(bytes.ok());
      EXPECT_NE(bytes.error().find("resource produced no data after filtering"), std::string::npos) << bytes.error();
    }
  }
}

// A marked package whose chapter c1 is stored deflate-compressed, as encryption.xml
// `encryption` should declare it, beside a chapter c2 stored as it is.
ZipWriter compressed_chapter_package(const std::string& encryption) {
  ZipWriter zip = testing::marked_package(testing::item("c1", "c1.xhtml") + testing::item("c2", "c2.xhtml"), "",
                                          R"(<itemref idref="c1"/><itemref idref="c2"/>)");
  zip.add("META-INF/encryption.xml", encryption);
  zip.add("EPUB/c1.xhtml", ZipWriter::deflate_raw(kChapter), ZipWriter::kStored);
  zip.add("EPUB/c2.xhtml", kChapter);
  return zip;
}

// c1's record: compressed, under an algorithm the reading core does not act on.
const std::string kCompressedRecord = testing::encrypted_data("EPUB/c1.xhtml", "http://www.idpf.org/2008/embedding",
                                                              static_cast<long>(std::string_view(kChapter).size()));

// A marked book whose encryption.xml the core or the engine cannot read is refused, naming
// the document and why: its items would be served as stored, a compressed chapter as its
// deflate bytes. With a document both read, or none, it opens through the engine.
TEST_F(EngineLimits, ABookWhoseEncryptionDocumentCannotBeReadIsRefused) {
  const std::string document = testing::encryption_xml(kCompressedRecord);
  const std::string kCore = "암호화 문서를 읽을 수 없습니다: 'META-INF/encryption.xml' (";
  std::string crowded = "<x";
  for (int i = 0; i <= 200; ++i) crowded += " a" + std::to_string(i) + "=''";
  crowded += "/>";
  struct Case {
    std::string shape;
    std::string encryption;
    std::string refusal;  // the start of it
  };
  std::vector<Case> cases = {
      {"a truncated record", document.substr(0, document.find("</enc:CipherData>")), kCore},
      {"an unclosed CipherData",
       testing::encryption_xml(std::string(kCompressedRecord).erase(kCompressedRecord.find("</enc:CipherData>"), 17)),
       kCore},
      {"cut short after its records", document.substr(0, document.rfind("</encryption>")), kCore},
      {"an empty file", "", kCore},
      {"a root in no namespace", "<encryption>" + kCompressedRecord + "</encryption>",
       kCore + "루트 요소가 OCF의 encryption이 아닙니다)"},
      {"another root",
       R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)" + kCompressedRecord + "</container>",
       kCore + "루트 요소가 OCF의 encryption이 아닙니다)"},
      {"bytes that are not UTF-8", test_support::WithDoctype(document, "<!-- \xFF -->"),
       kCore + "UTF-8이 아닌 바이트가 있습니다)"},
      {"UTF-16",
       test_support::Encoded(document.substr(document.find("?>") + 2), {"UTF-16", "UTF-16LE", "\xFF\xFE", 2}),
       kCore + "UTF-8이 아닌 바이트가 있습니다)"},
      // Past the engine's parser's bounds, which the core has no need of.
      {"an element of 201 attributes", testing::encryption_xml(crowded + kCompressedRecord),
       "vireo_epub_open rc=9: an element of 'META-INF/encryption.xml' carries more than 200 attributes (sdk=0x6D)"},
  };
  for (const auto& spelling : test_support::SubsetSpellings()) {
    cases.push_back({spelling.shape,
                     test_support::WithDoctype(document, test_support::Doctype(spelling, "encryption", "<!---->")),
                     kCore});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const fs::path path = dir_.path() / "refused.epub";
    compressed_chapter_package(c.encryption).write(path);
    auto refused = formats::open_any(path);
    ASSERT_FALSE(refused.ok()) << refusal(*refused, "EPUB/c1.xhtml");
    EXPECT_TRUE(refused.error().starts_with(c.refusal)) << refused.error();
  }

  for (const auto& spelling : test_support::AdmittedDoctypes()) {
    SCOPED_TRACE(spelling.shape);
    const Book book = open(compressed_chapter_package(
        test_support::WithDoctype(document, test_support::Doctype(spelling, "encryption"))));
    auto chapter = publication::read_resource(book, "EPUB/c1.xhtml");
    ASSERT_TRUE(chapter.ok()) << chapter.error();
    EXPECT_EQ(*chapter, kChapter);
  }
  ZipWriter plain = testing::marked_package(testing::item("c1", "c1.xhtml"));
  plain.add("EPUB/c1.xhtml", kChapter);
  EXPECT_EQ(refusal(open(plain), "EPUB/c1.xhtml"), "");
}

// The engine's other refusals leave a marked book to its ZIP, where an item encryption.xml
// declares compressed is refused as it is read, never served as its deflate bytes.
TEST_F(EngineLimits, ABookLeftToItsZipNeverServesACompressedItemAsStored) {
  const fs::path path = dir_.path() / "glued.epub";
  compressed_chapter_package(testing::encryption_xml(kCompressedRecord)).write(path, "bytes before the archive");
  auto book = formats::open_any(path);
  ASSERT_TRUE(book.ok()) << book.error();
  ASSERT_TRUE(std::holds_alternative<ZipSource>(book->source));
  ASSERT_TRUE(book->vireo_error.has_value());
  EXPECT_EQ(refusal(*book, "EPUB/c1.xhtml"),
            "지원하지 않는 보호 방식: http://www.idpf.org/2016/encryption#compression");
  EXPECT_EQ(publication::stored_span(*book, "EPUB/c1.xhtml"), std::nullopt);
  EXPECT_EQ(refusal(*book, "EPUB/c2.xhtml"), "");
}

TEST_F(EngineLimits, ManyEncryptionRecordsAndManyItems) {
  // Records for resources the package does not hold: the engine cannot read its
  // encryption.xml, and the book is refused.
  const fs::path records = dir_.path() / "records.epub";
  testing::encryption_records(20000).write(records);
  auto refused = formats::open_any(records);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error(),
      "vireo_epub_open rc=9: 'META-INF/encryption.xml' lists more than 10000 records, one for each entry of the "
      "package (sdk=0x6D)");

  // Every item of a large manifest is found by its path.
  const Book book = open(testing::many_items(20000));
  for (const int i : {1, 10000, 20000}) {
    auto bytes = publication::read_resource(book, "EPUB/c" + std::to_string(i) + ".xhtml");
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, "<p>" + std::to_string(i) + "</p>");
  }
}

TEST_F(EngineLimits, DocumentsAboveTheCeilingAreRefusedWithTheCoreText) {
  // The engine's own document, and one the core reads through the engine.
  ZipWriter records = testing::marked_package(testing::item("c1", "c1.xhtml"));
  records.add("META-INF/encryption.xml", "<encryption/>", ZipWriter::kStored, 65 * kMiB);
  records.add("EPUB/c1.xhtml", "<html/>");
  const fs::path path = dir_.path() / "records.epub";
  records.write(path);
  auto refused = formats::open_any(path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "문서가 너무 큽니다: 'META-INF/encryption.xml' (68157440 바이트, 상한 67108864 바이트)");

  ZipWriter nav =
      testing::marked_package(testing::item("c1", "c1.xhtml") +
                                  testing::item("nav", "nav.xhtml", "application/xhtml+xml", "properties=\"nav\""),
                              testing::compressed_record("nav.xhtml", 65 * kMiB));
  nav.add("EPUB/c1.xhtml", "<html/>");
  testing::add_compressed_zeros(nav, "nav.xhtml", 65 * kMiB);
  const Book book = open(nav);
  EXPECT_FALSE(testing::manifest_of(book).contains("toc"));
}

}  // namespace
}  // namespace vizavev
