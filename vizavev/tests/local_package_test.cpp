// A book file is read from its own bytes: a request for a loopback server glued in front
// of an archive (a file the reading core reads as a ZIP from its end, while the package
// engine would take it for a request to send) never reaches the server, marked for the
// engine or not. This program runs the real engine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/epub_fixture.h"
#include "support/zip_fixture.h"
#include "test_support/range_server.h"
#include "test_support/temp_dir.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/publication/resource.h"

namespace vizavev {
namespace {

namespace fs = std::filesystem;
using test_support::ZipWriter;

test_support::ZipWriter book(const std::string& chapter, bool marked) {
  ZipWriter zip =
      testing::epub_zip(testing::opf_xml("<dc:title>Glued</dc:title>",
                                         R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)",
                                         R"(<itemref idref="c"/>)"));
  zip.add("OEBPS/c.xhtml", chapter);
  if (marked) zip.add("META-INF/vireodrm.pkgdna", "dna");
  return zip;
}

TEST(LocalPackage, ARequestGluedBeforeTheArchiveIsNeverSent) {
  setenv("NO_PROXY", "127.0.0.1", 1);
  const test_support::TempDir dir;
  setenv("VIREO_DAT_DIR", (dir.path() / "dat").c_str(), 1);
  vro::testing::RangeServer server;
  server.Serve("/book.epub", book("words from the server", true).bytes());
  const std::string request = R"({"url": ")" + server.Url("/book.epub") +
                              R"(", "method": "POST", "headers": {"X-Sent-By": "book"}, "body": "secret"})";

  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "not marked");
    const fs::path path = dir.path() / (marked ? "marked.epub" : "plain.epub");
    book("words from the file", marked).write(path, request);
    auto opened = formats::open_any(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(std::holds_alternative<ZipSource>(opened->source));
    if (marked) {
      ASSERT_TRUE(opened->vireo_error.has_value());
      EXPECT_EQ(opened->vireo_error->text, "ZIP 로컬 헤더로 시작하지 않는 파일이라 패키지 엔진에 넘기지 않는다");
    } else {
      EXPECT_EQ(opened->vireo_error, std::nullopt);
    }
    auto chapter = publication::read_resource(*opened, "OEBPS/c.xhtml");
    ASSERT_TRUE(chapter.ok()) << chapter.error();
    EXPECT_EQ(*chapter, "words from the file");
  }
  EXPECT_TRUE(server.Log().empty()) << server.Log().front().method << " " << server.Log().front().target;
}

}  // namespace
}  // namespace vizavev
