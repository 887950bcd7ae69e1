// The shell's own behaviour, through the headless implementation: plugins, managed state,
// scheme routing, permission decisions on page calls, events, opener, pickers, runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>

#include "base/url.h"
#include "shell/headless.h"
#include "shell/permission.h"
#include "test_support/temp_dir.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The context every test starts from. The name "vireoviewer" and version "1.8.3" are what the
// plugin:app commands return. It also holds a grant for window "main", the opener's URL scope and
// the deep-link scheme.
Context test_context() {
  Context ctx;
  ctx.info = {"vireoviewer", "1.8.3", "app.vireoviewer"};
  // plugin:dialog|open is granted even though no command by that name exists without the dialog
  // plugin. This lets the command test tell a missing command apart from a refused one.
  ctx.grant = {"main",
               {"plugin:app|version", "plugin:app|name", "plugin:event|emit", "plugin:opener|open_url",
                "plugin:dialog|open"}};
  ctx.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  ctx.deep_link_schemes = {"vireoviewer"};
  return ctx;
}

// Starts a headless app in a temporary directory with the given launch deep links. A start error
// is reported as a test failure, and null is returned in that case.
std::unique_ptr<Headless> start(const Builder& b, std::vector<std::string> links = {}) {
  auto app = Headless::start(b, test_context(), test_support::temp_dir_until_exit(), std::move(links));
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error());
  return app.ok() ? std::move(app.value()) : nullptr;
}

// Plugins start in registration order, before the setup hook, and stop in reverse order when the
// app is destroyed. A second plugin with a name already registered is refused and left out, so
// deep-link starts only once.
TEST(Builder, PluginsStartInOrderStopInReverseAndASecondOfTheSameNameIsRefused) {
  std::vector<std::string> order;
  Builder b;
  // order is captured by reference, so the app must be destroyed while order is still alive; the
  // reset below does that.
  auto plugin = [&](std::string name) {
    return Plugin{name, Json::object(),
                  [&order, name](App&) {
                    order.push_back(name);
                    return Status{};
                  },
                  [&order, name] { order.push_back("stop " + name); }};
  };
  ASSERT_TRUE(b.plugin(plugin("deep-link")).ok());
  ASSERT_TRUE(b.plugin(plugin("opener")).ok());
  Status again = b.plugin(plugin("deep-link"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "plugin deep-link is already registered");
  ASSERT_TRUE(b.plugin(plugin("log")).ok());
  b.setup([&order](App&) {
    order.push_back("setup");
    return Status{};
  });
  auto app = start(b);
  EXPECT_EQ(order, (std::vector<std::string>{"deep-link", "opener", "log", "setup"}));
  app.reset();
  EXPECT_EQ(order, (std::vector<std::string>{"deep-link", "opener", "log", "setup", "stop log", "stop opener",
                                             "stop deep-link"}));
}

// The setup hook's error aborts the start and comes back prefixed with "Failed to setup app: ".
TEST(Builder, AFailingSetupHookStopsTheStart) {
  Builder b;
  b.setup([](App&) -> Status { return base::err("no window"); });
  auto app = Headless::start(b, test_context(), test_support::temp_dir_until_exit());
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error(), "Failed to setup app: no window");
}

struct Counter {
  std::atomic<int> n{0};
};

// manage accepts one shared object per type and refuses a second of the same type. Handlers reach
// that object through state<T>, and a type that was never managed gives null.
TEST(ManagedState, OneValuePerTypeSharedWithHandlers) {
  Builder b;
  auto counter = std::make_shared<Counter>();
  ASSERT_TRUE(b.manage(counter).ok());
  EXPECT_FALSE(b.manage(std::make_shared<Counter>()).ok());
  b.dispatcher([](App& app, Invocation call, Responder r) {
    // Returning false means the command was not handled, and the shell then reports it as not
    // found, as the command test shows.
    if (call.command != "bump") return false;
    auto c = app.state<Counter>();
    // Pre-increment on the atomic yields the new count, so the first bump resolves 1 and the
    // second resolves 2.
    r.resolve(++c->n);
    return true;
  });
  auto app = start(b);
  EXPECT_EQ(app->invoke("bump").value(), 1);
  EXPECT_EQ(app->invoke("bump").value(), 2);
  EXPECT_EQ(counter->n, 2);  // the same object, not a copy
  EXPECT_EQ(app->state<std::string>(), nullptr);
}

// Requests are routed by scheme to the handler registered for it, and any other scheme answers
// 404. Header lookup ignores case: "range" finds the "Range" header added below.
TEST(Schemes, RequestsGoToTheirHandlerAndUnknownSchemesAnswer404) {
  Builder b;
  b.scheme("epub", [](App&, const SchemeRequest& req) {
    return SchemeResponse{206, {{"X-Seen", req.header("range").value_or("")}}, req.uri};
  });
  auto app = start(b);
  SchemeRequest req;
  req.uri = "epub://localhost/t/ch1.xhtml";
  req.headers.push_back({"Range", "bytes=0-1"});
  SchemeResponse res = app->request(req);
  EXPECT_EQ(res.status, 206);
  EXPECT_EQ(res.body, "epub://localhost/t/ch1.xhtml");
  EXPECT_EQ(res.headers.at(0).value, "bytes=0-1");
  EXPECT_EQ(app->get("other://x/y").status, 404);
}

// An exception thrown by a handler becomes a 500 response whose body is the exception's message.
TEST(Schemes, AThrowingHandlerAnswers500) {
  Builder b;
  b.scheme("epub", [](App&, const SchemeRequest&) -> SchemeResponse { throw std::runtime_error("boom"); });
  auto app = start(b);
  SchemeResponse res = app->get("epub://localhost/x");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "boom");
}

// What the scheme handlers route by: the path of the URI the web view hands over, still
// percent-encoded, with the URL parser's dot segments resolved.
TEST(SchemeRequest, PathOfTheUri) {
  // Query and fragment are cut at whichever of ? or # comes first, and empty segments are kept. A
  // space or non-ASCII byte is percent-encoded, while existing escapes such as %2F stay encoded.
  // %2e counts as a dot, ".." never climbs above the root, and host and port play no part. A URI
  // with no authority, no scheme or no path gives "/".
  const std::pair<std::string, std::string> cases[] = {
      {"epub://localhost/T/manifest.json?x=1#frag", "/T/manifest.json"},
      {"epub://localhost/T/ch1.xhtml#p3?x", "/T/ch1.xhtml"},
      {"epub://localhost///T/manifest.json", "///T/manifest.json"},
      {"epub://localhost/T/~cover/My%20Book.epub", "/T/~cover/My%20Book.epub"},
      {"epub://localhost/T/~cover/a%2Fb.epub", "/T/~cover/a%2Fb.epub"},
      {"epub://localhost/T/My Book.xhtml", "/T/My%20Book.xhtml"},
      {"epub://localhost/T/\xED\x95\x9C.xhtml", "/T/%ED%95%9C.xhtml"},
      {"epub://localhost/T/a/../b.xhtml", "/T/b.xhtml"},
      {"epub://localhost/T/a/%2e%2E/./b.xhtml", "/T/b.xhtml"},
      {"epub://localhost/T/../../etc/passwd", "/etc/passwd"},
      {"epub://localhost/T/a\\b", "/T/a\\b"},
      {"epub://other:8080/T/x", "/T/x"},
      {"epub://localhost", "/"},
      {"epub://localhost?x=1", "/"},
      {"app://localhost?next=/assets/app.js", "/"},
      {"epub:T/x", "/"},
      {"/T/manifest.json", "/"},
      {"", "/"},
      {"app://localhost/assets/style%2Ecss", "/assets/style%2Ecss"},
      {"http://app.localhost", "/"},
      {"http://app.localhost/a/..%2f/b", "/a/..%2f/b"},
  };
  for (const auto& [uri, path] : cases) {
    SchemeRequest request;
    request.uri = uri;
    EXPECT_EQ(request.path(), path) << uri;
  }
}

// The usual request URIs are read without the URL parser; whatever the shape, the path is
// the one the parser gives.
TEST(SchemeRequest, PathIsTheUrlParsersWhicheverWayItIsRead) {
  // The list covers encoded dots, characters the parser encodes, leading and trailing whitespace,
  // upper-case scheme or host, a bad port, user info, an empty host, and both special and
  // non-special schemes.
  const char* uris[] = {
      "epub://localhost/T/manifest.json?x=1#frag",
      "epub://localhost/T/OEBPS/ch%201.xhtml",
      "epub://localhost/T/a|b!$&'()*+,;=:@~_.x",
      "epub://localhost/T/a.b/..c/c..",
      "epub://localhost/T/./x",
      "epub://localhost/T/x/.",
      "epub://localhost/T/x/..",
      "epub://localhost/T/%2E%2e/x",
      "epub://localhost/T/.%2E/x",
      "epub://localhost/T/a^b",
      "epub://localhost/T/a{b}`c",
      "epub://localhost/T/a\tb",
      "epub://localhost/T/a b",
      "epub://localhost/T/\x7f",
      "epub://localhost/T/x ",
      " epub://localhost/T/x",
      "EPUB://localhost/T/x",
      "epub://LocalHost/T/x",
      "epub://local_host/T/x",
      "epub://localhost:99999/T/x",
      "epub://user@localhost/T/x",
      "epub:///T/x",
      "epub://localhost",
      "epub://localhost#x",
      "app://localhost/assets/app.js",
      "http://a.1/x",
      "http://app.localhost/A/./b",
      "https://EXAMPLE.com/a/b",
      "file://host/C:/x",
      "web+x://h/p",
      "9p://h/p",
  };
  for (const char* uri : uris) {
    const auto url = base::url::Url::parse(uri);
    std::string expected = url && !url->has_opaque_path() ? url->path() : "";
    if (expected.empty()) expected = "/";
    SchemeRequest request;
    request.uri = uri;
    EXPECT_EQ(request.path(), expected) << uri;
  }
}

TEST(Permission, OnlyTheTopFrameOfTheOwnPageInWindowMainIsAllowed) {
  Grant grant{"main", {"plugin:app|version"}};
  struct Case {
    Sender sender;
    std::string command;
    bool allowed;
  };
  const Case cases[] = {
      {{"main", true, "app://localhost"}, "library_list", true},
      {{"main", true, "http://app.localhost"}, "library_list", true},
      {{"main", true, "app://localhost"}, "plugin:app|version", true},
      {{"main", true, "app://localhost"}, "plugin:window|set_size", false},
      {{"main", true, "app://localhost"}, "plugin:deep-link|get_current", false},
      {{"main", false, "app://localhost"}, "wipe_app_data", false},
      {{"main", false, "epub://localhost"}, "library_remove", false},
      {{"main", true, "epub://localhost"}, "open_epub_url", false},
      {{"main", true, "https://example.com"}, "library_list", false},
      {{"main", true, "null"}, "library_list", false},
      {{"main", true, "app://localhost.evil"}, "library_list", false},
      {{"other", true, "app://localhost"}, "library_list", false},
      {{"other", true, "app://localhost"}, "plugin:app|version", false},
      {{"", true, "app://localhost"}, "library_list", false},
  };
  for (const Case& c : cases) {
    bool allowed = !refusal(grant, c.sender, c.command).has_value();
    EXPECT_EQ(allowed, c.allowed) << c.sender.window << " " << c.sender.top_frame << " " << c.sender.origin << " "
                                  << c.command;
  }
}

// The web view reports the page's URI; its origin is what the grant compares, so only the
// shell's own page origins may call, whatever path, query or fragment the page is at.
TEST(Permission, PageOriginOfTheWebViewsUri) {
  // The grant lists no commands yet still allows library_list, so only the origin decides here.
  // page_origin lowercases scheme and host and drops port 80 for http. Any other port is kept and
  // then refused. blob:, data:, about:, file:, an empty host, an out-of-range port, a bracketed
  // host and an empty string all give "null".
  Grant grant{"main", {}};
  const struct {
    std::string uri;
    std::string origin;
    bool allowed;
  } cases[] = {
      {"app://localhost/index.html", "app://localhost", true},
      {"app://localhost/reader?book=a%20b.epub#p3", "app://localhost", true},
      {"app://localhost", "app://localhost", true},
      {"APP://LOCALHOST/x/../index.html", "app://localhost", true},
      {"http://app.localhost/", "http://app.localhost", true},
      {"http://app.localhost:80/index.html", "http://app.localhost", true},
      {"http://app.localhost:8080/", "http://app.localhost:8080", false},
      {"app://localhost:1/", "app://localhost:1", false},
      {"app://localhost.evil/", "app://localhost.evil", false},
      {"app://evil/localhost", "app://evil", false},
      {"https://app.localhost/", "https://app.localhost", false},
      {"epub://localhost/0123/OEBPS/ch1.xhtml", "epub://localhost", false},
      {"https://example.com:8443/app://localhost", "https://example.com:8443", false},
      {"blob:app://localhost/6c1a", "null", false},
      {"data:text/html,app://localhost", "null", false},
      {"about:blank", "null", false},
      {"file:///app/index.html", "null", false},
      {"app:///index.html", "null", false},
      {"app://localhost:99999/", "null", false},
      {"http://[app.localhost]/", "null", false},
      {"", "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::string origin = page_origin(c.uri);
    EXPECT_EQ(origin, c.origin);
    EXPECT_EQ(!refusal(grant, Sender{"main", true, origin}, "library_list").has_value(), c.allowed);
  }
}

// A refused call returns an error without reaching the dispatcher: once for a subframe, once for a
// foreign origin and once for another window.
TEST(Permission, RefusedCallsNeverReachTheDispatcher) {
  Builder b;
  std::atomic<int> reached{0};
  b.dispatcher([&](App&, Invocation, Responder r) {
    ++reached;
    r.resolve(nullptr);
    return true;
  });
  auto app = start(b);
  auto frame = app->invoke("wipe_app_data", Json::object(), Sender{"main", false, "app://localhost"});
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error(), "command wipe_app_data not allowed from a frame");
  EXPECT_FALSE(app->invoke("library_remove", Json::object(), Sender{"main", true, "epub://localhost"}).ok());
  EXPECT_FALSE(app->invoke("open_epub_url", Json::object(), Sender{"reader", true, "app://localhost"}).ok());
  EXPECT_EQ(reached, 0);
  // invoke without an explicit sender is allowed, so this is the only call that reaches the
  // dispatcher.
  EXPECT_TRUE(app->invoke("anything").ok());
  EXPECT_EQ(reached, 1);
}

// The shell answers plugin:app|version and plugin:app|name from the context's info, even though
// the dispatcher declines them. Names match exactly, so "open_EPUB" is not found.
TEST(Commands, ShellCommandsAndUnknownNames) {
  Builder b;
  b.dispatcher([](App&, Invocation call, Responder r) {
    if (call.command != "echo") return false;
    r.resolve(call.args);
    return true;
  });
  auto app = start(b);
  EXPECT_EQ(app->invoke("plugin:app|version").value(), "1.8.3");
  EXPECT_EQ(app->invoke("plugin:app|name").value(), "vireoviewer");
  EXPECT_EQ(app->invoke("echo", Json{{"a", 1}}).value(), (Json{{"a", 1}}));
  auto missing = app->invoke("open_EPUB");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Command open_EPUB not found");
  // Granted but not offered by this shell: not found rather than silently answered.
  EXPECT_EQ(app->invoke("plugin:dialog|open").error(), "Command plugin:dialog|open not found");
}

// The dispatcher returns true at once and answers later. The spawned task holds copies of the
// responder and the call, waits for the blocking job's 41, and resolves 41 plus "add" (1 here),
// giving the 42 that invoke returns.
TEST(Commands, TaskAnswersArriveFromWorkerThreads) {
  Builder b;
  b.dispatcher([](App& app, Invocation call, Responder r) {
    // app is captured by reference, so it must outlive the task.
    app.spawn([&app, r, call] {
      auto f = app.spawn_blocking([] { return 41; });
      r.resolve(f.get() + call.args.value("add", 0));
    });
    return true;
  });
  auto app = start(b);
  EXPECT_EQ(app->invoke("sum", Json{{"add", 1}}).value(), 42);
}

// Once the call is resolved, a later reject is ignored and the caller still sees "first".
TEST(Commands, TheFirstAnswerWins) {
  Builder b;
  b.dispatcher([](App&, Invocation, Responder r) {
    r.resolve("first");
    r.reject("second");
    return true;
  });
  auto app = start(b);
  EXPECT_EQ(app->invoke("x").value(), "first");
}

// The emitting thread is joined before the call resolves, so all three emits have been made when
// invoke returns. wait_for_event then allows up to five seconds for them to be recorded, in
// emission order.
TEST(Events, EmittedFromAnotherThreadAreRecordedInOrder) {
  Builder b;
  b.dispatcher([](App& app, Invocation, Responder r) {
    std::thread([&app] {
      for (int i = 0; i < 3; ++i) app.emit("open-progress", Json{{"phase", i}});
    }).join();
    r.resolve(nullptr);
    return true;
  });
  auto app = start(b);
  ASSERT_TRUE(app->invoke("go").ok());
  ASSERT_TRUE(app->wait_for_event("open-progress", std::chrono::seconds(5)));
  auto events = app->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].payload, (Json{{"phase", 2}}));
  // The page's own emit goes through the same path.
  ASSERT_TRUE(app->invoke("plugin:event|emit", Json{{"event", "ping"}, {"payload", {{"n", 7}}}}).ok());
  EXPECT_EQ(app->events().back().name, "ping");
}

TEST(Opener, OnlyScopedAddressesWithTheDefaultHandler) {
  Builder b;
  ASSERT_TRUE(b.plugin(plugins::opener(true)).ok());
  auto app = start(b);
  for (const char* ok : {"https://example.com/a", "http://x", "mailto:a@b.c", "tel:123"}) {
    EXPECT_TRUE(app->invoke("plugin:opener|open_url", Json{{"url", ok}}).ok()) << ok;
  }
  for (const char* refused : {"file:///etc/passwd", "ftp://x", "vireoviewer://open", "HTTPS://example.com"}) {
    EXPECT_FALSE(app->invoke("plugin:opener|open_url", Json{{"url", refused}}).ok()) << refused;
  }
  EXPECT_FALSE(app->invoke("plugin:opener|open_url", Json{{"url", "https://x"}, {"with", "firefox"}}).ok());
  EXPECT_EQ(app->opened_urls().size(), 4u);
}

// Without the opener plugin, open_url fails and records nothing.
TEST(Opener, NeedsItsPlugin) {
  auto app = start(Builder{});
  EXPECT_FALSE(app->open_url("https://example.com").ok());
  EXPECT_TRUE(app->opened_urls().empty());
}

// Scripted answers are used in order: first a path, then an error. The third pick, with none left,
// comes back ok but empty, as a cancel does. Every request is recorded with its filter, failed or
// not, which gives three.
TEST(Pickers, ScriptedAnswersAndTheFiltersAsked) {
  Builder b;
  ASSERT_TRUE(b.plugin(plugins::dialog()).ok());
  auto app = start(b);
  app->script_pick(std::optional<fs::path>("/books/a.epub"));
  app->script_pick(base::err("not a local file"));
  auto first = app->pick_file({"책", {"epub", "vireo"}});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), fs::path("/books/a.epub"));
  EXPECT_EQ(app->pick_file({"책", {}}).error(), "not a local file");
  auto cancelled = app->pick_file({"이미지", {"png"}});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());
  ASSERT_EQ(app->picker_requests().size(), 3u);
  EXPECT_EQ(app->picker_requests()[0].extensions, (std::vector<std::string>{"epub", "vireo"}));
}

// The launch links are reported by current_deep_links only when the deep-link plugin is
// registered. Links delivered later reach listeners of kDeepLinkEvent as one event carrying a JSON
// array of all of them.
TEST(DeepLinks, CurrentAndNewLinksNeedThePlugin) {
  Builder with;
  ASSERT_TRUE(with.plugin(plugins::deep_link()).ok());
  std::vector<Json> seen;
  with.setup([&seen](App& app) {
    app.listen(std::string(kDeepLinkEvent), [&seen](const Json& links) { seen.push_back(links); });
    return Status{};
  });
  auto app = start(with, {"vireoviewer://open?x=1"});
  EXPECT_EQ(app->current_deep_links(), (std::vector<std::string>{"vireoviewer://open?x=1"}));
  app->deliver_deep_links({"vireoviewer://a", "vireoviewer://b"});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Json{"vireoviewer://a", "vireoviewer://b"}));

  auto without = start(Builder{}, {"vireoviewer://open"});
  EXPECT_TRUE(without->current_deep_links().empty());
}

TEST(Windows, CreateLookUpResizeAndFilterNavigation) {
  Builder b;
  b.setup([](App& app) {
    // The filter admits only app: URLs not reached by following, which the third argument of
    // navigate below sets. So the https URL and the followed one are refused.
    return app.create_window(
        {"main", "index.html", [](const Navigation& n) { return n.url.starts_with("app:") && !n.followed; }});
  });
  auto app = start(b);
  EXPECT_TRUE(app->has_window("main"));
  EXPECT_FALSE(app->has_window("other"));
  // Creating a second window with an existing label is refused. Resizing keeps fractional sizes
  // and fails for an unknown window.
  EXPECT_FALSE(app->create_window({"main", "index.html", {}}).ok());
  ASSERT_TRUE(app->resize_window("main", 800.5, 600).ok());
  EXPECT_EQ(app->window_size("main"), (std::pair{800.5, 600.0}));
  EXPECT_FALSE(app->resize_window("other", 1, 1).ok());
  EXPECT_TRUE(app->navigate("main", "app://localhost/index.html"));
  EXPECT_FALSE(app->navigate("main", "https://evil.example/"));
  EXPECT_FALSE(app->navigate("main", "app://localhost/index.html", true));
}

// The delayed exit comes after its delay, once; an App that goes before it cuts the wait
// short instead of being exited after it is gone (the test would wait an hour otherwise).
TEST(Runtime, ADelayedExitComesOnceOrNotAtAllWhenTheAppGoesFirst) {
  auto app = start(Builder{});
  ASSERT_TRUE(app->exit_after(std::chrono::milliseconds(20), 7).ok());
  ASSERT_TRUE(app->exit_after(std::chrono::milliseconds(0), 9).ok());  // one is pending: no change
  // Polls up to 400 times at 25 ms each, ten seconds in all, for the first exit's code, 7, since
  // the second request was ignored.
  for (int i = 0; i < 400 && !app->exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(app->exit_code(), 7);

  auto going = start(Builder{});
  ASSERT_TRUE(going->exit_after(std::chrono::hours(1), 0).ok());
  // Destroying the app must return without waiting out the hour.
  going.reset();
}

// XDG_DATA_HOME gives both data folders, with logs beneath them. A relative XDG_CACHE_HOME is
// ignored like an unset one, so cache and config fall back to .cache and .config under HOME. With
// neither XDG_DATA_HOME nor HOME set, the data and log folders are errors. These variables change
// for the whole process and are not restored.
TEST(Paths, XdgFoldersNamedAfterTheIdentifier) {
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // relative: ignored
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  Paths p = Paths::from_environment("app.vireoviewer");
  EXPECT_EQ(p.data_dir().value(), fs::path("/x/data/app.vireoviewer"));
  EXPECT_EQ(p.local_data_dir().value(), fs::path("/x/data/app.vireoviewer"));
  EXPECT_EQ(p.log_dir().value(), fs::path("/x/data/app.vireoviewer/logs"));
  EXPECT_EQ(p.cache_dir().value(), fs::path("/home/u/.cache/app.vireoviewer"));
  EXPECT_EQ(p.config_dir().value(), fs::path("/home/u/.config/app.vireoviewer"));

  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  Paths none = Paths::from_environment("app.vireoviewer");
  EXPECT_FALSE(none.data_dir().ok());
  EXPECT_FALSE(none.log_dir().ok());
}

}  // namespace
}  // namespace shell
