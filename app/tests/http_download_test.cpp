// Book downloads against real servers on 127.0.0.1: the client, copy_capped and the whole
// open_epub_url command on the headless shell.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/tests/app_fixture.h"
#include "app/downloads/copy_capped.h"
#include "app/downloads/redirect_policy.h"
#include "base/sha256.h"
#include "app/http/http_client.h"
#include "test_support/loopback_server.h"

namespace app {
namespace {
namespace fs = std::filesystem;
using std::chrono::seconds;
using test_support::LoopbackServer;
using testing::read_file;

// Sorted folder listing, used to prove a failed download leaves no part file or anything else
// behind.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Short timeouts keep the failure tests fast: the 1 s stall limit ends the stalled-server case.
// redirect_policy is installed as the client's redirect check.
HttpSettings quick_settings() {
  HttpSettings s;
  s.connect_timeout = seconds(5);
  s.stall_timeout = seconds(1);
  s.redirects = redirect_policy;
  return s;
}

// A gate a handler waits on until the test opens it (so stalled answers end quickly).
class Gate {
 public:
  // The flag is set under the lock before waking, so a waiter checking the predicate cannot miss
  // it.
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // Returns when the gate opens or after limit, whichever comes first; the predicate absorbs
    // spurious wakeups.
    cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Each test gets a loopback server with these routes and a fresh temporary folder.
class HttpDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = server_.routes();
    r.Get("/book.epub", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/epub+zip");
    });
    // No declared length: the body arrives chunked, in 64 KiB pieces.
    r.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // Past the end, done() closes the chunked body. Otherwise up to 65536 bytes are sent per
        // call, so the 300003-byte body takes five chunks.
        if (offset >= body_.size()) {
          sink.done();
          return true;
        }
        return sink.write(body_.data() + offset, std::min<size_t>(65536, body_.size() - offset));
      });
    });
    // Declares 2 GiB + 1 and would send zeros for ever.
    r.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kDownloadLimit + 1, "application/octet-stream",
                               [this](size_t, size_t, httplib::DataSink& sink) {
                                 // Counts how often the server was asked for body bytes.
                                 ++huge_body_calls_;
                                 static const std::string zeros(65536, '\0');
                                 return sink.write(zeros.data(), zeros.size());
                               });
    });
    // Sends its head and a few bytes, then nothing until the test ends.
    r.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        // Only the first call sends a byte. Later calls block on the gate, then return false to
        // end the response.
        if (offset == 0) return sink.write("a", 1);
        gate_.wait(std::chrono::seconds(20));
        return false;
      });
    });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    r.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      // /hop/n redirects to /hop/n-1, and /hop/0 redirects to the book. So /hop/4 costs five
      // redirects and /hop/5 costs six.
      res.set_redirect(n == 0 ? server_.url("/book.epub") : server_.url("/hop/" + std::to_string(n - 1)));
    });
    r.Get("/away", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:1/book.epub");  // same server, another host name
    });
    server_.start();
  }
  // Opening the gate releases any /stall handler still waiting up to 20 s.
  void TearDown() override { gate_.open(); }

  std::string body_ = std::string(300000, 'x') + "end";
  std::atomic<int> huge_body_calls_{0};
  Gate gate_;
  LoopbackServer server_;
  test_support::TempDir dir_;
};

// Both a declared-length body and a chunked body must arrive byte for byte with the matching hash.
// The first event's total is the length only when the server declared one. The second-to-last
// event reports the full size, and the last is download_finished.
TEST_F(HttpDownload, StoresBodyWithHashAndProgress) {
  for (const char* path : {"/book.epub", "/chunked"}) {
    auto response = http_get(server_.url(path), quick_settings());
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status(), 200);
    std::vector<base::Json> events;
    const fs::path part = dir_.path() / "a.part";
    auto hash = copy_capped(*response, part, [&](const base::Json& j) { events.push_back(j); });
    ASSERT_TRUE(hash.ok()) << hash.error();
    EXPECT_EQ(*hash, base::sha256_hex(body_));
    EXPECT_EQ(read_file(part), body_);
    ASSERT_GE(events.size(), 2u);
    const base::Json total = std::string(path) == "/book.epub" ? base::Json(body_.size()) : base::Json();
    EXPECT_EQ(events.front()["total"], total) << path;
    if (!total.is_null()) {
      EXPECT_EQ(events[events.size() - 2]["done"], body_.size());
    }
    EXPECT_EQ(events.back(), download_finished());
  }
}

// The declared length alone triggers kTooLargeText, before any part file is created.
TEST_F(HttpDownload, DeclaredLengthOverLimitIsRefusedBeforeAnyFile) {
  auto response = http_get(server_.url("/huge"), quick_settings());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->declared_length(), kDownloadLimit + 1);
  auto hash = copy_capped(*response, dir_.path() / "a.part", [](const base::Json&) {});
  ASSERT_FALSE(hash.ok());
  EXPECT_EQ(hash.error(), kTooLargeText);
  EXPECT_TRUE(folder_names(dir_.path()).empty());
}

// The fourth argument lowers the cap to 100000. The 300003-byte chunked body crosses it, and the
// partial file is removed.
TEST_F(HttpDownload, BodyGrowingPastLimitFailsAndLeavesNoPart) {
  auto response = http_get(server_.url("/chunked"), quick_settings());
  ASSERT_TRUE(response.ok()) << response.error();
  auto hash = copy_capped(
      *response, dir_.path() / "a.part", [](const base::Json&) {}, 100000);
  ASSERT_FALSE(hash.ok());
  EXPECT_EQ(hash.error(), kTooLargeText);
  EXPECT_TRUE(folder_names(dir_.path()).empty());
}

// One byte arrives, then silence. The 1 s stall limit fails the copy with the client's timeout
// text, and no part is kept.
TEST_F(HttpDownload, StalledServerFailsAfterInactivityLimit) {
  auto response = http_get(server_.url("/stall"), quick_settings());
  ASSERT_TRUE(response.ok()) << response.error();
  auto hash = copy_capped(*response, dir_.path() / "a.part", [](const base::Json&) {});
  ASSERT_FALSE(hash.ok());
  EXPECT_NE(hash.error().find("Timeout was reached"), std::string::npos) << hash.error();
  EXPECT_TRUE(folder_names(dir_.path()).empty());
}

TEST_F(HttpDownload, RedirectsFollowPolicy) {
  auto five = http_get(server_.url("/hop/4"), quick_settings());  // five redirects, then the book
  ASSERT_TRUE(five.ok()) << five.error();
  EXPECT_EQ(five->status(), 200);

  auto six = http_get(server_.url("/hop/5"), quick_settings());
  ASSERT_FALSE(six.ok());
  // The too-many refusal ends the chained error text.
  EXPECT_TRUE(six.error().ends_with(": 리다이렉트가 너무 많다")) << six.error();

  auto away = http_get(server_.url("/away"), quick_settings());
  ASSERT_FALSE(away.ok());
  // The redirect to localhost counts as another host, and the error wraps the starting URL.
  EXPECT_EQ(away.error(), "error following redirect for url (" + server_.url("/away") +
                              "): 다른 호스트로의 리다이렉트는 따르지 않는다");
}

TEST_F(HttpDownload, OnlyHttpAndHttpsAreFetched) {
  const fs::path local = dir_.path() / "secret.epub";
  std::ofstream(local) << "secret";
  auto r = http_get("file://" + local.string(), quick_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Unsupported protocol"), std::string::npos) << r.error();
}

// A self-signed server certificate fails verification, so the download is refused.
TEST(HttpsDownload, SelfSignedCertificateIsRefused) {
  const test_support::TempDir dir;
  auto cert = test_support::write_self_signed_cert(dir.path());
  LoopbackServer server(std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str()), "https");
  server.routes().Get("/book.epub", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("book", "application/epub+zip");
  });
  server.start();
  auto r = http_get(server.url("/book.epub"), quick_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("SSL peer certificate or SSH remote key was not OK"), std::string::npos) << r.error();
}

// Port 1 refuses the connection. The error starts with the request URL, and the cause follows it.
TEST(HttpConnect, RefusedConnectionIsChained) {
  auto r = http_get("http://127.0.0.1:1/x", quick_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("error sending request for url (http://127.0.0.1:1/x): ")) << r.error();
}

}  // namespace
}  // namespace app
