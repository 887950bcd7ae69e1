/*
 * Tests open_any, which takes a path on disk and decides by content what the file is. A file whose
 * first five bytes are "%PDF-" becomes a PDF book. A ZIP goes through route_zip to exactly one
 * reader, and anything else is refused with a fixed text. The OpenAnyTest fixture writes each case
 * into a temporary directory, and the tests check the exact refusal texts. They also check size
 * ceilings on structural and generated documents, refusal of archives with overlapping or
 * overrunning entries, and that open_any gives the same outcome as calling the chosen reader
 * directly.
 */
#include "vizavev/formats/open_any.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "vizavev/epub/epub_reader.h"
#include "vizavev/formats/daisy202.h"
#include "vizavev/formats/daisy3.h"
#include "vizavev/formats/lpf.h"
#include "vizavev/formats/packaged.h"
#include "vizavev/publication/resource.h"
#include "test_support/overlapping_entries.h"
#include "test_support/package_builder.h"
#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"
#include "support/long_href_books.h"
#include "support/manifest_text.h"

namespace vizavev::formats {
namespace {

using test_support::ZipWriter;
namespace fs = std::filesystem;

// These texts are compared whole. An unreadable ZIP and a non-ZIP, non-PDF file share the first
// one, while a readable ZIP with no known entry gets the second.
constexpr const char* kNotZipNorPdf = "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)";
constexpr const char* kUnknownZip =
    "zip 안에서 아는 포맷 못 찾음 (container.xml/manifest.json/publication.json/ncc.html/.opf 없음)";

class OpenAnyTest : public ::testing::Test {
 protected:
  // Creates parent folders so that names such as "x/My Book.pdf" work. The returned path string is
  // what open_any echoes into identifiers and error texts.
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  test_support::TempDir dir_;
};

// A PDF book carries only a path source and a fixed manifest. The identifier is the file's path,
// the title is the file name without its extension, and the reading-order href is always
// "publication.pdf", whatever the file is called. The positions list is empty.
TEST_F(OpenAnyTest, ReadsAPlainPdfIntoABook) {
  const std::string path = write("x/My Book.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  auto book = open_any(path);
  ASSERT_TRUE(book.ok()) << book.error();
  ASSERT_TRUE(std::holds_alternative<PdfSource>(book->source));
  EXPECT_EQ(std::get<PdfSource>(book->source).path, path);
  EXPECT_FALSE(book->vireo_error.has_value());
  EXPECT_TRUE(book->generated.empty());
  EXPECT_TRUE(book->protection.empty());
  EXPECT_TRUE(book->declared_lengths.empty());
  EXPECT_EQ(book->positions.text(), R"({"positions":[],"total":0})");
  EXPECT_EQ(book->manifest,
            R"({"@context":"https://readium.org/webpub-manifest/context.jsonld",)"
            R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
            R"({"href":"positions.json","rel":"http://readium.org/position-list",)"
            R"("type":"application/vnd.readium.position-list+json"}],)"
            R"("metadata":{"conformsTo":"https://readium.org/webpub-manifest/profiles/pdf",)"
            R"("identifier":")" +
                path +
                R"(","language":"und","title":"My Book"},)"
                R"("readingOrder":[{"href":"publication.pdf","title":"My Book","type":"application/pdf"}],)"
                R"("resources":[]})");
}

// Only the exact, case-sensitive five bytes "%PDF-" count, and the file name plays no part. "book"
// with no extension is a PDF, "%pdf-1.4" is not, and four bytes or an empty file are refused. The
// title is the path's stem, so "a.b.pdf" gives "a.b" and ".pdf" stays ".pdf".
TEST_F(OpenAnyTest, TellsPdfsApartByTheirFirstFiveBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* title;  // null: not a PDF
  } cases[] = {
      {"a.b.pdf", "%PDF-", "a.b"},          {"book", "%PDF-garbage \x00\xFF", "book"},
      {".pdf", "%PDF-1.4", ".pdf"},         {"lower.pdf", "%pdf-1.4", nullptr},
      {"short.pdf", "%PDF", nullptr},       {"empty.pdf", "", nullptr},
      {"text.pdf", "hello world", nullptr},
  };
  for (const auto& c : cases) {
    auto book = open_any(write(c.name, c.bytes));
    if (c.title) {
      ASSERT_TRUE(book.ok()) << c.name << ": " << book.error();
      EXPECT_EQ(testing::manifest_of(*book)["metadata"]["title"], c.title);
      EXPECT_EQ(testing::manifest_of(*book)["readingOrder"][0]["title"], c.title);
    } else {
      ASSERT_FALSE(book.ok()) << c.name;
      EXPECT_EQ(book.error(), kNotZipNorPdf) << c.name;
    }
  }
}

TEST_F(OpenAnyTest, ProbesUntilFiveBytesArrive) {
  // A pipe hands the first bytes over in two short reads.
  const std::string path = dir_ / "piped.pdf";
  // On a FIFO, open_any's open blocks until the writer thread opens the other end, so the writer
  // must run concurrently.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%PD", 3), 3);
    // The pause makes the reader's first read return only the three bytes "%PD". open_any
    // therefore has to keep reading until five bytes arrive rather than judge on a short read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(fd, "F-1.7", 5), 5);
    ::close(fd);
  });
  auto book = open_any(path);
  writer.join();
  ASSERT_TRUE(book.ok()) << book.error();
  EXPECT_TRUE(std::holds_alternative<PdfSource>(book->source));
  EXPECT_EQ(testing::manifest_of(*book)["metadata"]["title"], "piped");
}

// A missing file's text names the path and the OS error. Opening a directory gives only the OS
// error text, with no path.
TEST_F(OpenAnyTest, ReportsFilesThatCannotBeRead) {
  const std::string missing = dir_ / "missing.epub";
  auto gone = open_any(missing);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "open '" + missing + "': No such file or directory (os error 2)");

  auto folder = open_any(dir_.str());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST_F(OpenAnyTest, RefusesBrokenAndUnknownZips) {
  const std::string whole = ZipWriter().add("META-INF/container.xml", "<container/>").add("a.txt", "a").bytes();
  // Cutting the archive in half loses its central directory, so it is not taken as a ZIP at all
  // and gets the not-ZIP-nor-PDF text, not the unknown-ZIP one.
  auto truncated = open_any(write("truncated.epub", whole.substr(0, whole.size() / 2)));
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error(), kNotZipNorPdf);

  // Every entry here is a near miss: a known name in a subfolder, in the wrong case, or with a
  // wrong or extra extension. None of them routes, so the archive is an unknown ZIP.
  auto unrelated = open_any(write("unrelated.zip", ZipWriter()
                                                       .add("readme.txt", "hi")
                                                       .add("sub/manifest.json", "{}")
                                                       .add("Manifest.json", "{}")
                                                       .add("META-INF/Container.xml", "<c/>")
                                                       .add("x/publication.json", "{}")
                                                       .add("ncc.htm", "")
                                                       .add("book.opf.bak", "")
                                                       .bytes()));
  ASSERT_FALSE(unrelated.ok());
  EXPECT_EQ(unrelated.error(), kUnknownZip);

  auto empty_zip = open_any(write("empty.zip", ZipWriter().bytes()));
  ASSERT_FALSE(empty_zip.ok());
  EXPECT_EQ(empty_zip.error(), kUnknownZip);
}

// route_zip applies its tests in a fixed order: root META-INF/container.xml (EPUB), then root
// manifest.json, then root publication.json (LPF), then an ncc.html entry, then a .opf entry.
// Order within the list does not matter between tests. The root names must match exactly in case,
// while ncc.html and .opf match in any case, in any folder.
TEST(RouteZip, PicksTheFirstTestThatHolds) {
  using F = ZipFormat;
  struct Case {
    std::vector<std::string> names;
    std::optional<ZipRoute> route;
  } cases[] = {
      {{"manifest.json", "META-INF/container.xml"}, ZipRoute{F::kEpub, ""}},
      {{"publication.json", "manifest.json", "x/ncc.html"}, ZipRoute{F::kPackagedManifest, ""}},
      {{"a.opf", "ncc.html", "publication.json"}, ZipRoute{F::kLpf, ""}},
      {{"Book/book.opf", "Book/NCC.HTML"}, ZipRoute{F::kDaisy202, "Book/NCC.HTML"}},
      {{"xncc.html", "ncc.html"}, ZipRoute{F::kDaisy202, "xncc.html"}},
      {{"content/x.OPF"}, ZipRoute{F::kDaisy3, "content/x.OPF"}},
      {{"Manifest.json", "META-INF/Container.xml", "b.Opf", "a.opf"}, ZipRoute{F::kDaisy3, "b.Opf"}},
      {{"sub/manifest.json", "/publication.json", "ncc.html/", "x.opf.txt"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto route = route_zip(c.names);
    ASSERT_EQ(route.has_value(), c.route.has_value()) << ::testing::PrintToString(c.names);
    if (route) {
      EXPECT_EQ(route->format, c.route->format) << ::testing::PrintToString(c.names);
      EXPECT_EQ(route->entry, c.route->entry) << ::testing::PrintToString(c.names);
    }
  }
}

// The outcome of a reader, comparable whether it succeeded or failed.
// Every reader's structural documents are refused by their recorded size, before a byte
// is inflated: a forged size costs neither time nor memory.
TEST_F(OpenAnyTest, RefusesDocumentsAboveTheCeilingOfEveryFormat) {
  // The recorded size is 2000 << 20 = 2097152000 bytes, the figure the refusal quotes. Only the
  // header claims it; the actual content is a few bytes, stored or deflated.
  const int64_t huge = int64_t{2000} << 20;
  const std::string refused = "문서가 너무 큽니다: '";
  struct Case {
    const char* name;
    ZipWriter zip;
    const char* document;
  } cases[] = {
      {"container.epub", ZipWriter().add("META-INF/container.xml", "<container/>", ZipWriter::kDeflate, huge),
       "META-INF/container.xml"},
      {"package.epub",
       ZipWriter()
           .add("META-INF/container.xml",
                R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)")
           .add("p.opf", "<package/>", ZipWriter::kStored, huge),
       "p.opf"},
      {"manifest.webpub", ZipWriter().add("manifest.json", "{}", ZipWriter::kDeflate, huge), "manifest.json"},
      {"audio.lpf", ZipWriter().add("publication.json", "{}", ZipWriter::kDeflate, huge), "publication.json"},
      {"talking.zip", ZipWriter().add("ncc.html", "<html/>", ZipWriter::kDeflate, huge), "ncc.html"},
      {"dtbook.zip", ZipWriter().add("x.opf", "<package/>", ZipWriter::kDeflate, huge), "x.opf"},
  };
  for (const auto& c : cases) {
    auto book = open_any(write(c.name, c.zip.bytes()));
    ASSERT_FALSE(book.ok()) << c.name;
    // Every format refuses with the same text shape, naming the structural document, its recorded
    // size and the same ceiling.
    EXPECT_EQ(book.error(), refused + c.document + "' (2097152000 바이트, 상한 67108864 바이트)") << c.name;
  }
}

// Each road by which an href repeats into what the core writes for a book: a book of a
// few repeats opens (read through the engine when marked), and one of 20,000, some 100 KB,
// is refused with a text naming what would grow too large (for a DAISY book's clips, the
// document whose clips its documents cannot keep), not written whole.
TEST_F(OpenAnyTest, RefusesBooksWhoseManifestOrPositionsWouldPassTheCeiling) {
  // This is set before any book with the marker is opened, because those are read through the
  // engine instead of the plain archive path.
  setenv("VIREO_DAT_DIR", (dir_.path() / "dat").c_str(), 1);
  // With 10 repeats every road opens. The source is a VireoSource exactly when the book is marked.
  for (const testing::LongHrefBook& book : testing::long_href_books(10)) {
    auto opened = open_any(write("small.zip", book.zip.bytes()));
    ASSERT_TRUE(opened.ok()) << book.what << ": " << opened.error();
    EXPECT_EQ(std::holds_alternative<VireoSource>(opened->source), book.marked) << book.what;
  }
  // With 20,000 repeats every road is refused. DAISY books whose clips overflow name the document
  // the clips come from (kept_from); the other books name the generated document.
  for (const testing::LongHrefBook& book : testing::long_href_books(20'000)) {
    auto opened = open_any(write("large.zip", book.zip.bytes()));
    ASSERT_FALSE(opened.ok()) << book.what;
    if (!book.kept_from.empty()) {
      EXPECT_TRUE(opened.error().starts_with("책의 문서가 너무 많이 풀립니다: '" + book.kept_from + "' ("))
          << book.what << ": " << opened.error();
      continue;
    }
    // The generated manifest has a ceiling of 100663296 bytes, and the other generated documents
    // have twice that, 201326592.
    const std::string ceiling = std::string_view(book.text) == "manifest.json" ? "100663296" : "201326592";
    EXPECT_TRUE(opened.error().starts_with(std::string("책에서 만든 문서가 너무 큽니다: '") + book.text + "' (") &&
                opened.error().ends_with(" 바이트, 상한 " + ceiling + " 바이트)"))
        << book.what << ": " << opened.error();
  }
}

// Archives whose entries lie over each other, the overlapping-entries bomb among them
// (3,000 chapters over one of 60 MB, a few hundred kilobytes that read for minutes), are
// refused as damaged when they are opened, by every road into a ZIP book.
TEST_F(OpenAnyTest, RefusesArchivesWhoseEntriesOverlapAsDamaged) {
  setenv("VIREO_DAT_DIR", (dir_.path() / "dat").c_str(), 1);
  // The audio has to be long enough that an alias entry pointing into it really overlaps another
  // entry's data.
  const std::string audio(4000, 'a');
  struct Case {
    const char* name;
    ZipWriter zip;
    std::string entries;  // as the refusal names them
  } cases[] = {
      {"bomb.epub", test_support::overlapping_chapters_epub(3000), "2번과 3번이"},
      {"marked.epub", test_support::overlapping_chapters_epub(2, 1000).add("META-INF/vireodrm.pkgdna", "marker"),
       "2번과 3번이"},
      {"packaged.webpub",
       ZipWriter()
           .add("manifest.json", R"({"readingOrder":[{"href":"a.mp3"},{"href":"b.mp3"}]})")
           .add("a.mp3", audio, ZipWriter::kStored)
           .add_alias("b.mp3", 1),
       "1번과 2번이"},
      {"audio.lpf", ZipWriter().add("publication.json", "{}").add("a.mp3", audio).add_alias("b.mp3", 1),
       "1번과 2번이"},
      {"talking.zip", ZipWriter().add("ncc.html", "<html/>").add("a.smil", "<smil/>").add_alias("b.smil", 1),
       "1번과 2번이"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.zip.bytes());
    // Entries are numbered from zero in archive order. In the packaged case manifest.json is 0,
    // a.mp3 is 1, and b.mp3, the alias over entry 1, is 2, giving "1번과 2번이".
    const std::string refusal = "손상된 ZIP 파일입니다: '" + path + "'의 항목 " + c.entries + " 겹칩니다";
    auto book = open_any(path);
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error(), refusal);
    EXPECT_EQ(book.error_kind(), base::ErrorKind::kDamagedContent);
    // For EPUBs, calling epub::parse directly gives the same text. The overlap is refused however
    // the archive is reached, not only through open_any.
    if (std::string_view(c.name).ends_with(".epub")) {
      auto parsed = epub::parse(path);
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), refusal);
    }
  }
}

// A local header whose extra length takes its entry's data into the next entry's header:
// the book is refused as damaged when that entry is its package document, and when it is a
// chapter the book opens and that chapter alone fails as damaged.
TEST_F(OpenAnyTest, ALocalHeaderRunningIntoTheNextEntryIsDamage) {
  const std::string chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>";
  const std::string bytes = ZipWriter()
                                .add("META-INF/container.xml", test_support::ContainerXml({"p.opf"}))
                                .add("p.opf", test_support::OpfXml("", "",
                                                                   test_support::Item("c1", "c1.xhtml") +
                                                                       test_support::Item("c2", "c2.xhtml"),
                                                                   R"(<itemref idref="c1"/><itemref idref="c2"/>)"))
                                .add("c1.xhtml", chapter)
                                .add("c2.xhtml", chapter)
                                .bytes();
  auto intact = zip::Archive::open(write("intact.epub", bytes));
  ASSERT_TRUE(intact.ok()) << intact.error();
  // The book with one byte of local extra field in front of the data of `name`.
  const auto with_extra = [&](std::string_view name) {
    std::string damaged = bytes;
    // In a ZIP local file header, the two bytes at offset 28 hold the extra-field length. Setting
    // the low byte to 1 moves this entry's data start one byte later, so its compressed size now
    // runs one byte past its own bounds.
    damaged[intact->find(name)->local_header_offset + 28] = 1;
    return damaged;
  };

  auto refused = open_any(write("package.epub", with_extra("p.opf")));
  ASSERT_FALSE(refused.ok());
  // The package document is needed to open the book, so its damage refuses the whole book with the
  // damaged-content kind.
  EXPECT_EQ(refused.error(), "entry 'p.opf' not found: entry data runs into the next entry or the central directory");
  EXPECT_EQ(refused.error_kind(), base::ErrorKind::kDamagedContent);

  auto opened = open_any(write("chapter.epub", with_extra("c1.xhtml")));
  ASSERT_TRUE(opened.ok()) << opened.error();
  // A damaged chapter does not stop the book from opening. Only that chapter's read fails, and
  // c2.xhtml is still served intact.
  auto damaged = publication::read_resource(*opened, "c1.xhtml");
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error_kind(), base::ErrorKind::kDamagedContent);
  auto read = publication::read_resource(*opened, "c2.xhtml");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, chapter);
}

// Folds a success into its manifest and a failure into its error text, so two ways of opening can
// be compared with a single equality whether they succeed or fail.
std::string outcome(const base::Result<Book>& book) {
  return book.ok() ? "ok " + book->manifest : "error " + book.error();
}

// Each archive holds names that more than one test would match, and the case's reader is the one
// route_zip should pick for it. open_any must then produce exactly what that reader produces when
// called directly, and never either generic refusal.
TEST_F(OpenAnyTest, HandsZipsToTheSelectedReader) {
  struct Case {
    const char* name;
    ZipWriter zip;
    std::function<base::Result<Book>(const zip::Archive&, const std::string&)> reader;
  } cases[] = {
      {"both.epub",
       ZipWriter()
           .add("mimetype", "application/epub+zip", ZipWriter::kStored)
           .add("manifest.json", "{}")
           .add("META-INF/container.xml", "<container/>"),
       [](const zip::Archive&, const std::string& path) { return epub::parse(path); }},
      {"packaged.webpub", ZipWriter().add("publication.json", "{}").add("manifest.json", "{}"),
       [](const zip::Archive& a, const std::string& path) {
         // Each direct reader call gets its own fresh OpenAccount, so one case's accounting cannot
         // affect another's.
         base::OpenAccount account;
         return open_packaged_manifest(a, path, account);
       }},
      {"audio.lpf", ZipWriter().add("publication.json", "{}").add("NCC.HTML", "<html/>"),
       [](const zip::Archive& a, const std::string& path) {
         base::OpenAccount account;
         return open_lpf(a, path, account);
       }},
      {"talking.zip", ZipWriter().add("Book/NCC.HTML", "<html/>").add("Book/book.opf", "<package/>"),
       [](const zip::Archive& a, const std::string& path) {
         base::OpenAccount account;
         // The ncc entry is passed exactly as route_zip reports it, including the folder and the
         // upper case.
         return open_daisy202(a, path, "Book/NCC.HTML", account);
       }},
      {"dtbook.zip", ZipWriter().add("content/x.OPF", "<package/>"),
       [](const zip::Archive& a, const std::string& path) {
         base::OpenAccount account;
         // The OPF entry name keeps its upper-case extension, as route_zip returns it.
         return open_daisy3(a, path, "content/x.OPF", account);
       }},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.name, c.zip.bytes());
    auto archive = zip::Archive::open(path);
    ASSERT_TRUE(archive.ok()) << archive.error();
    const std::string expected = outcome(c.reader(*archive, path));
    // Compared as strings, the two results must match down to the full manifest text or the exact
    // error text.
    const std::string actual = outcome(open_any(path));
    EXPECT_EQ(actual, expected) << c.name;
    EXPECT_NE(actual, std::string("error ") + kUnknownZip) << c.name;
    EXPECT_NE(actual, std::string("error ") + kNotZipNorPdf) << c.name;
  }
}

}  // namespace
}  // namespace vizavev::formats
