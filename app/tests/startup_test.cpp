// Start-up: the window size argument, partial-file clean-up and the setup hook, run through
// the headless shell with the application's own builder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/state/app_state.h"
#include "app/startup/app_context.h"
#include "shell/headless.h"
#include "app/startup/startup.h"
#include "base/log.h"
#include "test_support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Size = std::optional<std::pair<double, double>>;

// The first --size found decides, whether written as --size=W or with its value in the next
// argument; width and height split at x or X. A bad first value gives nullopt even when a later
// one is good, and in the row --size --size=800x600 the second argument is taken as the value and
// fails.
TEST(ParseSizeArg, Table) {
  struct Case {
    std::vector<std::string> args;
    Size size;
  };
  // 0x10x20 is refused rather than read as a hexadecimal width; exponents such as 1e3 are
  // accepted, while 1e999, beyond the range of a double, is refused like inf and NaN.
  const Case cases[] = {
      {{"prog", "--size=800x600"}, std::pair{800.0, 600.0}},
      {{"prog", "--size", "1024X768"}, std::pair{1024.0, 768.0}},
      {{"prog", "--size=1e3x5e2"}, std::pair{1000.0, 500.0}},
      {{"prog", "--size=800.5x600"}, std::pair{800.5, 600.0}},
      {{"prog", "--size=0x0"}, std::pair{0.0, 0.0}},
      {{"prog", "--size=-5x-5"}, std::pair{-5.0, -5.0}},
      {{"prog", "--size=+.5x7."}, std::pair{0.5, 7.0}},
      {{"prog", "other", "--size=640x480", "--size=1x1"}, std::pair{640.0, 480.0}},
      {{"prog", "--size=800*600"}, std::nullopt},
      {{"prog", "--size=x600"}, std::nullopt},
      {{"prog", "--size=800x"}, std::nullopt},
      {{"prog", "--size="}, std::nullopt},
      {{"prog", "--size= 800x600"}, std::nullopt},
      {{"prog", "--size=800x600 "}, std::nullopt},
      {{"prog", "--size=800x600x400"}, std::nullopt},
      {{"prog", "--size=0x10x20"}, std::nullopt},  // no hexadecimal
      {{"prog", "--size=abc", "--size=800x600"}, std::nullopt},
      {{"prog", "--size", "--size=800x600"}, std::nullopt},
      {{"prog", "--size"}, std::nullopt},
      {{"prog"}, std::nullopt},
      {{"--size=300x200"}, std::pair{300.0, 200.0}},  // argument 0 is scanned too
      {{"prog", "--sizes=800x600"}, std::nullopt},
      // Non-finite sizes are never applied.
      {{"prog", "--size=infx600"}, std::nullopt},
      {{"prog", "--size=800xNaN"}, std::nullopt},
      {{"prog", "--size=-Infinityx1"}, std::nullopt},
      {{"prog", "--size=1e999x1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets show each argument's bounds, so an empty argument or one padded with spaces is
    // visible in the failure message.
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(parse_size_arg(c.args), c.size) << shown;
  }
}

// Only a lowercase .part suffix with at least one character before it counts: .part alone and
// c.PART are refused, ..part is accepted, and a bare e.part with no folder is accepted too.
TEST(IsPartFile, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"/b/a-0123.part", true}, {"/b/b.epub.annots.json.part", true},
      {"/b/.part", false},      {"/b/c.PART", false},
      {"/b/d.epub", false},     {"/b/part", false},
      {"/b/x.partial", false},  {"/b/..part", true},
      {"e.part", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_part_file(path), expected) << path;
}

struct Started {
  fs::path root;
  fs::path books;
  std::unique_ptr<shell::Headless> app;
};

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Makes a root folder that lasts until the process exits, fills the books folder that the started
// application cleans, then starts the headless shell with the application's own builder and
// context on that root. On a failed start, only the EXPECT records it and s.app stays null, so
// callers must check it with ASSERT_TRUE.
Started start_app(std::vector<std::string> args, bool with_books = true) {
  Started s;
  s.root = test_support::temp_dir_until_exit();
  s.books = s.root / "data" / "app.vireoviewer" / "books";
  if (with_books) {
    fs::create_directories(s.books);
    for (const char* name : {"a-0123.part", "b.epub.annots.json.part", ".part", "c.PART", "d.epub"}) {
      touch(s.books / name);
    }
    // A folder whose name ends in .part, so the clean-up is shown to leave folders alone.
    fs::create_directories(s.books / "old.part");
  }
  shell::Builder builder;
  configure_builder(builder, std::move(args));
  auto app = shell::Headless::start(builder, config::build_app_context({}), s.root);
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error());
  if (app.ok()) s.app = std::move(app.value());
  return s;
}

// Of the five files, only a-0123.part and b.epub.annots.json.part are removed; .part, c.PART and
// d.epub fail is_part_file, and the folder old.part stays.
TEST(SetupApp, MainWindowPartFilesAndSize) {
  Started s = start_app({"prog", "--size=800x600"});
  ASSERT_TRUE(s.app);
  EXPECT_TRUE(s.app->has_window("main"));
  EXPECT_EQ(s.app->window_size("main"), (std::pair{800.0, 600.0}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(s.books)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".part", "c.PART", "d.epub", "old.part"}));
}

TEST(SetupApp, NoSizeOrANonFiniteSizeLeavesTheWindowAlone) {
  // One malformed size, one size that is not finite, and no size at all; in each case the shell
  // records no window size.
  for (const char* arg : {"--size=800x", "--size=infxinf", "--nothing"}) {
    Started s = start_app({"prog", arg});
    ASSERT_TRUE(s.app);
    EXPECT_TRUE(s.app->has_window("main"));
    EXPECT_EQ(s.app->window_size("main"), std::nullopt) << arg;
  }
}

TEST(SetupApp, WithoutABooksFolderTheStartGoesOn) {
  Started s = start_app({"prog"}, false);
  ASSERT_TRUE(s.app);
  EXPECT_TRUE(s.app->has_window("main"));
}

TEST(SetupApp, TheMainWindowFiltersNavigation) {
  Started s = start_app({"prog"});
  ASSERT_TRUE(s.app);
  EXPECT_TRUE(s.app->navigate("main", "app://localhost/index.html"));
  EXPECT_FALSE(s.app->navigate("main", "https://evil.example/"));
  EXPECT_TRUE(s.app->navigate("main", "epub://localhost/t/evil.html"));
  EXPECT_FALSE(s.app->navigate("main", "epub://localhost/t/evil.html", true));  // a link followed
}

TEST(ConfigureBuilder, ManagedStatesPluginsAndCommands) {
  Started s = start_app({"prog"});
  ASSERT_TRUE(s.app);
  EXPECT_NE(s.app->state<AppState>(), nullptr);
  for (const char* p : {"deep-link", "opener", "dialog", "log"}) EXPECT_TRUE(s.app->has_plugin(p)) << p;
  EXPECT_EQ(s.app->invoke("tts_list_voices").value(), shell::Json::array());
  // A chapter frame reaches no command, however harmless.
  auto framed =
      s.app->invoke("tts_list_voices", shell::Json::object(), shell::Sender{"main", false, "epub://localhost"});
  EXPECT_FALSE(framed.ok());
  // The log plugin writes Info and above to the log folder's file.
  base::log::debug("app_lib", "hidden line");
  base::log::info("app_lib", "shown line");
  std::ifstream in(s.root / "data" / "app.vireoviewer" / "logs" / "vireoviewer.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[INFO][app_lib] shown line\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden line"), std::string::npos);
}

TEST(ContextThread, BuildsTheContext) {
  // The counts and entries pin the built context: 98 granted plugin commands that include dialog
  // open but not window set_size or app set_app_theme, and an opener scope of four schemes.
  shell::Context ctx = build_context_on_large_stack({});
  EXPECT_EQ(ctx.info.name, "vireoviewer");
  EXPECT_EQ(ctx.info.version, "1.8.3");
  EXPECT_EQ(ctx.info.identifier, "app.vireoviewer");
  EXPECT_EQ(ctx.csp.size(), 167u);
  EXPECT_EQ(ctx.grant.window, "main");
  EXPECT_EQ(ctx.grant.plugin_commands.size(), 98u);
  EXPECT_TRUE(ctx.grant.plugin_commands.contains("plugin:dialog|open"));
  EXPECT_FALSE(ctx.grant.plugin_commands.contains("plugin:window|set_size"));
  EXPECT_FALSE(ctx.grant.plugin_commands.contains("plugin:app|set_app_theme"));
  EXPECT_EQ(ctx.opener_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(ContextThread, CarriesTheWindowIconAsRgba) {
  const std::string icon = build_context_on_large_stack({}).window_icon;
  ASSERT_EQ(icon.size(), 4096u);  // 32 by 32 pixels of four bytes
  // RGBA rows of 32 pixels: pixel (12, 20) starts at byte 4 * (32 * 20 + 12) = 2608 and takes the
  // 4 bytes that follow.
  auto pixel = [&](int x, int y) { return icon.substr(static_cast<size_t>(4 * (32 * y + x)), 4); };
  EXPECT_EQ(pixel(0, 0), std::string(4, '\0'));                  // transparent around the book
  EXPECT_EQ(pixel(12, 20), std::string("\x1f\x4e\x79\xff", 4));  // the cover, opaque
}

}  // namespace
}  // namespace app
