// upload_events against a loopback collector, and wipe_app_data on folders under a test
// folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/tests/app_fixture.h"
#include "shell/headless.h"
#include "test_support/loopback_server.h"
#include "app/upload/upload_events.h"
#include "app/commands/wipe_app_data.h"
#include "base/log.h"

namespace app {
namespace {
namespace fs = std::filesystem;

// Sets up a loopback collector with three routes: /ok records each body and Content-Type and
// answers 204, /fail answers 500 with a text body, and /odd answers 599. TearDown unsets
// TRACK_SERVER so that no test sees the collector address left by another.
class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Post("/ok/events", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on server threads, so mu_ guards the recorded vectors against the test
      // thread's reads.
      std::lock_guard lock(mu_);
      bodies_.push_back(req.body);
      types_.push_back(req.get_header_value("Content-Type"));
      res.status = 204;
    });
    server_.routes().Post("/fail/events", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("collector broke", "text/plain");
    });
    server_.routes().Post("/odd/events", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
    server_.start();
  }
  void TearDown() override { ::unsetenv("TRACK_SERVER"); }

  test_support::LoopbackServer server_;
  std::mutex mu_;
  std::vector<std::string> bodies_;
  std::vector<std::string> types_;
};

// Uploads waiting on a collector that holds its answers leave the async workers free, so
// other task commands are answered meanwhile.
class UploadWaits : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Counts each arrival, wakes the test, then holds the answer until release() or 20 seconds.
    server_.routes().Post("/held/events", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      ++held_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
      res.status = 204;
    });
    // Routes are added before start, and TRACK_SERVER is set only once the server has its URL.
    server_.start();
    ::setenv("TRACK_SERVER", server_.url("/held").c_str(), 1);
  }
  void TearDown() override {
    // Releases before the base TearDown, so held handlers return instead of blocking the
    // application's shutdown.
    release();
    ::unsetenv("TRACK_SERVER");
    AppTest::TearDown();
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

  test_support::LoopbackServer server_;
  std::mutex mu_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

TEST_F(UploadWaits, KeepTheWorkersFreeForOtherCommands) {
  std::vector<std::future<base::Result<shell::Json>>> uploads;
  for (int i = 0; i < 4; ++i) {
    uploads.push_back(std::async(std::launch::async, [this] {
      return app_->invoke("upload_events", {{"batch", "[]"}});
    }));
  }
  {
    std::unique_lock lock(mu_);
    // The test goes on only once all four uploads sit inside the collector at the same time.
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_ == 4; }));
  }
  auto other = std::async(std::launch::async, [this] { return app_->invoke("tts_remove_voice", {{"id", "x"}}); });
  // Measured before release(), so a command queued behind the uploads shows up as a timeout and
  // not as a late success.
  const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release();
  EXPECT_TRUE(answered) << "a task command waited for the uploads";
  EXPECT_EQ(other.get().error(), "TTS 없는 진단 빌드");
  for (auto& upload : uploads) EXPECT_TRUE(upload.get().ok());
}

TEST_F(Upload, PostsTheBatchUnchangedToEventsWhateverTheTrailingSlashes) {
  // Suffixes with no trailing slash, one and three all post to /ok/events; the body goes as given,
  // though it is not JSON, and is labelled application/json.
  for (const char* suffix : {"/ok", "/ok/", "/ok///"}) {
    ::setenv("TRACK_SERVER", server_.url(suffix).c_str(), 1);
    auto s = upload_events("not json {");
    EXPECT_TRUE(s.ok()) << suffix << ": " << s.error();
  }
  std::lock_guard lock(mu_);
  EXPECT_EQ(bodies_, std::vector<std::string>(3, "not json {"));
  EXPECT_EQ(types_, std::vector<std::string>(3, "application/json"));
}

TEST_F(Upload, StatusOutsideSuccessGivesItsReasonPhrase) {
  ::setenv("TRACK_SERVER", server_.url("/fail").c_str(), 1);
  auto s = upload_events("[]");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "HTTP 500 Internal Server Error");

  ::setenv("TRACK_SERVER", server_.url("/odd").c_str(), 1);
  s = upload_events("[]");
  ASSERT_FALSE(s.ok());
  // 599 has no standard reason phrase, so the error carries <unknown status code> after the
  // number.
  EXPECT_EQ(s.error(), "HTTP 599 <unknown status code>");
}

TEST_F(Upload, UnsetOrEmptyVariableAndTransportFailures) {
  ::unsetenv("TRACK_SERVER");
  auto s = upload_events("[]");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "TRACK_SERVER 미설정");
  ::setenv("TRACK_SERVER", "", 1);
  s = upload_events("[]");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "TRACK_SERVER 미설정");

  ::setenv("TRACK_SERVER", "http://127.0.0.1:1", 1);
  s = upload_events("[]");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("error sending request for url (http://127.0.0.1:1/events): ")) << s.error();
}

class Wipe : public ::testing::Test {
 protected:
  // Starts with a bare Builder and a context whose only field set is the identifier, so the folder
  // names come from the identifier and root_.
  std::unique_ptr<shell::Headless> start(const std::string& identifier) {
    shell::Context ctx;
    ctx.info.identifier = identifier;
    auto app = shell::Headless::start(shell::Builder(), ctx, root_.path());
    EXPECT_TRUE(app.ok()) << app.error();
    return std::move(app).value();
  }

  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    testing::write_file(p, "x");
  }

  static bool exits_with_zero(shell::Headless& app) {
    // Polls up to 100 times at 50 ms, 5 seconds in all, and is false if no exit code appears or if
    // it is not 0.
    for (int i = 0; i < 100 && !app.exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return app.exit_code() == 0;
  }

  test_support::TempDir root_;
};

TEST_F(Wipe, DeletesTheOwnFoldersInOrderThenExitsWithZero) {
  auto app = start("app.vireoviewer");
  const fs::path data = root_.path() / "data" / "app.vireoviewer";
  const fs::path cache = root_.path() / "cache" / "app.vireoviewer";
  touch(data / "books" / "a.epub");
  touch(data / "logs" / "vireoviewer.log");
  touch(cache / "c.bin");
  touch(root_.path() / "data" / "other-app" / "keep");

  auto deleted = wipe_app_data(*app);
  EXPECT_FALSE(app->exit_code().has_value());  // the answer comes before the exit
  // Deleted folders are listed in order, data first and then cache; the sibling folder other-app
  // survives.
  EXPECT_EQ(deleted, (std::vector<std::string>{data.string(), cache.string()}));
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(root_.path() / "data" / "other-app" / "keep"));
  EXPECT_TRUE(exits_with_zero(*app));
}

TEST_F(Wipe, FoldersNotNamedForTheApplicationAreNeverDeleted) {
  // An empty identifier makes every folder the bare XDG folder: the user's, not ours.
  auto app = start("");
  touch(root_.path() / "data" / "someone-else" / "notes.txt");
  touch(root_.path() / "cache" / "x");
  base::log::Capture log;
  auto deleted = wipe_app_data(*app);
  EXPECT_TRUE(deleted.empty());
  EXPECT_TRUE(fs::exists(root_.path() / "data" / "someone-else" / "notes.txt"));
  EXPECT_TRUE(fs::exists(root_.path() / "cache" / "x"));
  EXPECT_TRUE(log.contains(spdlog::level::warn, "app_lib", "wipe_app_data: "));
  EXPECT_TRUE(exits_with_zero(*app));
}

TEST_F(Wipe, ACacheThatCannotBeDeletedIsLoggedAndTheRestGoes) {
  // root can delete from read-only folders, so the failure this test needs would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes read-only folders";
  auto app = start("app.vireoviewer");
  const fs::path data = root_.path() / "data" / "app.vireoviewer";
  const fs::path cache = root_.path() / "cache" / "app.vireoviewer";
  touch(data / "books" / "a.epub");
  touch(cache / "locked" / "c.bin");
  // Read and execute without write, so c.bin cannot be removed and deleting the cache fails.
  fs::permissions(cache / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  base::log::Capture log;
  auto deleted = wipe_app_data(*app);
  // Write access is restored straight after the wipe, so the temporary folder can still be removed
  // when the test ends.
  fs::permissions(cache / "locked", fs::perms::owner_all);
  // Only data is listed, since the cache deletion failed and was logged as a warning.
  EXPECT_EQ(deleted, std::vector<std::string>{data.string()});
  EXPECT_TRUE(log.contains(spdlog::level::warn, "app_lib", "wipe_app_data: " + cache.string() + " 삭제 실패: "));
  EXPECT_TRUE(exits_with_zero(*app));
}

// Closing the application within the 300 ms leaves no thread behind to exit it after it
// is gone (under AddressSanitizer, such a thread is a use after free).
TEST_F(Wipe, AnApplicationClosedBeforeTheExitIsNotExitedLater) {
  auto app = start("app.vireoviewer");
  wipe_app_data(*app);
  app.reset();
  // Sleeps 500 ms, past the 300 ms exit delay, so a thread left behind would run against the freed
  // application inside this test.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace app
