/*
 * Tests the helpers that resolve book references against a ZIP. zip_entry_path turns an href into
 * an entry name, join_normalize resolves a reference against a folder, dir_of gives a file's
 * folder, and mime_for names a type by extension. node_text flattens XML text. read_entry and
 * BookDocuments read entries from a zip::Archive, and BookDocuments charges its budget by the size
 * of the tree a document may build. ReadEntryTest writes each fixture archive into its own
 * temporary folder.
 */
#include "vizavev/publication/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"

namespace vizavev::publication {
namespace {

using test_support::ZipWriter;

// The href is cut at whichever of ? or # comes first, then %XX escapes are decoded. Malformed
// escapes stay literal and + is not a space. Decoded bytes that are not valid UTF-8 become the
// replacement character EF BF BD. No normalization or case folding is done.
TEST(ZipEntryPath, CutsQueryAndFragmentThenPercentDecodes) {
  struct Case {
    const char* href;
    const char* path;
  } cases[] = {
      {"text/ch%201.xhtml?x=1#p2", "text/ch 1.xhtml"},
      {"a.xhtml#x?y", "a.xhtml"},
      {"a.xhtml?y#x", "a.xhtml"},
      {"%zz%", "%zz%"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"a+b%2Bc%2bd", "a+b+c+d"},
      {"%E2%82%AC.xhtml", "\xE2\x82\xAC.xhtml"},
      {"bad%FF.xhtml", "bad\xEF\xBF\xBD.xhtml"},
      {"/OEBPS/../x/./Ch.XHTML", "/OEBPS/../x/./Ch.XHTML"},
      {"a\\b", "a\\b"},
      {"#only", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zip_entry_path(c.href), c.path) << c.href;
}

// Only lower-case extensions match, so "IMAGE.PNG", "archive.tar.gz", "trailing." and
// "dir.png/file" fall back to application/octet-stream. The bare name "html" still gives
// text/html, and .mp4 and .webm are named as audio.
TEST(MimeFor, NamesTypesByCaseSensitiveExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"OEBPS/ch1.xhtml", "application/xhtml+xml"},
      {"a.xht", "application/xhtml+xml"},
      {"a.html", "text/html"},
      {"a.htm", "text/html"},
      {"html", "text/html"},
      {"s.css", "text/css"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"manifest.json", "application/json"},
      {"a.xml", "application/xml"},
      {"content.opf", "application/oebps-package+xml"},
      {"toc.ncx", "application/x-dtbncx+xml"},
      {"a.smil", "application/smil+xml"},
      {"publication.pdf", "application/pdf"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.svg", "image/svg+xml"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"f.woff", "font/woff"},
      {"f.woff2", "font/woff2"},
      {"f.ttf", "font/ttf"},
      {"f.otf", "font/otf"},
      {"a.mp3", "audio/mpeg"},
      {"a.mp4", "audio/mp4"},
      {"a.m4a", "audio/mp4"},
      {"a.wav", "audio/wav"},
      {"a.ogg", "audio/ogg"},
      {"a.oga", "audio/ogg"},
      {"a.aac", "audio/aac"},
      {"a.opus", "audio/opus"},
      {"a.flac", "audio/flac"},
      {"a.webm", "audio/webm"},
      {"README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"IMAGE.PNG", "application/octet-stream"},
      {"CHAPTER.XHTML", "application/octet-stream"},
      {"cover.JPG", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"dir.png/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.path), c.type) << c.path;
}

// Segments of relative are appended to base, with ".", ".." and empty segments resolved. base is
// kept as written, empty segments included ("a/" + "b" gives "a//b"), but ".." can pop into it
// ("a//b" + "../.." gives "a"). ".." stops at the top ("OEBPS" + "../../a.png" gives "a.png"), and
// a leading slash on relative does not reset to the root.
TEST(JoinNormalize, ResolvesAgainstTheBaseFolder) {
  struct Case {
    const char* base;
    const char* relative;
    const char* joined;
  } cases[] = {
      {"OEBPS", "text/ch1.xhtml#p3", "OEBPS/text/ch1.xhtml#p3"},
      {"OEBPS", "../../a.png", "a.png"},
      {"a/b", "./c/../d.xhtml", "a/b/d.xhtml"},
      {"a", "/x", "a/x"},
      {"", "../x", "x"},
      {"a//b", "c", "a//b/c"},
      {"a//b", "../..", "a"},
      {"/x", "../y", "/y"},
      {"", "", ""},
      {"a", "", "a"},
      {"a", "..", ""},
      {"OEBPS", "ch%201.xhtml", "OEBPS/ch%201.xhtml"},
      // Names only, and pieces that are not quite.
      {"", "b/c", "b/c"},
      {"a/", "b", "a//b"},
      {"/", "x", "//x"},
      {"a", ".hidden/...", "a/.hidden/..."},
      {"a", "b/", "a/b"},
      {"a", "b//c", "a/b/c"},
      {"a", "b/.", "a/b"},
      {"a", "b/..", "a"},
      {"a", ".", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_normalize(c.base, c.relative), c.joined) << c.base << " + " << c.relative;
  }
}

// Returns everything before the last "/", or empty when there is none, so "/content.opf" also
// gives empty.
TEST(DirOf, GivesTheTextBeforeTheLastSlash) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"OEBPS/content.opf", "OEBPS"}, {"a/b/c.opf", "a/b"}, {"content.opf", ""},
      {"/content.opf", ""},           {"a/", "a"},          {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dir_of(c.path), c.dir) << c.path;
}

// Text and CDATA of all descendants are joined in order and comments are skipped. Only the ends
// are trimmed, so the inner newline stays, and the multi-byte character after </text> is trimmed
// as well.
TEST(NodeText, JoinsDescendantTextAndTrimsOnlyTheEnds) {
  base::OpenAccount account;
  auto doc = xml::Document::parse(
      std::string(
          "<navLabel>\n  <text>Chapter\n<em>One</em><!-- note --><![CDATA[ & more]]></text>\xE3\x80\x80</navLabel>"),
      "t.xml", account);
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(node_text(doc->root()), "Chapter\nOne & more");
  // Whitespace-only text around an empty element leaves an empty string.
  auto empty = xml::Document::parse(std::string("<a> <b/> </a>"), "t.xml", account);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(node_text(empty->root()), "");
}

class ReadEntryTest : public ::testing::Test {
 protected:
  // Writes the archive to book.zip in the test's folder and returns its path. Each call overwrites
  // the same file.
  std::string write(const ZipWriter& zip) {
    const std::string path = dir_ / "book.zip";
    zip.write(path);
    return path;
  }

  test_support::TempDir dir_;
};

TEST_F(ReadEntryTest, ReadsEntriesWholeOrNamesTheMissingOne) {
  // 40 MiB plus 7 bytes, 41,943,047 in all, read back whole and compared byte for byte.
  const std::string big(40 * 1024 * 1024 + 7, 'x');
  const std::string path = write(ZipWriter()
                                     .add("big.xhtml", big)
                                     .add("empty.css", "", ZipWriter::kStored)
                                     .add("OEBPS/ch 1.xhtml", "<p>one</p>", ZipWriter::kStored));
  auto archive = zip::Archive::open(path);
  ASSERT_TRUE(archive.ok()) << archive.error();

  auto whole = read_entry(*archive, "big.xhtml");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->size(), big.size());
  EXPECT_EQ(*whole, big);

  auto empty = read_entry(*archive, "empty.css");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");

  // The href is decoded to "OEBPS/ch 1.xhtml" before the lookup, since read_entry takes an entry
  // name, not an href.
  auto spaced = read_entry(*archive, zip_entry_path("OEBPS/ch%201.xhtml#p1"));
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_EQ(*spaced, "<p>one</p>");

  // Lookup is case-sensitive. The error names the entry, then gives the archive reader's text.
  auto missing = read_entry(*archive, "OEBPS/CH 1.xhtml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "entry 'OEBPS/CH 1.xhtml' not found: specified file not found in archive");
}

TEST_F(ReadEntryTest, CorruptDataFailsWithTheReadersTextAlone) {
  // Four 0xFF bytes are stored as deflate data under the given header fields, so reading the entry
  // fails.
  const std::string path =
      write(ZipWriter().add_raw("broken.xhtml", ZipWriter::kDeflate, "\xFF\xFF\xFF\xFF", 100, 0));
  auto archive = zip::Archive::open(path);
  ASSERT_TRUE(archive.ok()) << archive.error();
  auto broken = read_entry(*archive, "broken.xhtml");
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(broken.error().empty());
  // Unlike a missing entry, a read failure carries no "entry '" prefix, only the reader's message.
  EXPECT_EQ(broken.error().find("entry '"), std::string::npos) << broken.error();
}

// A document the book reads counts by what its tree may take, and its parse holds that same
// figure for the tree: a declaration, which the parser does not see, and what follows a
// NUL, which it does not read, are in both.
TEST_F(ReadEntryTest, ABooksDocumentIsCountedAndParsedByOneMeasureOfItsTree) {
  // 1,000 empty elements with an attribute each: short text that builds many nodes.
  std::string dense = "<r>";
  for (int i = 0; i < 1'000; ++i) dense += "<a b=''/>";
  dense += "</r>";
  const std::string declared = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n" + dense;
  const struct {
    const char* shape;
    std::string text;
    size_t parsed;  // what the parse keeps of it
  } cases[] = {
      {"declared", declared, declared.size()},
      {"cut at a NUL", dense + std::string("\0<a/><a b=''/>", 15), dense.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    auto archive = zip::Archive::open(write(ZipWriter().add("d.xml", c.text)));
    ASSERT_TRUE(archive.ok()) << archive.error();
    BookDocuments documents(*archive);
    // left is read before and after, so the difference is what this one read charged.
    const uint64_t left = documents.left();
    auto text = documents.read("d.xml");
    ASSERT_TRUE(text.ok()) << text.error();
    const uint64_t tree = text->tree_bytes();
    // The reported figure equals xml::tree_bytes_at_most over the whole text, the part after the
    // NUL included.
    EXPECT_EQ(tree, xml::tree_bytes_at_most(c.text));
    // Dense markup: its tree counts, a quarter of it, rather than its size.
    EXPECT_EQ(left - documents.left(), tree / base::kTreeBytesPerDocumentByte);
    // A fresh account, so all it has spent is this one parse.
    base::OpenAccount account;
    auto doc = xml::Document::parse(std::move(*text), "d.xml", account);
    ASSERT_TRUE(doc.ok()) << doc.error();
    // The copy of the text the tree is built in, with its terminator, and the tree.
    EXPECT_EQ(base::kOpenCeiling - account.left(), c.parsed + 1 + tree);
  }
}

}  // namespace
}  // namespace vizavev::publication
