// Deep links: the link grammar, the launch questions of the page, new links forwarded as
// events once the page is ready, and a second launch handing its link to the first.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/tests/app_fixture.h"
#include "app/deeplink/deep_links.h"
#include "app/deeplink/parse_deep_link.h"
#include "app/deeplink/single_instance.h"
#include "shell/headless.h"
#include "app/startup/startup.h"
#include "base/log.h"

namespace app {
namespace {
namespace fs = std::filesystem;
using base::Json;
using deeplink::AppLink;

// Short names for the two kinds a parsed link can have.
constexpr auto kManifest = AppLink::Kind::Manifest;
constexpr auto kPage = AppLink::Kind::Page;

class DeepLinkApp : public ::testing::Test {
 protected:
  // Two allowed page origins, separated by a comma and a space. In the tests below, pages under
  // allowed.example are admitted and evil.example is refused.
  void SetUp() override { ::setenv("PAGE_ORIGINS", "https://allowed.example, http://also.example:8080", 1); }
  void TearDown() override {
    // The app is dropped before the variable is removed, so the variable stays set for the app's
    // whole life.
    app_.reset();
    ::unsetenv("PAGE_ORIGINS");
  }

  // The headless shell with the deep-link plugin, `current` as its launch links, the
  // application's managed states and the new-link listener that the setup hook installs;
  // page links are admitted by "PAGE_ORIGINS" as set in SetUp.
  shell::Headless& start(std::vector<std::string> current = {}) {
    shell::Builder builder;
    EXPECT_TRUE(builder.plugin(shell::plugins::deep_link()).ok());
    EXPECT_TRUE(manage_app_states(builder).ok());
    builder.setup([](shell::App& app) {
      // The listener passes each delivery of links to handle_deep_links. It captures the app by
      // reference, and the app outlives its own listener.
      app.listen(std::string(shell::kDeepLinkEvent), [&app](const Json& links) { handle_deep_links(app, links); });
      return base::Status();
    });
    shell::Context ctx;
    ctx.info.identifier = "app.vireoviewer";
    // Only links with this scheme are taken as deep links.
    ctx.deep_link_schemes = {"vireoviewer"};
    auto app = shell::Headless::start(builder, ctx, root_.path(), std::move(current));
    EXPECT_TRUE(app.ok()) << app.error();
    // The fixture owns the app. The returned reference stays valid until TearDown or the next
    // start.
    app_ = std::move(app).value();
    return *app_;
  }

  // Each recorded event becomes its name, a space and its payload as JSON text, so a whole
  // sequence can be compared as strings.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : app_->events()) out.push_back(e.name + " " + base::to_json_text(e.payload));
    return out;
  }

  test_support::TempDir root_;
  std::unique_ptr<shell::Headless> app_;
};

TEST_F(DeepLinkApp, NewLinksAreForwardedOnlyAfterTheFirstInitialDeepLink) {
  auto& app = start();
  // A link delivered before the page has asked for its initial deep link produces no event.
  app.deliver_deep_links({"vireoviewer://open?url=https://h/early.json"});
  EXPECT_TRUE(events().empty());

  // This first initial_deep_link call marks the page ready through page_readiness. With no launch
  // link, it answers nothing.
  EXPECT_EQ(initial_deep_link(app, app_state(app).page_readiness, {"prog"}), std::nullopt);
  EXPECT_TRUE(events().empty());  // the early link was dropped, not queued

  // Once the page is ready, a manifest link becomes open-manifest and an allowed page link becomes
  // open-page, in delivery order.
  app.deliver_deep_links(
      {"vireoviewer://open?url=https://h/m.json", "vireoviewer://x?page=https://allowed.example/p"});
  // Of this delivery and the next, only the refused evil.example page link produces an event: an
  // open-error carrying a detail and a user message. Nothing comes of the second manifest link,
  // the text without a scheme or the https link.
  app.deliver_deep_links({"vireoviewer://open?url=https://h/dropped.json", "not a url"});
  app.deliver_deep_links({"https://h/other-scheme", "vireoviewer://x?page=https://evil.example/"});
  EXPECT_EQ(
      events(),
      (std::vector<std::string>{
          R"(open-manifest "https://h/m.json")",
          R"(open-page "https://allowed.example/p")",
          R"(open-error {"detail":"page 딥링크 거부: https://evil.example/","userMessage":"이 링크는 열 수 없는 주소입니다."})",
      }));
}

// The grammar pinned here: page is taken over url, and an empty page falls back to url; manifest
// is taken over url; values are percent-decoded and plus-decoded; the scheme matches in any case
// and needs no slashes; keys must match case. A link with loc alone, other keys only, no query,
// another scheme, or no URL at all gives nothing.
TEST(ParseDeepLink, Table) {
  struct Case {
    std::string link;
    std::optional<AppLink> expected;
  };
  const Case cases[] = {
      {"vireoviewer://open?url=A&page=P", AppLink{kPage, "P"}},
      {"vireoviewer://open?page=&url=A", AppLink{kManifest, "A"}},
      {"vireoviewer://x?manifest=M&url=U", AppLink{kManifest, "M"}},
      {"vireoviewer://x?url=&manifest=M", AppLink{kManifest, "M"}},
      {"vireoviewer://x?url=https://h/m.json%23old&loc=c3", AppLink{kManifest, "https://h/m.json#c3"}},
      {"vireoviewer://x?url=https://h/m.json%23old", AppLink{kManifest, "https://h/m.json#old"}},
      {"vireoviewer://x?url=https://h/m.json&loc=c%201", AppLink{kManifest, "https://h/m.json#c 1"}},
      {"vireoviewer://x?url=a+b%26c", AppLink{kManifest, "a b&c"}},
      {"VireoViewer://x?url=A", AppLink{kManifest, "A"}},
      {"vireoviewer:?url=A", AppLink{kManifest, "A"}},
      {"vireoviewer://x?URL=A", std::nullopt},  // keys are case-sensitive
      {"vireoviewer://x?loc=c3", std::nullopt},
      {"vireoviewer://x?other=1", std::nullopt},
      {"vireoviewer://x", std::nullopt},
      {"https://h/?url=A", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deeplink::parse_deep_link(c.link), c.expected) << c.link;
}

TEST_F(DeepLinkApp, ManifestLinkAtLaunchIsTheInitialDeepLink) {
  // A manifest link among the launch links is the initial deep link, and is not an initial page.
  auto& app = start({"vireoviewer://open?url=https://h/m.json"});
  EXPECT_EQ(initial_deep_link(app, app_state(app).page_readiness, {"prog"}), "https://h/m.json");
  EXPECT_EQ(initial_deep_link(app, app_state(app).page_readiness, {"prog"}),
            "https://h/m.json");  // reading does not consume
  EXPECT_EQ(initial_page(app, {"prog"}), std::nullopt);
  EXPECT_TRUE(events().empty());
}

TEST_F(DeepLinkApp, PageLinkAtLaunchIsTheInitialPageWhenAllowed) {
  auto& app = start();
  // A page link among the command-line arguments, placed after a flag, is found as the initial
  // page. It is not a manifest link, so there is no initial deep link.
  const std::vector<std::string> args = {"prog", "--size=800x600", "vireoviewer://x?page=https://allowed.example/p"};
  EXPECT_EQ(initial_page(app, args), "https://allowed.example/p");
  EXPECT_EQ(initial_deep_link(app, app_state(app).page_readiness, args), std::nullopt);
}

TEST_F(DeepLinkApp, RefusedPageLinkAtLaunchReportsOpenError) {
  // For a refused page link at launch, both questions answer nothing, a single open-error event is
  // sent, and a warning is logged.
  auto& app = start({"vireoviewer://x?page=https://evil.example/p"});
  // The capture starts before the calls, so it catches their warning.
  base::log::Capture log;
  EXPECT_EQ(initial_page(app, {"prog"}), std::nullopt);
  EXPECT_EQ(initial_deep_link(app, app_state(app).page_readiness, {"prog"}), std::nullopt);
  EXPECT_EQ(
      events(),
      std::vector<std::string>{
          R"(open-error {"detail":"page 딥링크 거부: https://evil.example/p","userMessage":"이 링크는 열 수 없는 주소입니다."})"});
  EXPECT_TRUE(log.contains(spdlog::level::warn, "app_lib",
                           "page 딥링크 거부 — 허용 목록에 없는 주소: https://evil.example/p"));
}

TEST_F(DeepLinkApp, CurrentLinksComeBeforeArguments) {
  // A manifest link among the current links does not stop initial_page from finding a page
  // link in the arguments; initial_deep_link takes the current link.
  auto& app = start({"junk", "vireoviewer://open?url=https://h/m.json"});
  const std::vector<std::string> args = {"prog", "vireoviewer://x?page=https://allowed.example/"};
  EXPECT_EQ(initial_page(app, args), "https://allowed.example/");
  EXPECT_EQ(initial_deep_link(app, app_state(app).page_readiness, args), "https://h/m.json");
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ctx_.info.identifier = "app.vireoviewer";
    ctx_.deep_link_schemes = {"vireoviewer"};
  }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

  test_support::TempDir runtime_;
  shell::Context ctx_;
};

TEST_F(SingleInstance, LaterLaunchesHandTheirLinksToTheFirst) {
  // A first launch, with no other instance running, becomes primary and gets a non-null handle.
  auto first = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_NE(first->get(), nullptr);

  // Before the first instance serves (its window is still starting): the link is kept.
  const std::string early = "vireoviewer://open?url=https://h/early.json";
  // Only this launch's deep links are passed on: neither the flag nor the https link is among what
  // arrives.
  auto second = hand_over_links_or_become_primary({"vireoviewer", "--size=1x1", early, "https://h/x"}, ctx_);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->get(), nullptr);  // handed over: the second launch exits

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> received;
  (*first)->serve([&](std::vector<std::string> links) {
    std::lock_guard lock(mu);
    received.push_back(std::move(links));
    cv.notify_all();
  });

  // The scheme's case is kept: the link arrives exactly as written.
  const std::string late = "VIREOVIEWER://open?url=https://h/late.json";
  auto third = hand_over_links_or_become_primary({"vireoviewer", late}, ctx_);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third->get(), nullptr);
  // A launch without links still hands over, and delivers an empty list.
  auto plain = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);  // no links: still not primary
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->get(), nullptr);

  std::unique_lock lock(mu);
  // Waits up to five seconds for all three deliveries, which arrive in launch order.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() == 3; }));
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{early}, {late}, {}}));
}

TEST_F(SingleInstance, ARuntimeFolderTooLongForASocketFallsBackToAPrivateOne) {
  // A 120-character folder name makes the socket path longer than a Unix socket address can hold,
  // so the socket goes to the fallback folder in /tmp, named after the identifier and the user id.
  const fs::path deep = runtime_.path() / std::string(120, 'r');
  fs::create_directories(deep);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  // The process id in the identifier keeps this fallback folder apart from other runs.
  ctx_.info.identifier = "app.vireoviewer.test" + std::to_string(::getpid());  // a folder of its own
  const fs::path fallback = fs::path("/tmp") / (ctx_.info.identifier + "-" + std::to_string(::getuid()));
  {
    // The enclosing block closes both instances before the fallback folder is removed.
    auto first = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_NE(first->get(), nullptr);
    auto second = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second->get(), nullptr);
    EXPECT_TRUE(fs::exists(fallback / (ctx_.info.identifier + ".sock")));
  }
  fs::remove_all(fallback);
}

// A later launch brings the window forward, with or without links; once the application
// stops, launches are still taken by the instance that holds the lock until its end.
TEST_F(SingleInstance, HandOversBringTheWindowForwardAndTheLockOutlivesTheApp) {
  auto primary = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
  ASSERT_TRUE(primary.ok() && primary->get() != nullptr);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<base::Json> delivered;
  shell::Builder builder;
  ASSERT_TRUE(builder.plugin(shell::plugins::deep_link()).ok());
  // This plugin ties the primary to the app, so hand-overs from later launches reach the app.
  ASSERT_TRUE(builder.plugin(single_instance_plugin(**primary)).ok());
  builder.setup([&](shell::App& app) {
    app.listen(std::string(shell::kDeepLinkEvent), [&](const base::Json& links) {
      std::lock_guard lock(mu);
      delivered.push_back(links);
      cv.notify_all();
    });
    // The main window is created during setup, so there is a window to bring forward.
    return app.create_window({"main", "index.html", {}});
  });
  auto app = shell::Headless::start(builder, ctx_, runtime_.path() / "app");
  ASSERT_TRUE(app.ok()) << app.error();

  // One launch without links and one with a link; both hand over.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"vireoviewer"}, std::vector<std::string>{"vireoviewer", "vireoviewer://x?url=A"}}) {
    auto later = hand_over_links_or_become_primary(args, ctx_);
    ASSERT_TRUE(later.ok() && later->get() == nullptr);
  }
  {
    std::unique_lock lock(mu);
    // Only the launch with a link delivers anything: a single array.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return delivered.size() == 1; }));
  }
  EXPECT_EQ(delivered[0], base::Json::array({"vireoviewer://x?url=A"}));
  // The main window was presented once for each hand-over, links or not.
  EXPECT_EQ((*app)->presented(), (std::vector<std::string>{"main", "main"}));

  // The app is stopped but the primary handle still lives, so a launch made now still hands over.
  app->reset();
  auto during_exit = hand_over_links_or_become_primary({"vireoviewer", "vireoviewer://x?url=B"}, ctx_);
  ASSERT_TRUE(during_exit.ok()) << during_exit.error();
  EXPECT_EQ(during_exit->get(), nullptr);  // not a second primary
}

TEST_F(SingleInstance, NextLaunchBecomesPrimaryOnceTheFirstIsGone) {
  {
    // This first primary closes at the end of its block, which lets a later launch take over.
    auto first = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
    ASSERT_TRUE(first.ok() && first->get() != nullptr);
  }
  testing::write_file(runtime_.path() / "app.vireoviewer.sock", "");  // as a killed primary leaves it
  // A leftover socket file does not stop the next launch from becoming primary and serving.
  auto next = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
  ASSERT_TRUE(next.ok()) << next.error();
  ASSERT_NE(next->get(), nullptr);
  std::promise<std::vector<std::string>> got;
  (*next)->serve([&](std::vector<std::string> links) { got.set_value(std::move(links)); });
  auto later = hand_over_links_or_become_primary({"vireoviewer", "vireoviewer://x?url=A"}, ctx_);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(got.get_future().get(), std::vector<std::string>{"vireoviewer://x?url=A"});
}

// A hand-over message may run to a mebibyte (a JSON array of the links); a longer one is
// refused whole, and the primary goes on taking the next.
TEST_F(SingleInstance, AHandOverLongerThanAMebibyteIsRefused) {
  auto first = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
  ASSERT_TRUE(first.ok() && first->get() != nullptr);
  // A promise can be set only once, so the link it holds shows which hand-over arrived first.
  std::promise<std::vector<std::string>> got;
  (*first)->serve([&](std::vector<std::string> links) { got.set_value(std::move(links)); });
  const std::string prefix = "vireoviewer://x?url=";
  // The four bytes are the brackets and quotes around the link. With the 20-byte prefix, fits is
  // 1048576 − 24 = 1048552, so the message is 4 + 20 + 1048552 = 1048576 bytes.
  const size_t fits = (1 << 20) - 4 - prefix.size();  // the message ["<link>"] is exactly a mebibyte
  const std::string longest = prefix + std::string(fits, 'a');
  // One byte over the limit: this launch fails with an error and does not become primary.
  auto refused = hand_over_links_or_become_primary({"vireoviewer", longest + "a"}, ctx_);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("did not take the links"), std::string::npos) << refused.error();
  auto taken = hand_over_links_or_become_primary({"vireoviewer", longest}, ctx_);
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(taken->get(), nullptr);
  EXPECT_EQ(got.get_future().get(), std::vector<std::string>{longest});  // the refused one never arrives
}

TEST_F(SingleInstance, UnreachablePrimaryIsAnErrorNotASecondPrimary) {
  auto first = hand_over_links_or_become_primary({"vireoviewer"}, ctx_);
  ASSERT_TRUE(first.ok() && first->get() != nullptr);
  fs::remove(runtime_.path() / "app.vireoviewer.sock");  // the lock holder can no longer be reached
  // The 200 ms wait bounds how long this launch tries to reach the primary before it fails.
  auto second = hand_over_links_or_become_primary({"vireoviewer", "vireoviewer://x?url=A"}, ctx_,
                                                  std::chrono::milliseconds(200));
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("cannot reach the running instance"), std::string::npos) << second.error();
}

}  // namespace
}  // namespace app
