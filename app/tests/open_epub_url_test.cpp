// The open_epub_url command end to end: a loopback server, the headless shell, the books
// folder on disk and the open-book slot.
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "app/tests/app_fixture.h"
#include "app/state/app_state.h"
#include "app/library/book_url.h"
#include "app/downloads/open_epub_url.h"
#include "base/sha256.h"
#include "shell/headless.h"
#include "test_support/loopback_server.h"

namespace app {
namespace {
namespace fs = std::filesystem;
using test_support::LoopbackServer;

// Returns the directory's file names in sorted order, so two listings compare equal whatever order
// iteration gives.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds its own headless shell instead of using AppTest, with a fresh open-book slot and a
// loopback server. The server has three routes: a counted good book, a 404, and a slow route that
// waits on gate_open_.
class OpenEpubUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Builder builder;
    // The slot is registered before start, so the shell's handlers and the test read the same
    // OpenBook.
    ASSERT_TRUE(builder.manage(slot_).ok());
    shell::Context ctx;
    ctx.info.identifier = "app.vireoviewer";
    auto app = shell::Headless::start(builder, ctx, root_.path());
    ASSERT_TRUE(app.ok()) << app.error();
    app_ = std::move(app).value();
    // The books folder is data/<identifier>/books under the root, which is why the context's
    // identifier is set above.
    books_ = root_.path() / "data" / "app.vireoviewer" / "books";

    auto& r = server_.routes();
    // The route holds a literal space while the tests request %20, so the server decodes the path
    // before matching it.
    r.Get("/shelf/Good Book.epub", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(epub_, "application/epub+zip");
    });
    r.Get("/missing.epub", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Holds its answer until the test opens the gate.
    r.Get("/slow.epub", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      // The wait is capped at 20 seconds, so the handler still returns if the gate is never
      // opened.
      cv_.wait_for(lock, std::chrono::seconds(20), [&] { return gate_open_; });
      res.set_content(epub_, "application/epub+zip");
    });
    server_.start();
    // Five-second connect and stall limits bound how long a failing request can hold a test.
    settings_.http.connect_timeout = std::chrono::seconds(5);
    settings_.http.stall_timeout = std::chrono::seconds(5);
  }
  // The gate opens before the shell is reset, so a slow handler still waiting is released and does
  // not hold shutdown.
  void TearDown() override {
    open_gate();
    app_.reset();
  }

  void open_gate() {
    std::lock_guard lock(mu_);
    gate_open_ = true;
    cv_.notify_all();
  }

  // Every call shares the fixture's single gate and slot, which is what lets a second concurrent
  // call be refused.
  base::Result<std::string> fetch(const std::string& url, const std::optional<std::string>& sha) {
    return open_epub_url(*app_, gate_, *slot_, url, sha, settings_);
  }

  // Returns the payloads of open-progress events as JSON text, in the order they were emitted.
  // Other events are ignored.
  std::vector<std::string> progress_texts() const {
    std::vector<std::string> out;
    for (const auto& e : app_->events()) {
      if (e.name == "open-progress") out.push_back(base::to_json_text(e.payload));
    }
    return out;
  }

  // Takes the slot's mutex because a download may be replacing the book. Returns an empty string
  // when nothing is open.
  std::string open_path() {
    std::lock_guard lock(slot_->mu);
    return slot_->book ? vizavev::book_path(*slot_->book) : "";
  }

  test_support::TempDir root_;
  fs::path books_;
  std::shared_ptr<OpenBook> slot_ = std::make_shared<OpenBook>();
  DownloadGate gate_;
  std::unique_ptr<shell::Headless> app_;
  DownloadSettings settings_ = default_download_settings();
  LoopbackServer server_;
  std::string epub_ = testing::fixture_epub();
  // It is atomic because the handler increments it on a server thread while the test reads it.
  std::atomic<int> hits_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool gate_open_ = false;
};

TEST_F(OpenEpubUrl, DownloadsStoresOpensAndReusesTheStoredCopy) {
  const std::string url = server_.url("/shelf/Good%20Book.epub");
  const std::string sha = base::sha256_hex(epub_);
  std::string upper = sha;
  // The first fetch passes an uppercase hash, so the comparison must ignore hex case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  auto first = fetch(url, upper);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, book_base_url());
  // The stored name is the URL's file stem without its space, plus the first 16 hex digits of the
  // content hash. "Good Book.epub" becomes GoodBook-<16 digits>.epub.
  const std::string name = "GoodBook-" + sha.substr(0, 16) + ".epub";
  EXPECT_TRUE(fs::is_regular_file(books_ / name));
  EXPECT_EQ(open_path(), (books_ / name).string());
  auto events = progress_texts();
  ASSERT_GE(events.size(), 4u);
  // Progress starts at done 0 with a null total, reaches the full size with total equal to it,
  // then gives a finished marker and a final open phase. The counts in between are not checked.
  EXPECT_EQ(events.front(), R"({"done":0,"phase":"download","total":null})");
  EXPECT_EQ(events[events.size() - 3], R"({"done":)" + std::to_string(epub_.size()) +
                                           R"(,"phase":"download","total":)" + std::to_string(epub_.size()) + "}");
  EXPECT_EQ(events[events.size() - 2], R"({"finished":true,"phase":"download"})");
  EXPECT_EQ(events.back(), R"({"phase":"open"})");

  // With the same hash, the stored copy is found by its name and reopened with no request, which
  // adds just one open event.
  auto second = fetch(url, sha);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(hits_, 1);  // served from the books folder
  auto after = progress_texts();
  ASSERT_EQ(after.size(), events.size() + 1);
  EXPECT_EQ(after.back(), R"({"phase":"open"})");

  auto again = fetch(url, std::nullopt);  // no hash: always downloads, named by the URL
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(hits_, 2);
  // Without a hash, the 16 digits in the name come from the hash of the URL instead of the
  // content.
  EXPECT_TRUE(fs::is_regular_file(books_ / ("GoodBook-" + base::sha256_hex(url).substr(0, 16) + ".epub")));
}

TEST_F(OpenEpubUrl, WrongHashLeavesNothingBehindAndKeepsTheOpenBook) {
  const std::string url = server_.url("/shelf/Good%20Book.epub");
  ASSERT_TRUE(fetch(url, std::nullopt).ok());
  const std::string open_before = open_path();
  const std::vector<std::string> before = folder_names(books_);

  // Sixty-four 'a's are well-formed hex but not the book's digest, so the book is downloaded and
  // then rejected.
  const std::string wrong(64, 'a');
  auto r = fetch(url, wrong);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "받은 파일 해시가 다르다: " + base::sha256_hex(epub_) + " != " + wrong);
  // The unchanged listing shows that the rejected bytes were kept under no name.
  EXPECT_EQ(folder_names(books_), before);
  EXPECT_EQ(open_path(), open_before);
}

TEST_F(OpenEpubUrl, MalformedShaNeverReusesAStoredCopy) {
  const std::string url = server_.url("/shelf/Good%20Book.epub");
  fs::create_directories(books_);
  // A file is planted under the URL-hash name that a download without a hash would use.
  const fs::path planted = books_ / ("GoodBook-" + base::sha256_hex(url).substr(0, 16) + ".epub");
  std::ofstream(planted) << "not the book";
  // One string has a non-hex letter and the other has 15 characters. Each still leads to a
  // download and a mismatch error instead of reusing the planted file.
  for (const std::string sha : {"0123456789abcdeg", "0123456789abcde"}) {
    auto r = fetch(url, sha);
    ASSERT_FALSE(r.ok()) << sha;
    EXPECT_EQ(r.error(), "받은 파일 해시가 다르다: " + base::sha256_hex(epub_) + " != " + sha);
  }
  // Two requests, one for each malformed hash, show that neither was answered from the planted
  // file.
  EXPECT_EQ(hits_, 2);
}

TEST_F(OpenEpubUrl, HttpStatusIsReported) {
  const std::string url = server_.url("/missing.epub");
  auto r = fetch(url, std::nullopt);
  ASSERT_FALSE(r.ok());
  // The error gives the status code, the reason phrase and the URL, and nothing is written to the
  // books folder.
  EXPECT_EQ(r.error(), "HTTP 404 Not Found for " + url);
  EXPECT_TRUE(folder_names(books_).empty());
}

TEST_F(OpenEpubUrl, OneDownloadAtATime) {
  // The slow download runs on another thread and holds the gate until open_gate. Its first
  // progress event shows that it has begun.
  auto slow = std::async(std::launch::async, [&] { return fetch(server_.url("/slow.epub"), std::nullopt); });
  ASSERT_TRUE(app_->wait_for_event("open-progress", std::chrono::seconds(10)));
  const size_t events_before = progress_texts().size();

  auto busy = fetch(server_.url("/shelf/Good%20Book.epub"), std::nullopt);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "다른 책을 받는 중입니다. 잠시 후 다시 시도해 주세요.");
  // The refused call emits no progress and makes no request.
  EXPECT_EQ(progress_texts().size(), events_before);
  EXPECT_EQ(hits_, 0);

  open_gate();
  auto done = slow.get();
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(fetch(server_.url("/shelf/Good%20Book.epub"), std::nullopt).ok());  // free again
}

// Shutting down while a download waits on a server that holds its answer: the download
// gives up at once instead of holding the exit for the server's time.
class ShutdownDuringDownload : public testing::AppTest {
 protected:
  // Uses AppTest's application, so the download goes through the invoke command path instead of a
  // direct call.
  void SetUp() override {
    AppTest::SetUp();
    server_.routes().Get("/held.epub", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      // The handler waits up to 30 seconds, longer than the 10 seconds allowed for shutdown below,
      // so a prompt reset means the download gave up rather than the server answering.
      cv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
      res.set_content("late", "application/epub+zip");
    });
    server_.start();
  }
  void TearDown() override {
    release();
    AppTest::TearDown();
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  LoopbackServer server_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(ShutdownDuringDownload, TheApplicationStopsWithoutWaitingForTheServer) {
  auto download = std::async(std::launch::async, [this, url = server_.url("/held.epub")] {
    return app_->invoke("open_epub_url", {{"url", url}});
  });
  ASSERT_TRUE(app_->wait_for_event("open-progress", std::chrono::seconds(10)));
  // The reset runs on its own thread so the test can time it instead of blocking on it.
  auto stopped = std::async(std::launch::async, [this] { app_.reset(); });
  const bool prompt = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The server is released before the checks, so its thread finishes whichever way the wait went.
  release();
  EXPECT_TRUE(prompt) << "the exit waited for the download";
  stopped.get();
  EXPECT_FALSE(download.get().ok());
}

}  // namespace
}  // namespace app
