// Opening through the engine's archive registry: URLs, request files and request texts
// become ZIP-over-HTTP archives that read with bounded range requests, and a missing
// local path is refused without a request. The registry is process-wide, so this
// program has it to itself.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine/archive/archive.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/remote/str_exception.h"
#include "engine/remote/str_archive.h"
#include "test_support/range_server.h"
#include "engine/remote/tests/support/zip_bytes.h"

namespace vro {
namespace {

TEST(RemoteArchiveOpen, UrlsRequestFilesAndRequestTextsReadByRanges) {
  setenv("NO_PROXY", "127.0.0.1", 1);
  curl_global_init(CURL_GLOBAL_ALL);
  InitializeSdk();

  const std::string chapter = testing::SampleText(40000);
  testing::RangeServer server;
  server.Serve("/book.epub", testing::ZipBytes({{"mimetype", "application/epub+zip", true},
                                                {"META-INF/container.xml", "<container/>", false},
                                                {"OEBPS/chapter.xhtml", chapter, false}}));
  const std::string url = server.Url("/book.epub");
  const std::string request = R"({"url":")" + url + R"(","headers":{"X-Reader":"vireo"}})";
  testing::TempDir dir;
  const std::string request_file = dir / "book.request";
  testing::WriteFile(request_file, request);

  for (const std::string& input : {url, request_file, request}) {
    SCOPED_TRACE(input);
    server.ClearLog();
    const std::unique_ptr<Archive> archive = Archive::Open(input);
    ASSERT_NE(dynamic_cast<StrArchive*>(archive.get()), nullptr);
    const auto stream = archive->ByteStreamAtPath("/OEBPS/chapter.xhtml");
    std::string read;
    char buffer[8192];
    for (std::size_t n; (n = stream->ReadBytes(buffer, sizeof buffer)) > 0;) read.append(buffer, n);
    EXPECT_EQ(read, chapter);
    // At most two probes, the end of the file, and the entry.
    EXPECT_LE(server.Log().size(), 4u);
  }

  try {
    Archive::Open("books/x.vireo");
    ADD_FAILURE() << "opened";
  } catch (const StrException& e) {
    EXPECT_STREQ(e.what(), "Can not access to -  (Can not support this - books/x.vireo)");
  }
}

}  // namespace
}  // namespace vro
