/*
 * Tests the navigation filter and the page-origin check by feeding URLs, some marked as a followed
 * link or submitted form, to navigation_filter and comparing each answer with the expected
 * verdict. Refusals are also checked in the captured warning log. The PAGE_ORIGINS variable adds
 * http(s) origins to the fixed list, and the fixture's TearDown unsets it after every test so one
 * test's origins never reach the next. The last test starts a headless application and checks that
 * its main window and its page deep links read the variable at the moment of each call.
 */
#include "app/deeplink/navigation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/tests/app_fixture.h"
#include "base/log.h"
#include "app/deeplink/deep_links.h"
#include "shell/headless.h"
#include "app/startup/app_context.h"
#include "app/startup/startup.h"

namespace app {
namespace {

// The fixture only manages the PAGE_ORIGINS variable: set_origins overwrites any earlier value
// (the third setenv argument is 1), and TearDown removes it.
class Navigation : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("PAGE_ORIGINS"); }
  static void set_origins(const char* value) { ::setenv("PAGE_ORIGINS", value, 1); }
};

TEST_F(Navigation, FixedListWithoutPageOrigins) {
  ::unsetenv("PAGE_ORIGINS");
  // These pass: epub, blob, data and about URLs, the app scheme, and http(s) under the epub. and
  // app. localhost names. These are refused: an ordinary site, a plain localhost port, file, the
  // application's own deep-link scheme, mailto and text that is not a URL.
  const std::pair<const char*, bool> cases[] = {
      {"epub://localhost/TOKEN/OEBPS/ch1.xhtml", true},
      {"blob:app://localhost/1234", true},
      {"data:text/html,hi", true},
      {"about:blank", true},
      {"app://localhost/index.html", true},
      {"http://app.localhost/index.html", true},
      {"http://epub.localhost:8080/x", true},
      {"https://epub.localhost/", true},
      {"https://example.com/", false},
      {"http://localhost:1420/", false},
      {"file:///etc/passwd", false},
      {"vireoviewer://open?x=1", false},
      {"mailto:a@b.c", false},
      {"not a url", false},
  };
  // The one-element brace list leaves out the followed flag, so these cases judge a plain load
  // rather than a followed link.
  for (const auto& [url, allowed] : cases) EXPECT_EQ(navigation_filter({url}), allowed) << url;
}

TEST_F(Navigation, RefusalIsLoggedWithTheFullUrl) {
  base::log::Capture log;
  // The query string is part of the URL here, so the warning must carry the whole URL and not just
  // its origin.
  EXPECT_FALSE(navigation_filter({"https://example.com/a?b=c"}));
  EXPECT_TRUE(log.contains(base::log::Level::warn, "app_lib", "이동 거부(허용 목록 밖): https://example.com/a?b=c"));
  EXPECT_TRUE(navigation_filter({"about:blank"}));
  // Exactly one record is expected, so the allowed about:blank call logs nothing.
  EXPECT_EQ(log.records().size(), 1u);
}

// A link followed or a form submitted, in the page or in a chapter frame whose listeners are
// not in place, never shows a book's own document: the page loads those itself, sanitized.
TEST_F(Navigation, FollowedLinksNeverLeadToABookDocument) {
  // A listed origin is set so the https rows show that a followed link to a listed origin still
  // passes while an unlisted one is refused.
  set_origins("https://reader.example");
  const struct {
    const char* url;
    bool followed;
    bool allowed;
  } cases[] = {
      {"epub://localhost/TOKEN/OEBPS/evil.html", true, false},
      {"epub://localhost/TOKEN/OEBPS/evil.html?q=1#top", true, false},
      {"EPUB://localhost/TOKEN/evil.html", true, false},
      {"epub://localhost/TOKEN/OEBPS/evil.html", false, true},
      {"data:text/html,%3Cscript%3E1%3C/script%3E", true, false},
      {"data:text/html,hi", false, true},
      {"blob:app://localhost/1234", true, true},
      {"app://localhost/index.html#", true, true},
      {"about:blank", true, true},
      {"https://reader.example/next", true, true},
      {"https://example.com/", true, false},
  };
  // The same epub URL is refused when followed and allowed when not. The uppercase EPUB row shows
  // that the scheme match ignores case, and data URLs are treated like book documents.
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_filter({c.url, c.followed}), c.allowed) << c.url << (c.followed ? " followed" : "");
  }
  // The capture starts after the table, so only this call's warning is seen. A followed book link
  // is logged with its own reason, not the off-list one.
  base::log::Capture log;
  EXPECT_FALSE(navigation_filter({"epub://localhost/TOKEN/evil.html", true}));
  EXPECT_TRUE(log.contains(base::log::Level::warn, "app_lib",
                           "이동 거부(책 문서로 가는 링크): epub://localhost/TOKEN/evil.html"));
}

TEST_F(Navigation, PageOriginsTable) {
  struct Case {
    const char* env;
    const char* url;
    bool allowed;
  };
  // Entries may be split by commas or newlines, and empty pieces are skipped. Only scheme, host
  // and port are compared, so path, letter case and an explicit 443 do not matter. Only http and
  // https entries count, and a subdomain or another port does not match.
  const Case cases[] = {
      {"https://reader.example", "https://reader.example/books/1?x=2", true},
      {"https://reader.example", "https://reader.example:443/books", true},
      {"https://reader.example", "http://reader.example/books", false},
      {"https://reader.example", "https://sub.reader.example/", false},
      {"HTTPS://READER.Example/some/path/", "https://reader.example/x", true},
      {"https://reader.example:443", "https://reader.example/x", true},
      {"http://a.example, https://b.example", "https://b.example/", true},
      {"http://a.example\nhttps://b.example", "http://a.example/", true},
      {",, ,http://a.example,", "http://a.example/", true},
      {"b.example", "https://b.example/", false},  // an entry without a scheme is dropped
      {"http://localhost:1420", "http://localhost:1420/", true},
      {"http://localhost:1420", "http://localhost:1421/", false},
      {"ftp://files.example", "ftp://files.example/", false},  // only http(s) candidates
      {"", "https://b.example/", false},
  };
  // Each row is checked twice, once directly and once through navigation_filter, so a listed
  // origin is also admitted as a navigation.
  for (const auto& c : cases) {
    set_origins(c.env);
    EXPECT_EQ(is_page_origin_allowed(c.url), c.allowed) << c.env << " / " << c.url;
    EXPECT_EQ(navigation_filter({c.url}), c.allowed) << c.env << " / " << c.url;
  }
}

// Nothing is cached: the same URL gets a new answer as soon as the variable changes.
TEST_F(Navigation, EnvironmentIsReadOnEveryCall) {
  ::unsetenv("PAGE_ORIGINS");
  EXPECT_FALSE(is_page_origin_allowed("https://late.example/"));
  set_origins("https://late.example");
  EXPECT_TRUE(is_page_origin_allowed("https://late.example/"));
  // A value that is not valid Unicode discards the whole list, including the well-formed entry
  // after the bad bytes.
  set_origins("\xff\xfe https://late.example");  // not valid Unicode: no origins at all
  EXPECT_FALSE(is_page_origin_allowed("https://late.example/"));
}

// A running application follows the variable too: its main window's filter and its page
// deep links answer by what "PAGE_ORIGINS" holds at the moment.
TEST_F(Navigation, ARunningApplicationFollowsTheEnvironment) {
  // The temporary root gives the headless shell its own data folder, and configure_builder
  // installs the application's handlers on the builder before start.
  const test_support::TempDir root;
  shell::Builder builder;
  configure_builder(builder, {"prog"});
  auto started = shell::Headless::start(builder, config::build_app_context({}), root.path());
  ASSERT_TRUE(started.ok()) << started.error();
  auto app = std::move(started).value();

  set_origins("https://early.example");
  EXPECT_TRUE(app->navigate("main", "https://early.example/a"));
  EXPECT_FALSE(app->navigate("main", "https://late.example/a"));
  // check_page_link returns the link unchanged when its origin is listed and nullopt when it is
  // not.
  EXPECT_EQ(check_page_link("https://early.example/p", *app), "https://early.example/p");
  set_origins("https://late.example");
  EXPECT_TRUE(app->navigate("main", "https://late.example/a"));
  EXPECT_FALSE(app->navigate("main", "https://early.example/a"));
  EXPECT_EQ(check_page_link("https://early.example/p", *app), std::nullopt);
}

}  // namespace
}  // namespace app
