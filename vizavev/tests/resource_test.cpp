/*
 * Checks read_resource and stored_span against zip books written as temporary fixtures, plus a PDF
 * book. zip_book wraps a fixture archive in a Book with a ZipSource, and each test then sets the
 * Book's generated or protection maps as it needs. read_ok and read_error call read_resource,
 * record a failure when the outcome is the wrong kind, and return an empty string then. The tests
 * cover href normalisation, staying inside the archive's entries, error texts, following a file
 * replaced at the book's path, expansion limits, descriptor release, protection and raw spans of
 * stored entries.
 */
#include "vizavev/publication/resource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/epub_fixture.h"
#include "support/zip_fixture.h"

namespace vizavev::publication {
namespace {

using test_support::ZipWriter;
using testing::write_zip_fixture;

// The archive goes to a fixture file named book.epub; protection and generated stay at their
// defaults until a test fills them.
Book zip_book(const ZipWriter& zip) {
  Book book;
  book.source = ZipSource{write_zip_fixture(zip, "book.epub")};
  return book;
}

// Returns an empty string on error so that the following comparison fails instead of dereferencing
// an error result.
std::string read_ok(const Book& book, std::string_view href) {
  auto bytes = read_resource(book, href);
  EXPECT_TRUE(bytes.ok()) << href << ": " << bytes.error();
  return bytes.ok() ? *bytes : std::string();
}

// The mirror of read_ok: a read that unexpectedly succeeds fails the test and yields an empty
// string.
std::string read_error(const Book& book, std::string_view href) {
  auto bytes = read_resource(book, href);
  EXPECT_FALSE(bytes.ok()) << href;
  return bytes.ok() ? std::string() : bytes.error();
}

TEST(ReadResource, NormalisesHrefsOnceBeforeReadingTheEntry) {
  ZipWriter zip;
  zip.add("text/ch 1.xhtml", "chapter one").add("text/caf\xC3\xA9.xhtml", "cafe", ZipWriter::kStored);
  const Book book = zip_book(zip);
  // The query and fragment are dropped and %20 decodes to the space in the entry's name.
  EXPECT_EQ(read_ok(book, "text/ch%201.xhtml?x=1#p2"), "chapter one");
  EXPECT_EQ(read_ok(book, "text/ch 1.xhtml"), "chapter one");
  // %C3%A9 decodes to the same two bytes the entry's name was written with.
  EXPECT_EQ(read_ok(book, "text/caf%C3%A9.xhtml"), "cafe");
  // Decoded once: "%2520" is the entry "text/ch%201.xhtml", which does not exist.
  EXPECT_EQ(read_error(book, "text/ch%25201.xhtml"),
            "entry 'text/ch%201.xhtml' not found: specified file not found in archive");
}

TEST(ReadResource, NeverReadsOutsideTheArchive) {
  ZipWriter zip;
  zip.add("a.xhtml", "a");
  const Book book = zip_book(zip);
  // The href is not resolved against "..", "." or a leading slash, even when the dots come
  // percent-encoded, so each of these misses the archive's lone entry a.xhtml.
  for (const char* href : {"../a.xhtml", "/etc/passwd", "../../../../etc/passwd", "%2e%2e/a.xhtml", "./a.xhtml"}) {
    EXPECT_TRUE(read_error(book, href).ends_with("not found: specified file not found in archive")) << href;
  }
}

TEST(ReadResource, GeneratedResourcesComeFirst) {
  ZipWriter zip;
  zip.add("dtbook/book.xhtml", "from the archive").add("other.css", "css");
  Book book = zip_book(zip);
  // A generated text keyed by the entry path shadows the archive's entry of that name, and the
  // fragment is stripped before the lookup.
  book.generated["dtbook/book.xhtml"] = "converted";
  EXPECT_EQ(read_ok(book, "dtbook/book.xhtml#p1"), "converted");
  EXPECT_EQ(read_ok(book, "other.css"), "css");
}

TEST(ReadResource, ReportsZipFailuresWithTheLowerLayersText) {
  ZipWriter zip;
  // The fourth argument records 1,000,000 bytes for five bytes of data; its failed read must leave
  // the other entry readable.
  zip.add("forged.xhtml", "short", ZipWriter::kDeflate, 1'000'000).add("ok.xhtml", "ok");
  const Book book = zip_book(zip);
  EXPECT_FALSE(read_error(book, "forged.xhtml").empty());
  EXPECT_EQ(read_ok(book, "ok.xhtml"), "ok");

  const auto dir = std::filesystem::path(book_path(book)).parent_path();
  Book missing;
  missing.source = ZipSource{(dir / "gone.epub").string()};
  // A missing file yields the OS error text with its code.
  EXPECT_EQ(read_error(missing, "ok.xhtml"), "No such file or directory (os error 2)");

  std::ofstream(dir / "text.epub") << "not an archive";
  Book not_zip;
  not_zip.source = ZipSource{(dir / "text.epub").string()};
  const std::string text = read_error(not_zip, "ok.xhtml");
  EXPECT_FALSE(text.empty());
  // A file that is not a zip fails before any entry lookup, so its text lacks the "entry " prefix
  // of a missing entry.
  EXPECT_FALSE(text.starts_with("entry ")) << text;
}

TEST(ReadResource, FollowsTheFileAtTheBookPath) {
  ZipWriter first;
  first.add("a.xhtml", "first");
  const Book book = zip_book(first);
  const std::string path = book_path(book);
  EXPECT_EQ(read_ok(book, "a.xhtml"), "first");

  ZipWriter replaced;
  replaced.add("a.xhtml", "replaced").add("b.xhtml", "b");
  replaced.write(path + ".part");
  // Renaming puts a new file at the same path, and the next read sees it.
  std::filesystem::rename(path + ".part", path);
  EXPECT_EQ(read_ok(book, "a.xhtml"), "replaced");

  ZipWriter rewritten;
  rewritten.add("a.xhtml", "rewritten in place");
  rewritten.write(path);
  EXPECT_EQ(read_ok(book, "a.xhtml"), "rewritten in place");

  std::filesystem::remove(path);
  // Once the path is gone, reads fail with the OS error rather than serving the earlier archive.
  EXPECT_EQ(read_error(book, "a.xhtml"), "No such file or directory (os error 2)");
}

TEST(ReadResource, FollowsAFileRewrittenWithItsSizeAndModificationTimeKept) {
  // What a copy that keeps file times (cp -p, rsync --inplace) does to a book of the same size.
  ZipWriter first;
  first.add("a.xhtml", "first");
  const Book book = zip_book(first);
  const std::string path = book_path(book);
  EXPECT_EQ(read_ok(book, "a.xhtml"), "first");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // File times move with the kernel's clock tick, a few milliseconds at most.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  ZipWriter second;
  second.add("a.xhtml", "again");
  second.write(path);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Both archives hold one five-byte entry, so sizes match; with the times restored too, seeing
  // "again" shows the change is caught by more than size and modification time.
  ASSERT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(before.st_size));
  EXPECT_EQ(read_ok(book, "a.xhtml"), "again");
}

TEST(ReadResource, RefusesAnEntryThatWouldExpandOutOfProportion) {
  ZipWriter zip;
  // A gibibyte of zeros compresses to a tiny entry; the error starts with its expanded size,
  // 1073741824.
  zip.add_zeros("bomb.xhtml", uint64_t{1} << 30).add_zeros("flat.bin", uint64_t{8} << 20).add("ok.xhtml", "ok");
  const Book book = zip_book(zip);
  EXPECT_TRUE(read_error(book, "bomb.xhtml").starts_with("entry expands too far: 1073741824 bytes from "));
  EXPECT_EQ(read_ok(book, "flat.bin").size(), uint64_t{8} << 20);  // small enough to read at any ratio
  EXPECT_EQ(read_ok(book, "ok.xhtml"), "ok");
}

// The descriptors this process holds on `path`, deleted or not.
int descriptors_on(const std::string& path) {
  int count = 0;
  // Each link under /proc/self/fd names the file it holds, and the kernel appends " (deleted)"
  // once that file is unlinked.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && (target == path || target == path + " (deleted)")) ++count;
  }
  return count;
}

TEST(ReadResource, ReleasesTheBooksFileWithTheBook) {
  ZipWriter zip;
  zip.add("a.xhtml", "a");
  std::string path;
  {
    const Book book = zip_book(zip);
    // Resolved while the file still exists, since canonical needs it and the /proc links show
    // resolved paths.
    path = std::filesystem::canonical(book_path(book)).string();
    EXPECT_EQ(read_ok(book, "a.xhtml"), "a");
    EXPECT_EQ(read_ok(Book(book), "a.xhtml"), "a");  // copies share the one archive
    // Reading through a copy adds no descriptor of its own.
    EXPECT_EQ(descriptors_on(path), 1);
    std::filesystem::remove(path);
  }
  // With the last copy gone, the descriptor on the unlinked file is closed.
  EXPECT_EQ(descriptors_on(path), 0);  // a deleted book's space is given back
}

TEST(ReadResource, DecodesBase64AndRefusesOtherProtection) {
  ZipWriter zip;
  zip.add("OEBPS/b64.xhtml", "PHA+aGk8L3A+")  // "<p>hi</p>"
      .add("OEBPS/bad.xhtml", "PHA+aGk8L3A\n+")
      .add("OEBPS/aes.xhtml", "ciphertext")
      .add("OEBPS/font.otf", "obfuscated");
  Book book = zip_book(zip);
  // Protection maps entry paths to algorithm names; font.otf has no entry and is read as stored.
  book.protection = {{"OEBPS/b64.xhtml", testing::kBase64Algorithm},
                     {"OEBPS/bad.xhtml", testing::kBase64Algorithm},
                     {"OEBPS/aes.xhtml", testing::kAesAlgorithm}};
  EXPECT_EQ(read_ok(book, "OEBPS/b64.xhtml"), "<p>hi</p>");
  // The newline, byte value 10, sits at offset 11, right after the eleven valid symbols.
  EXPECT_TRUE(read_error(book, "OEBPS/bad.xhtml").starts_with("base64 복호화 실패: Invalid symbol 10, offset 11."));
  EXPECT_EQ(read_error(book, "OEBPS/aes.xhtml"), std::string("지원하지 않는 보호 방식: ") + testing::kAesAlgorithm);
  EXPECT_EQ(read_ok(book, "OEBPS/font.otf"), "obfuscated");
}

TEST(ReadResource, PdfBooksAnswerEveryHrefWithTheWholeFile) {
  // An empty zip is written only to get the fixture directory.
  const auto dir = std::filesystem::path(write_zip_fixture(ZipWriter())).parent_path();
  const std::string pdf(5000, 'p');
  std::ofstream(dir / "doc.pdf", std::ios::binary) << "%PDF-" << pdf;
  Book book;
  book.source = PdfSource{(dir / "doc.pdf").string()};
  // The href is ignored, even an empty one.
  for (const char* href : {"publication.pdf", "anything/else.png", ""}) EXPECT_EQ(read_ok(book, href), "%PDF-" + pdf);

  Book missing;
  missing.source = PdfSource{(dir / "gone.pdf").string()};
  EXPECT_EQ(read_error(missing, "publication.pdf"), "No such file or directory (os error 2)");
}

TEST(StoredSpan, PointsAtStoredEntriesOnly) {
  const std::string media(5000, 'm');
  ZipWriter zip;
  zip.add("chapter.xhtml", "deflated").add("audio/track 1.mp3", media, ZipWriter::kStored);
  zip.add("secret.mp3", "c2VjcmV0", ZipWriter::kStored).add("made.mp3", "zip copy", ZipWriter::kStored);
  Book book = zip_book(zip);
  book.protection["secret.mp3"] = "urn:x-vireoviewer:base64";
  book.generated["made.mp3"] = "generated";

  // The href is decoded and its fragment dropped, as read_resource does.
  auto span = stored_span(book, "audio/track%201.mp3#t=3");
  ASSERT_TRUE(span.has_value());
  ASSERT_EQ(span->size, media.size());
  std::string bytes(span->size, '\0');
  EXPECT_EQ(base::read_at(*span->file, span->offset, bytes.data(), bytes.size()).value(), bytes.size());
  EXPECT_EQ(bytes, media);

  // The span reads from the file the directory was read from, even once another file
  // has taken the book's path.
  ZipWriter other;
  other.add("padding.bin", std::string(3000, 'p'), ZipWriter::kStored)
      .add("audio/track 1.mp3", "new", ZipWriter::kStored);
  const std::string replacement = book_path(book) + ".new";
  // Replaced by rename, as in FollowsTheFileAtTheBookPath.
  std::ofstream(replacement, std::ios::binary) << other.bytes();
  std::filesystem::rename(replacement, book_path(book));
  std::fill(bytes.begin(), bytes.end(), '\0');
  // The same offset still gives the old bytes, so the span keeps the file it was taken from open
  // on its own.
  EXPECT_EQ(base::read_at(*span->file, span->offset, bytes.data(), bytes.size()).value(), bytes.size());
  EXPECT_EQ(bytes, media);
  EXPECT_EQ(stored_span(book, "audio/track%201.mp3")->size, 3u);  // a new look sees the new file

  // Deflated, protected, generated and missing entries get no span, since a raw byte range of the
  // file would not give their contents.
  for (const char* href : {"chapter.xhtml", "secret.mp3", "made.mp3", "missing.mp3"}) {
    EXPECT_FALSE(stored_span(book, href).has_value()) << href;
  }
  Book pdf;
  pdf.source = PdfSource{book_path(book)};
  EXPECT_FALSE(stored_span(pdf, "audio/track%201.mp3").has_value());
}

}  // namespace
}  // namespace vizavev::publication
