// A local book file is read locally: whatever its first bytes say, a path that is no
// http(s) URL opens only as a local ZIP file or folder through the flat interface, and
// nothing reaches the loopback server that the file names. A URL still opens over HTTP.
// Engine start-up and its log are process-wide, so this program has them to itself.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine/api/status.h"
#include "test_support/package_builder.h"
#include "test_support/zip_fixture.h"
#include "engine/api/vireo_api.h"
#include "test_support/range_server.h"

namespace vro {
namespace {

using test_support::PackageBuilder;
using testing::TempDir;

class LocalPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VIREO_DAT_DIR", data_.str().c_str(), 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    // The server holds a package whose chapter the local file does not have.
    PackageBuilder remote;
    remote.Item("chapter.xhtml", "application/xhtml+xml", "words from the server");
    remote.Write(dir_ / "remote.epub");
    server_.Serve("/book.epub", testing::ReadFile(dir_ / "remote.epub"));
    local_.Item("chapter.xhtml", "application/xhtml+xml", "words from the file");
  }

  // A request for the server's package, in every form the engine's remote archive takes.
  std::string Request() const {
    return R"({"url": ")" + server_.Url("/book.epub") +
           R"(", "method": "POST", "headers": {"X-Sent-By": "book"}, "body": "secret"})";
  }

  static inline const TempDir data_;  // the engine log starts once per process
  TempDir dir_;
  testing::RangeServer server_;
  PackageBuilder local_;
};

TEST_F(LocalPackage, AFileThatNamesARequestIsRefusedWithoutSendingIt) {
  local_.Write(dir_ / "http-polyglot.epub", Request());
  testing::WriteFile(dir_ / "request.epub", Request());
  testing::WriteFile(dir_ / "brace.epub", "   {" + Request());
  for (const std::string name : {"http-polyglot.epub", "request.epub", "brace.epub", "missing.epub"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_ / name;
    vireo_handle* handle = reinterpret_cast<vireo_handle*>(1);
    EXPECT_EQ(vireo_epub_open(path.c_str(), &handle), VIREO_ERR_UNREADABLE);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(std::string(vireo_last_error()), "Path does not point to a recognised archive file: '" + path + "'");
    EXPECT_EQ(vireo_last_error_code(), status::kUnreadable);
  }
  EXPECT_TRUE(server_.Log().empty()) << server_.Log().front().method << " " << server_.Log().front().target;
}

TEST_F(LocalPackage, LocalPackagesOpenWhateverTheirPathsAndUrlsOpenOverHttp) {
  curl_global_init(CURL_GLOBAL_ALL);
  local_.Write(dir_ / "http-book.epub");
  const struct {
    std::string path;
    std::string chapter;
  } cases[] = {
      {dir_ / "http-book.epub", "words from the file"},
      {server_.Url("/book.epub"), "words from the server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server_.ClearLog();
    vireo_handle* handle = nullptr;
    ASSERT_EQ(vireo_epub_open(c.path.c_str(), &handle), VIREO_OK) << vireo_last_error();
    std::uint8_t* buffer = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(vireo_epub_read(handle, "OEBPS/chapter.xhtml", &buffer, &length), VIREO_OK) << vireo_last_error();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), c.chapter);
    vireo_free(buffer);
    EXPECT_EQ(vireo_epub_close(handle), VIREO_OK);
    EXPECT_EQ(server_.Log().empty(), c.path.starts_with("/"));
  }
}

}  // namespace
}  // namespace vro
