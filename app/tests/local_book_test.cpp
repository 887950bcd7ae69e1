// A book file never makes the application reach the network: a marked package with a
// request for a loopback server glued in front of its archive is listed, opened and
// downloaded, and the server it names hears nothing. The real package engine runs here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>

#include "app/downloads/open_epub_url.h"
#include "app/library/open_book.h"
#include "test_support/loopback_server.h"
#include "app/tests/app_fixture.h"

namespace app {
namespace {

using test_support::LoopbackServer;

class LocalBook : public testing::AppTest {
 protected:
  void SetUp() override {
    setenv("NO_PROXY", "127.0.0.1", 1);
    AppTest::SetUp();
    setenv("VIREO_DAT_DIR", (root_.path() / "dat").c_str(), 1);
    const auto log = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      heard_.push_back(req.method + " " + req.path);
      res.set_content(req.path == "/glued.epub" ? glued_ : testing::fixture_epub("From The Server", kMarker),
                      "application/epub+zip");
    };
    server_.routes().Get(".*", log).Post(".*", log);
    server_.start();
    const std::string request = R"({"url": ")" + server_.url("/book.epub") +
                                R"(", "method": "POST", "headers": {"X-Sent-By": "book"}, "body": "secret"})";
    // The archive's offsets count the request, as a reader finding it from its end needs.
    test_support::ZipWriter zip;
    for (const auto& [name, data] : testing::fixture_epub_entries("From The File")) zip.add(name, data);
    zip.add(kMarker[0].first, kMarker[0].second);
    glued_ = zip.bytes(request);
    testing::write_file(books_ / "glued.epub", glued_);
  }

  std::vector<std::string> heard() {
    std::lock_guard lock(mu_);
    return heard_;
  }

  const std::vector<std::pair<std::string, std::string>> kMarker = {{"META-INF/vireodrm.pkgdna", "marker"}};
  LoopbackServer server_;
  std::string glued_;
  std::mutex mu_;
  std::vector<std::string> heard_;
};

TEST_F(LocalBook, ListingOpeningAndDownloadingAGluedRequestSendNothing) {
  auto listed = app_->invoke("library_list");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value()[0]["title"], "From The File");

  // Not handed to the engine: the library refuses it, a picked path reads its own bytes.
  EXPECT_FALSE(app_->invoke("library_open", {{"file", "glued.epub"}}).ok());
  ASSERT_TRUE(app_->invoke("open_epub", {{"path", (books_ / "glued.epub").native()}}).ok());
  EXPECT_EQ(fetch("OEBPS/ch2.xhtml").body, testing::fixture_epub_entries()[5].second);

  DownloadSettings settings = default_download_settings();
  settings.http.connect_timeout = std::chrono::seconds(5);
  auto downloaded = open_epub_url(*app_, app_state(*app_).download_gate, slot(), server_.url("/glued.epub"),
                                  std::nullopt, settings);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(fetch("OEBPS/ch2.xhtml").body, testing::fixture_epub_entries()[5].second);
  EXPECT_EQ(heard(), std::vector<std::string>{"GET /glued.epub"});
}

}  // namespace
}  // namespace app
