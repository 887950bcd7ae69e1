// Two applications in one process, each wired by the application's own builder, share none
// of their state: a download in one leaves the other free to download, each page's
// readiness for deep links is its own, and each library keeps its own marker answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/tests/app_fixture.h"
#include "app/library/book_url.h"
#include "app/library/library.h"
#include "shell/headless.h"
#include "app/startup/app_context.h"
#include "app/startup/startup.h"
#include "test_support/loopback_server.h"

namespace app {
namespace {
namespace fs = std::filesystem;
using base::Json;
using test_support::LoopbackServer;

// Serves the fixture book at two paths; the slow path holds each request on cv_ until gate_open_
// is set or 20 seconds pass. TearDown opens the gate, so a test that fails before doing so does
// not leave a handler blocked for the whole wait.
class TwoApps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = server_.routes();
    r.Get("/book.epub", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(epub_, "application/epub+zip");
    });
    // Holds its answer until the test opens the gate.
    r.Get("/slow.epub", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, std::chrono::seconds(20), [&] { return gate_open_; });
      res.set_content(epub_, "application/epub+zip");
    });
    server_.start();
  }
  void TearDown() override { open_gate(); }

  // Each application gets its own folder, root_/name, so the two keep separate data and cache
  // folders; returns null when the start fails.
  std::unique_ptr<shell::Headless> start(const std::string& name) {
    shell::Builder builder;
    configure_builder(builder, {"prog"});
    auto app = shell::Headless::start(builder, config::build_app_context({}), root_.path() / name);
    EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error());
    return app.ok() ? std::move(app).value() : nullptr;
  }

  void open_gate() {
    std::lock_guard lock(mu_);
    gate_open_ = true;
    cv_.notify_all();
  }

  // Pairs each event name with its payload's JSON text, so comparisons check both.
  static std::vector<std::string> event_names(const shell::Headless& app) {
    std::vector<std::string> out;
    for (const auto& e : app.events()) out.push_back(e.name + " " + base::to_json_text(e.payload));
    return out;
  }

  test_support::TempDir root_;
  const std::string epub_ = testing::fixture_epub();
  LoopbackServer server_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool gate_open_ = false;
};

TEST_F(TwoApps, ADownloadInOneDoesNotRefuseTheOther) {
  auto first = start("first");
  auto second = start("second");
  ASSERT_TRUE(first && second);

  // Started on its own thread, because the slow route does not answer until the gate opens.
  auto slow = std::async(std::launch::async, [&] {
    return first->invoke("open_epub_url", Json{{"url", server_.url("/slow.epub")}});
  });
  // Waiting for progress ensures the first download is under way before the next request, so the
  // refusal below comes from a download in progress and not from a race.
  ASSERT_TRUE(first->wait_for_event("open-progress", std::chrono::seconds(10)));

  auto refused = first->invoke("open_epub_url", Json{{"url", server_.url("/book.epub")}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "다른 책을 받는 중입니다. 잠시 후 다시 시도해 주세요.");
  auto other = second->invoke("open_epub_url", Json{{"url", server_.url("/book.epub")}});
  ASSERT_TRUE(other.ok()) << other.error();
  // book_base_url is fixed for the whole process, so the second application's answer equals it.
  EXPECT_EQ(*other, book_base_url());

  open_gate();
  auto done = slow.get();
  ASSERT_TRUE(done.ok()) << done.error();
}

TEST_F(TwoApps, ADeepLinkWaitsForItsOwnPage) {
  auto waiting = start("waiting");
  auto ready = start("ready");
  ASSERT_TRUE(waiting && ready);
  // Only ready has called initial_deep_link; this call is what makes its page count as ready for
  // deep links.
  ASSERT_TRUE(ready->invoke("initial_deep_link").ok());

  waiting->deliver_deep_links({"vireoviewer://open?url=https://h/early.json"});
  ready->deliver_deep_links({"vireoviewer://open?url=https://h/ready.json"});
  // waiting has not yet called initial_deep_link, so its early link gives no event, while ready
  // emits its link as open-manifest.
  EXPECT_EQ(event_names(*waiting), std::vector<std::string>{});
  EXPECT_EQ(event_names(*ready), std::vector<std::string>{R"(open-manifest "https://h/ready.json")"});

  ASSERT_TRUE(waiting->invoke("initial_deep_link").ok());
  waiting->deliver_deep_links({"vireoviewer://open?url=https://h/late.json"});
  // After its own initial_deep_link call, waiting emits only the late link, and ready still holds
  // its single earlier event.
  EXPECT_EQ(event_names(*waiting), std::vector<std::string>{R"(open-manifest "https://h/late.json")"});
  EXPECT_EQ(event_names(*ready).size(), 1u);
}

TEST_F(TwoApps, EachLibraryKeepsItsOwnMarkerAnswers) {
  auto first = start("first");
  auto second = start("second");
  ASSERT_TRUE(first && second);
  for (auto* app : {first.get(), second.get()}) {
    auto books = books_dir(app->paths());
    ASSERT_TRUE(books.ok()) << books.error();
    testing::write_file(*books / "book.epub", epub_);
  }
  // The second application lists first, so if the marker cache were shared, its entries would be
  // the ones found in the first's file.
  ASSERT_TRUE(second->invoke("library_list").ok());
  ASSERT_TRUE(first->invoke("library_list").ok());

  // The first's cache file must name its own root and never the second's.
  const std::string kept = testing::read_file(*first->paths().cache_dir() / kMarkerCacheFile);
  EXPECT_NE(kept.find((root_.path() / "first").native()), std::string::npos) << kept;
  EXPECT_EQ(kept.find((root_.path() / "second").native()), std::string::npos) << kept;
}

}  // namespace
}  // namespace app
