// EPUB books read through the package engine, driven by a scripted engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vizavev/epub/epub_reader.h"
#include "vizavev/publication/resource.h"
#include "support/epub_fixture.h"
#include "engine/api/fake/fake_vireo_engine.h"
#include "support/zip_fixture.h"
#include "support/manifest_text.h"
#include "base/file.h"
#include "base/log.h"

namespace vizavev::epub {
namespace {

using test_support::ZipWriter;
using testing::encrypted_data;
using testing::encryption_xml;
using ::vireo::fake::FakeEngine;

// Each test starts from a freshly reset fake engine, so the counts it records (`opened`, `closes`,
// `read_paths`) start at zero. Each test also ends by checking that no buffer the engine handed
// out is still live.
class EngineBookTest : public ::testing::Test {
 protected:
  // `FakeEngine::get()` is one shared object, so resetting it here clears whatever an earlier test
  // scripted (served items, refusals, `on_open`) and recorded.
  void SetUp() override { FakeEngine::reset(); }
  // A buffer left in `live_buffers` means a read took memory from the engine and never gave it
  // back; this check runs after every test, whether it passed or not.
  void TearDown() override { EXPECT_TRUE(engine().live_buffers.empty()) << "an engine buffer was not freed"; }
  FakeEngine& engine() { return FakeEngine::get(); }

  // A marked package whose chapter and navigation document are protected. The chapter's
  // 700 stored bytes stand for the 5000 that encryption.xml declares, as the package's own
  // compression would have them.
  static ZipWriter marked_package(const std::string& opf_entry = "OEBPS/content.opf",
                                  uint64_t chapter_length = 5000) {
    // The package lists c1, c2 and nav, with c1 and c2 in the spine. `opf_entry` is where the OPF
    // is written inside the ZIP.
    ZipWriter zip =
        testing::epub_zip(testing::opf_xml("<dc:title>Engine</dc:title>",
                                           R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>
                            <item id="c2" href="c2.xhtml" media-type="application/xhtml+xml"/>
                            <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
                                           R"(<itemref idref="c1"/><itemref idref="c2"/>)"),
                          opf_entry);
    // The pkgdna entry marks the package. encryption.xml declares c1 with `chapter_length` and nav
    // with no length. c1 is stored uncompressed at 700 bytes, and nav holds text that is not XML,
    // so only an engine read can yield its table of contents.
    zip.add("META-INF/vireodrm.pkgdna", "dna")
        .add("META-INF/encryption.xml",
             encryption_xml(encrypted_data("OEBPS/c1.xhtml", testing::kAesAlgorithm, chapter_length) +
                            encrypted_data("OEBPS/nav.xhtml", testing::kAesAlgorithm)))
        .add("OEBPS/c1.xhtml", std::string(700, '?'), ZipWriter::kStored)
        .add("OEBPS/c2.xhtml", "plain")
        .add("OEBPS/nav.xhtml", "ciphertext, not XML");
    // The writer is returned unwritten, so a test can still add entries before writing it out as a
    // fixture.
    return zip;
  }
};

// The decrypted navigation document is scripted before parsing because it is read while the book
// opens.
TEST_F(EngineBookTest, AcceptedPackageBecomesAnEngineBook) {
  engine().serve("OEBPS/nav.xhtml",
                 R"(<html><body><nav><ol><li><a href="c1.xhtml">Decrypted</a></li></ol></nav></body></html>)");
  // The file name holds a byte outside ASCII; `book_path` must give it back exactly as it was
  // passed.
  const std::string path = testing::write_zip_fixture(marked_package(), "caf\xE9.epub");
  auto parsed = parse(path);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  Book book = std::move(parsed).value();

  // One engine open, on the fixture's own path.
  EXPECT_EQ(engine().opened, std::vector<std::string>{path});
  ASSERT_TRUE(std::holds_alternative<VireoSource>(book.source));
  EXPECT_EQ(book_path(book), path);
  // With the engine accepting the package, the book carries no open error and no protection
  // records of its own.
  EXPECT_EQ(book.vireo_error, std::nullopt);
  EXPECT_TRUE(book.protection.empty());
  // Only c1 has a declared length; nav's encrypted-data entry declares none, so it is absent from
  // the map.
  EXPECT_EQ(book.declared_lengths, (std::unordered_map<std::string, uint64_t>{{"OEBPS/c1.xhtml", 5000}}));
  // The protected navigation document came through the engine; the OPF from the ZIP.
  EXPECT_EQ(engine().read_paths, std::vector<std::string>{"OEBPS/nav.xhtml"});
  // The link "c1.xhtml" is resolved against the OPF's directory, which gives "OEBPS/c1.xhtml".
  EXPECT_EQ(testing::manifest_of(book)["toc"],
            base::Json::parse(R"([{"title": "Decrypted", "href": "OEBPS/c1.xhtml"}])"));
  // The chapter is measured by its declared 5000 bytes (4 positions, not the 1 of its 700
  // stored bytes), "plain" by its size in the ZIP (1).
  EXPECT_EQ(testing::positions_of(book.positions)["total"], 5);

  // Replacing the book drops its engine source, and dropping it closes the engine's package
  // exactly once.
  book = Book();
  EXPECT_EQ(engine().closes, 1);
}

// With c2's "plain" adding one position, the expected total is 705 + 1 = 706.
TEST_F(EngineBookTest, ADeclaredLengthCountsAtMostWhatItsDataCanGive) {
  // 10^15 bytes declared for 700 stored: measured as 700 * 1032 bytes, 705 positions.
  auto parsed =
      parse(testing::write_zip_fixture(marked_package("OEBPS/content.opf", 1'000'000'000'000'000), "b.epub"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->positions.total(), 705u + 1);
}

// Read lengths are compared only where encryption.xml declared one. A fragment after '#' is
// dropped before the item is looked up.
TEST_F(EngineBookTest, EngineResourcesAreCheckedAgainstTheirDeclaredLength) {
  auto parsed = parse(testing::write_zip_fixture(marked_package(), "book.epub"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Book& book = *parsed;

  // 4000 bytes served against 5000 declared is reported as damaged content.
  engine().serve("OEBPS/c1.xhtml", std::string(4000, 'x'));
  auto truncated = publication::read_resource(book, "OEBPS/c1.xhtml#frag");
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error(), "resource truncated: read 4000 of declared 5000 bytes");
  EXPECT_EQ(truncated.error_kind(), base::ErrorKind::kDamagedContent);

  engine().serve("OEBPS/c1.xhtml", std::string(5000, 'x'));
  auto whole = publication::read_resource(book, "OEBPS/c1.xhtml");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->size(), 5000u);

  engine().serve("OEBPS/c2.xhtml", "");  // no declared length: an empty resource is fine
  auto empty = publication::read_resource(book, "OEBPS/c2.xhtml");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());

  // The status 6400 appears in the message in hex, as sdk=0x1900. broken.xhtml is not in the
  // manifest, yet the read still reaches the engine.
  engine().refuse_read("OEBPS/broken.xhtml", 4, "resource produced no data after filtering", 6400);
  auto refused = publication::read_resource(book, "OEBPS/broken.xhtml");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "vireo_epub_read rc=4: resource produced no data after filtering (sdk=0x1900)");
}

// The engine's status code, not its text, says whether a failure is damaged content: the
// application answers that kind with a sentence of its own.
TEST_F(EngineBookTest, EngineFailuresTakeTheirKindFromTheStatusCode) {
  // `rc` and `text` are what the engine reports, `status` is its status code, and `kind` is the
  // error kind the reader is expected to assign.
  struct Case {
    int rc;
    const char* text;
    int status;
    base::ErrorKind kind;
  };
  // Only `VIREO_STATUS_READ_FAILED` and `VIREO_STATUS_NO_DATA` yield `kDamagedContent`, whatever
  // the text says. The same wording with status 20 is `kOther`.
  const Case cases[] = {
      {4, "resource produced no data after filtering", VIREO_STATUS_READ_FAILED, base::ErrorKind::kDamagedContent},
      {4, "resource produced no data after filtering (declared size 7)", VIREO_STATUS_NO_DATA,
       base::ErrorKind::kDamagedContent},
      {4, "reworded: nothing came out", VIREO_STATUS_READ_FAILED, base::ErrorKind::kDamagedContent},
      {4, "resource produced no data after filtering", 20, base::ErrorKind::kOther},
      {9, "resource truncated", 22, base::ErrorKind::kOther},
      {3, "refused", 0, base::ErrorKind::kOther},
  };
  const std::string path = testing::write_zip_fixture(marked_package(), "book.epub");
  auto parsed = parse(path);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Each case is tried both on a read and on an open of the same book, so both paths are shown to
  // classify by status alike.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.status));
    engine().refuse_read("OEBPS/c2.xhtml", c.rc, c.text, c.status);
    auto read = publication::read_resource(*parsed, "OEBPS/c2.xhtml");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error_kind(), c.kind);

    engine().refuse_open(c.rc, c.text, c.status);
    auto refused = parse(path);
    // A refused open still parses, served from the ZIP; the kind then lives in `vireo_error`
    // rather than in a failed result.
    ASSERT_TRUE(refused.ok()) << refused.error();
    ASSERT_TRUE(refused->vireo_error.has_value());
    EXPECT_EQ(refused->vireo_error->kind, c.kind);
  }
}

// A package whose encryption.xml the engine cannot read is refused, whatever the text says:
// its items would be served as they are stored. No warning: nothing is served.
TEST_F(EngineBookTest, AnEngineThatCannotReadTheEncryptionDocumentRefusesTheBook) {
  // Here the refusal's status, not its reworded text, decides that the whole book fails.
  engine().refuse_open(9, "reworded: the records are unreadable", VIREO_STATUS_UNREADABLE_ENCRYPTION);
  // `Capture` collects log records for its lifetime; an empty list shows that the refusal logged
  // nothing.
  base::log::Capture capture;
  auto refused = parse(testing::write_zip_fixture(marked_package(), "book.epub"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "vireo_epub_open rc=9: reworded: the records are unreadable (sdk=0x6D)");
  EXPECT_EQ(refused.error_kind(), base::ErrorKind::kUnreadableEncryption);
  EXPECT_TRUE(capture.records().empty());
}

// The marker makes the engine open the package before the missing OPF is found. The failure that
// follows must close that package, so `closes` matches `opened`.
TEST_F(EngineBookTest, FailureAfterTheEngineOpenedClosesThePackage) {
  ZipWriter no_opf;
  no_opf.add("META-INF/container.xml", testing::container_xml("OEBPS/missing.opf"))
      .add("META-INF/vireodrm.pkgdna", "dna");
  auto parsed = parse(testing::write_zip_fixture(no_opf, "book.epub"));
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "entry 'OEBPS/missing.opf' not found: specified file not found in archive");
  EXPECT_EQ(engine().opened.size(), 1u);
  EXPECT_EQ(engine().closes, 1);
}

// The archive the reader opened is read to the end, not opened again after the engine: a
// file removed meanwhile still opens as it was, and one rewritten in place fails on what
// is read from it, closing the engine's package.
TEST_F(EngineBookTest, FileThatChangesDuringTheEngineOpenIsReadAsOpened) {
  const std::string path = testing::write_zip_fixture(marked_package(), "book.epub");
  // `on_open` runs while the engine holds the package. Removing the file then does not stop the
  // parse, and nothing is closed.
  engine().on_open = [](const std::string& p) { std::filesystem::remove(p); };
  auto removed = parse(path);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(std::holds_alternative<VireoSource>(removed->source));
  EXPECT_EQ(engine().closes, 0);

  // The fixture is reset between the two halves, so `closes` counts only the second parse.
  FakeEngine::reset();
  const std::string second = testing::write_zip_fixture(marked_package(), "book.epub");
  // Truncating and rewriting the file in place makes the reader's later reads fail. The parse
  // errors out and the engine's package is closed.
  engine().on_open = [](const std::string& p) { std::ofstream(p, std::ios::trunc) << "no longer a zip"; };
  auto garbled = parse(second);
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(engine().closes, 1);
}

// Status 22 shows up as sdk=0x16. Falling back to the ZIP keeps both protection records and drops
// any declared lengths.
TEST_F(EngineBookTest, RefusedPackageIsServedFromTheZip) {
  engine().refuse_open(9, "not a readable EPUB", 22);
  auto parsed = parse(testing::write_zip_fixture(marked_package(), "book.epub"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_TRUE(std::holds_alternative<ZipSource>(parsed->source));
  // `value_or` compares against an empty `Error`'s text when no error is set, instead of failing
  // on an empty optional.
  EXPECT_EQ(parsed->vireo_error.value_or(base::Error{}).text, "vireo_epub_open rc=9: not a readable EPUB (sdk=0x16)");
  EXPECT_TRUE(parsed->declared_lengths.empty());
  EXPECT_EQ(parsed->protection.size(), 2u);
  EXPECT_FALSE(testing::manifest_of(*parsed).contains("toc"));  // the navigation document is ciphertext
  auto chapter = publication::read_resource(*parsed, "OEBPS/c1.xhtml");
  ASSERT_FALSE(chapter.ok());
  // The chapter is refused by the protection it carries, and the engine is never asked for it.
  EXPECT_EQ(chapter.error(), std::string("지원하지 않는 보호 방식: ") + testing::kAesAlgorithm);
  EXPECT_TRUE(engine().read_paths.empty());
}

TEST_F(EngineBookTest, RefusedPackageIsServedFromItsZipWithOneWarning) {
  engine().refuse_open(3, "refused", 0);
  ZipWriter zip =
      testing::epub_zip(testing::opf_xml("<dc:title>Marked</dc:title>",
                                         R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>)",
                                         R"(<itemref idref="c1"/>)"));
  zip.add("META-INF/vireodrm.pkgdna", "dna")
      .add("META-INF/encryption.xml", encryption_xml(encrypted_data("OEBPS/c1.xhtml", testing::kBase64Algorithm, 4)));
  base::log::Capture capture;
  auto parsed = parse(testing::write_zip_fixture(zip, "book.epub"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  Book book = std::move(parsed).value();
  ASSERT_TRUE(std::holds_alternative<ZipSource>(book.source));
  ASSERT_TRUE(book.vireo_error.has_value());
  EXPECT_TRUE(book.vireo_error->text.starts_with("vireo_epub_open rc=3: ")) << book.vireo_error->text;
  EXPECT_EQ(book.protection.size(), 1u);
  EXPECT_TRUE(book.declared_lengths.empty());
  EXPECT_EQ(testing::manifest_of(book)["metadata"]["title"], "Marked");
  // Only warnings logged under the `vizavev::epub` target are counted; other records in the
  // capture are ignored.
  int warnings = 0;
  for (const auto& r : capture.records()) {
    if (r.target == "vizavev::epub" && r.level == base::log::Level::warn) {
      ++warnings;
      EXPECT_EQ(r.message, "vireo 열기 실패 — 구조만 서빙한다: " + book.vireo_error->text);
    }
  }
  EXPECT_EQ(warnings, 1);

  ZipWriter unmarked = testing::epub_zip(testing::opf_xml("", "", ""));
  // A marker whose name differs only in letter case does not mark the book. The engine is not
  // opened again and no error is recorded.
  unmarked.add("META-INF/VireoDRM.pkgdna", "dna");
  auto unmarked_book = parse(testing::write_zip_fixture(unmarked, "unmarked.epub"));
  ASSERT_TRUE(unmarked_book.ok()) << unmarked_book.error();
  EXPECT_EQ(unmarked_book->vireo_error, std::nullopt);
  EXPECT_EQ(engine().opened.size(), 1u);
}

// `stored_span` keeps the last item it read from the engine. Repeated spans of one item cost one
// read, and asking for another item reads that one instead.
TEST_F(EngineBookTest, AnItemReadByRangesIsReadFromTheEngineOnce) {
  auto parsed = parse(testing::write_zip_fixture(marked_package(), "book.epub"));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Book& book = *parsed;
  const std::string media(300000, 'm');
  engine().serve("OEBPS/c2.xhtml", media);
  engine().serve("OEBPS/nav.xhtml", "other");
  // Reads made while parsing are cleared, so only those made by `stored_span` are counted.
  engine().read_paths.clear();

  // The span as the book server reads it: a slice at an offset of the file it names.
  const auto slice = [](const publication::FileSpan& span, uint64_t offset, size_t length) {
    // A span is read as the server reads it: `length` bytes at `span.offset + offset`. A failed
    // read yields an empty string.
    std::string bytes(length, '\0');
    auto n = base::read_at(*span.file, span.offset + offset, bytes.data(), length);
    bytes.resize(n.ok() ? *n : 0);
    return bytes;
  };
  // Three spans of c2 are taken, sliced at offsets 0, 1000 and 2000, each expected to match the
  // served text.
  for (int i = 0; i < 3; ++i) {
    auto span = publication::stored_span(book, "OEBPS/c2.xhtml");
    ASSERT_TRUE(span);
    EXPECT_EQ(span->size, media.size());
    EXPECT_EQ(slice(*span, 1000 * i, 10), media.substr(1000 * i, 10));
  }
  // One engine read served all three spans.
  EXPECT_EQ(engine().read_paths, std::vector<std::string>{"OEBPS/c2.xhtml"});

  // Another item takes its place; one the engine refuses has no span.
  auto other = publication::stored_span(book, "OEBPS/nav.xhtml");
  // The nav span comes from a fresh engine read, recorded after c2's.
  ASSERT_TRUE(other);
  EXPECT_EQ(slice(*other, 0, 5), "other");
  // A refused read gives no span, yet the attempt still appears in `read_paths`.
  engine().refuse_read("OEBPS/c1.xhtml", 4, "resource produced no data after filtering", 6400);
  EXPECT_FALSE(publication::stored_span(book, "OEBPS/c1.xhtml"));
  EXPECT_EQ(engine().read_paths, (std::vector<std::string>{"OEBPS/c2.xhtml", "OEBPS/nav.xhtml", "OEBPS/c1.xhtml"}));
}

}  // namespace
}  // namespace vizavev::epub
