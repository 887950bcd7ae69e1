// vireo-inspect run as a program: on marked packages read through the engine, on the
// manifests the core writes at the bounds of what a book may hold, on the
// overlapping-entries bomb, and on books of many items under an address-space limit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/json.h"
#include "test_support/overlapping_entries.h"
#include "test_support/package_builder.h"
#include "test_support/temp_dir.h"
#include "test_support/zip_writer.h"
#include "vizavev/formats/open_any.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs `command` through the shell; standard error goes to `err_file`.
Outcome run(const std::string& command, const fs::path& err_file) {
  Outcome outcome;
  std::FILE* pipe = ::popen((command + " 2>" + err_file.string()).c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) outcome.out.append(buffer, n);
  outcome.status = ::pclose(pipe);
  return outcome;
}

std::string slurp(const fs::path& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

TEST(VireoInspectCat, StandardOutputHoldsTheResourceAlone) {
  const test_support::TempDir dir;
  // An item property the engine does not know makes it print a note while it opens.
  const std::string image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  test_support::ZipWriter zip;
  zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored)
      .add("META-INF/container.xml",
           R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
           R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>)"
           R"(</rootfiles></container>)")
      .add("OEBPS/content.opf",
           R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">)"
           R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:x</dc:identifier>)"
           R"(<dc:title>T</dc:title><dc:language>en</dc:language></metadata><manifest>)"
           R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml" properties="unknown-thing"/>)"
           R"(<item id="p" href="p.png" media-type="image/png" properties="made-up"/>)"
           R"(</manifest><spine><itemref idref="c"/></spine></package>)")
      .add("OEBPS/c.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>c</body></html>")
      .add("OEBPS/p.png", image)
      .add("META-INF/vireodrm.pkgdna", "marker");
  zip.write(dir / "book.epub");

  const std::string env = "VIREO_DAT_DIR=" + (dir / "dat") + " ";
  const Outcome cat = run(env + VIREO_INSPECT + " --cat " + (dir / "book.epub") + " OEBPS/p.png", dir / "err");
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, image);
  // The engine's note went to standard error.
  EXPECT_NE(slurp(dir / "err").find("Property not found: "), std::string::npos) << slurp(dir / "err");

  const Outcome missing = run(env + VIREO_INSPECT + " --cat " + (dir / "book.epub") + " OEBPS/none.png", dir / "err");
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(missing.out, "");
  EXPECT_FALSE(slurp(dir / "err").empty());
}

// A marked book whose chapter is stored deflate-compressed, as its encryption.xml, cut
// short after the records, no longer says: the tool refuses the book, naming the document,
// and serves nothing of it.
TEST(VireoInspect, RefusesAMarkedBookWhoseEncryptionDocumentCannotBeRead) {
  const test_support::TempDir dir;
  const std::string chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>words</body></html>";
  const std::string encryption =
      R"(<?xml version="1.0"?><encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)" +
      test_support::EncryptedData("c.xhtml", "http://www.idpf.org/2008/embedding",
                                  test_support::Deflated(std::to_string(chapter.size())));
  const std::string book = dir / "marked.epub";
  test_support::ZipWriter()
      .add("META-INF/container.xml", R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)")
      .add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf"><metadata/><manifest>)"
                    R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)"
                    R"(</manifest><spine><itemref idref="c"/></spine></package>)")
      .add("c.xhtml", test_support::ZipWriter::deflate_raw(chapter), test_support::ZipWriter::kStored)
      .add("META-INF/encryption.xml", encryption)
      .add("META-INF/vireodrm.pkgdna", "marker")
      .write(book);

  const std::string env = "VIREO_DAT_DIR=" + (dir / "dat") + " ";
  const Outcome inspect = run(env + VIREO_INSPECT + " " + book, dir / "err");
  EXPECT_TRUE(inspect.out.starts_with("ERR " + book + " 암호화 문서를 읽을 수 없습니다: 'META-INF/encryption.xml' ("))
      << inspect.out;
  const Outcome cat = run(env + VIREO_INSPECT + " --cat " + book + " c.xhtml", dir / "err");
  EXPECT_NE(cat.status, 0);
  EXPECT_EQ(cat.out, "");
}

// The overlapping-entries bomb, 3,000 chapters over one of 60 MB that took minutes to read
// whole, is refused as it opens (it used to open at once and be read for minutes).
TEST(VireoInspect, RefusesTheOverlappingEntriesBombAsItOpens) {
  const test_support::TempDir dir;
  const std::string book = dir / "bomb.epub";
  test_support::overlapping_chapters_epub(3000).write(book);
  const Outcome outcome = run(std::string(VIREO_INSPECT) + " " + book, dir / "err");
  EXPECT_EQ(outcome.status, 0) << slurp(dir / "err");
  EXPECT_EQ(outcome.out, "ERR " + book + " 손상된 ZIP 파일입니다: '" + book + "'의 항목 2번과 3번이 겹칩니다\n");
}

// A book whose table of contents nests `levels` deep, from a navigation document or from
// an NCX whose root is its navMap (its entries without labels, which would nest deeper),
// one entry at each level.
std::string write_deep_toc_book(const test_support::TempDir& dir, bool ncx, int levels) {
  std::string toc;
  if (ncx) {
    for (int i = 0; i < levels; ++i) toc += R"(<navPoint><content src="c.xhtml"/>)";
    for (int i = 0; i < levels; ++i) toc += "</navPoint>";
    toc = "<navMap>" + toc + "</navMap>";
  } else {
    for (int i = 0; i < levels; ++i) toc += R"(<ol><li><a href="c.xhtml">x</a>)";
    for (int i = 0; i < levels; ++i) toc += "</li></ol>";
    toc = R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><nav>)" + toc + "</nav></body></html>";
  }
  const std::string item =
      ncx ? R"(<item id="t" href="t.ncx" media-type="application/x-dtbncx+xml"/>)"
          : R"(<item id="t" href="t.xhtml" media-type="application/xhtml+xml" properties="nav"/>)";
  const std::string path = dir / "deep.epub";
  test_support::ZipWriter()
      .add("META-INF/container.xml", R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)")
      .add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf"><metadata/><manifest>)"
                    R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)" +
                        item + "</manifest><spine><itemref idref=\"c\"/></spine></package>")
      .add("c.xhtml", "<html/>")
      .add(ncx ? "t.ncx" : "t.xhtml", toc)
      .write(path);
  return path;
}

// The core writes a table of contents as deep as the XML layer lets a navigation document
// (126 levels below html, body and nav) or an NCX (255 levels below a navMap root) nest;
// the tool reads every such manifest, which nests twice as deep.
TEST(VireoInspect, ReadsTheManifestOfTheDeepestTableOfContents) {
  const struct {
    const char* what;
    bool ncx;
    int levels;
  } cases[] = {{"a navigation document 64 deep", false, 64},
               {"a navigation document 126 deep", false, 126},
               {"an NCX 255 deep", true, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::TempDir dir;
    const std::string book = write_deep_toc_book(dir, c.ncx, c.levels);
    const Outcome outcome = run(std::string(VIREO_INSPECT) + " --manifest " + book, dir / "err");
    EXPECT_EQ(outcome.status, 0) << slurp(dir / "err");
    ASSERT_TRUE(outcome.out.starts_with("OK " + book + " 1 1\n")) << outcome.out.substr(0, 200);
    // Every level is in the manifest.
    size_t nested = 0;
    for (size_t at = 0; (at = outcome.out.find(R"("children")", at)) != std::string::npos; ++at) ++nested;
    EXPECT_EQ(nested, static_cast<size_t>(c.levels - 1));
  }
}

// `count` members "m0":0, "m1":0, ... separated by commas.
std::string members(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i > 0 ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
  return out;
}

// An object of a book's manifest.json or publication.json holds at most 10,000 members.
// The core adds "links" to a packaged publication's top-level object, and the tool reads
// back what the core wrote: a book at the bound opens in both, one past it is refused
// where the book is read, in the core's words.
TEST(VireoInspect, ReadsTheManifestOfABookOfAsManyMembersAsAllowed) {
  const std::string manifest_order = R"("readingOrder":[{"href":"c.xhtml","type":"text/html"}])";
  const std::string lpf_order = R"("readingOrder":["a.mp3"])";
  const struct {
    const char* what;
    const char* entry;
    std::string document;
    size_t written;  // members of the top-level object the core writes; 0 when refused
  } cases[] = {
      {"a manifest of 10,000 members", "manifest.json", "{" + manifest_order + "," + members(9'999) + "}", 10'001},
      {"a manifest of 10,001 members", "manifest.json", "{" + manifest_order + "," + members(10'000) + "}", 0},
      {"a manifest whose metadata holds 10,000", "manifest.json",
       "{" + manifest_order + R"(,"metadata":{)" + members(10'000) + "}}", 3},
      {"a manifest whose metadata holds 10,001", "manifest.json",
       "{" + manifest_order + R"(,"metadata":{)" + members(10'001) + "}}", 0},
      {"a publication.json of 10,000 members", "publication.json", "{" + lpf_order + "," + members(9'999) + "}", 5},
      {"a publication.json of 10,001 members", "publication.json", "{" + lpf_order + "," + members(10'000) + "}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::TempDir dir;
    const std::string path = dir / "book.zip";
    test_support::ZipWriter().add(c.entry, c.document).add("c.xhtml", "<html/>").add("a.mp3", "ID3").write(path);
    const auto book = vizavev::formats::open_any(path);
    const Outcome outcome = run(std::string(VIREO_INSPECT) + " --manifest " + path, dir / "err");
    EXPECT_EQ(outcome.status, 0) << slurp(dir / "err");
    if (c.written > 0) {
      ASSERT_TRUE(book.ok()) << book.error();
      EXPECT_EQ(base::Json::parse(book->manifest).size(), c.written);
      EXPECT_EQ(outcome.out,
                "OK " + path + " 1 " + std::to_string(book->positions.total()) + "\n" + book->manifest + "\n");
    } else {
      ASSERT_FALSE(book.ok());
      // At the key of the last member.
      EXPECT_EQ(book.error(), std::string(c.entry) + " 파싱 실패: parse error at line 1, column " +
                                  std::to_string(c.document.rfind(R"("m)") + 1) +
                                  ": an object holds more than 10000 members");
      EXPECT_EQ(outcome.out, "ERR " + path + " " + book.error() + "\n");
    }
  }
}

// The command that runs the rest of the shell line with its address space limited to
// `mib` MiB. The shell sets the limit for the tool alone: a limit the test set on itself
// would be counted from the test's own mappings, and would bind the test too.
std::string limited_to(uint64_t mib) { return "ulimit -v " + std::to_string(mib * 1024) + "; exec "; }

// An EPUB whose spine lists its one chapter `count` times, the chapter's href `href`.
std::string write_spine_book(const test_support::TempDir& dir, int count, const std::string& href) {
  std::string spine;
  spine.reserve(static_cast<size_t>(count) * 20);
  for (int i = 0; i < count; ++i) spine += R"(<itemref idref="c"/>)";
  const std::string path = dir / "book.epub";
  test_support::ZipWriter()
      .add("META-INF/container.xml", R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)")
      .add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf"><metadata/><manifest><item id="c" href=")" +
                        href + R"(" media-type="application/xhtml+xml"/></manifest><spine>)" + spine +
                        "</spine></package>")
      .add(href, "<html/>")
      .write(path);
  return path;
}

class VireoInspectUnderMemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
  }
  test_support::TempDir dir_;
};

TEST_F(VireoInspectUnderMemoryLimit, CountsAMillionItemsWithin512MiB) {
  const std::string book = write_spine_book(dir_, 1'000'000, "c.xhtml");
  const Outcome outcome = run(limited_to(512) + VIREO_INSPECT + " " + book, dir_ / "err");
  EXPECT_EQ(outcome.status, 0) << slurp(dir_ / "err");
  EXPECT_EQ(outcome.out, "OK " + book + " 1000000 1000000\n");
}

TEST_F(VireoInspectUnderMemoryLimit, EndsWithATextUnderEveryLimit) {
  // A file of a few kilobytes whose manifest runs to 20 MB: 20,000 items, each a kilobyte
  // of href. Somewhere between too little memory to open it and enough for everything, the
  // tool's own work on the manifest runs out.
  const std::string book = write_spine_book(dir_, 20'000, std::string(1000, 'c') + ".xhtml");
  for (uint64_t mib = 96; mib <= 320; mib += 16) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const Outcome outcome = run(limited_to(mib) + VIREO_INSPECT + " " + book, dir_ / "err");
    ASSERT_TRUE(WIFEXITED(outcome.status))
        << "ended by signal " << WTERMSIG(outcome.status) << ": " << slurp(dir_ / "err");
    // The book read, or refused by the reading core, or the tool's own failure.
    const std::string read = "OK " + book + " 20000 20000\n";
    const std::string refused = "ERR " + book + " " + std::string(vizavev::formats::kOutOfMemory) + "\n";
    const std::string failed = "ERR " + book + " vireo-inspect failed: out of memory\n";
    if (WEXITSTATUS(outcome.status) == 0) {
      EXPECT_TRUE(outcome.out == read || outcome.out == refused) << outcome.out;
    } else {
      EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
      EXPECT_EQ(outcome.out, failed);
    }
  }
}

}  // namespace
