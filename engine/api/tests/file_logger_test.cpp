// The engine logger is process-wide (a singleton and spdlog's registry), so its tests run
// in their own program; each test starts from a forgotten logger and an empty registry.
#include "engine/api/file_logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace vro {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each "\r\n" byte for byte, so the mirror file can be split on the exact
// two-byte line end.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every separator ends a part, and a trailing separator adds no empty last part. For example,
// "a\n\nb\n" gives {"a", "", "b"}, and an empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// A range that runs past the end of the text counts as false rather than being read out of bounds,
// so the format checks can probe lines that are too short.
bool is_digits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "[YYYY-MM-DD hh:mm:ss] " + text
bool is_mirror_line(const std::string& line, const std::string& text) {
  // The prefix is 22 characters: "[" (1) + "YYYY-MM-DD" (10) + " " (1) + "hh:mm:ss" (8) + "] "
  // (2). The length test and the compare from 22 make the text match to the very end, so a line
  // with extra bytes fails.
  return line.size() == 22 + text.size() && line[0] == '[' && is_digits(line, 1, 4) && line[5] == '-' &&
         is_digits(line, 6, 2) && line[8] == '-' && is_digits(line, 9, 2) && line[11] == ' ' &&
         is_digits(line, 12, 2) && line[14] == ':' && is_digits(line, 15, 2) && line[17] == ':' &&
         is_digits(line, 18, 2) && line.compare(20, 2, "] ") == 0 && line.compare(22, std::string::npos, text) == 0;
}

class FileLoggerTest : public ::testing::Test {
 protected:
  // Destroy forgets the singleton and drop removes the "VIREO_LOGGER" registry entry. The next
  // Initialize then registers afresh instead of finding a logger bound to an earlier test's
  // folder.
  void SetUp() override {
    FileLogger::Destroy();
    spdlog::drop("VIREO_LOGGER");
  }
  // The same reset runs after each test, before the fixture's members are destroyed, so it happens
  // while dir_ still exists.
  void TearDown() override {
    FileLogger::Destroy();
    spdlog::drop("VIREO_LOGGER");
  }
  test_support::TempDir dir_;
};

TEST_F(FileLoggerTest, RotatingLogKeepsWarningsAndMirrorKeepsEverything) {
  const fs::path log = dir_.path() / "vireo.log";
  auto& logger = FileLogger::getInstance();
  ASSERT_EQ(logger.Initialize(log.c_str()), 0);
  logger.error("broken package");
  logger.warn("odd package");
  logger.info("opened");
  logger.debug("detail");
  logger.trace("two\nlines");
  // Flushing before the files are read makes the check see everything written so far.
  logger.flush();

  // "YY-MM-DD hh:mm:ss[L][thread][pid] text", errors and warnings only.
  const auto lines = split(slurp(log), "\n");
  // Only the error and the warning reach the rotating log; info, debug and the two-line trace
  // would otherwise add lines. The file's contents are printed when the count is wrong.
  ASSERT_EQ(lines.size(), 2u) << slurp(log);
  const std::string pid = "[" + std::to_string(::getpid()) + "] ";
  const std::pair<char, std::string> expected[] = {{'E', "broken package"}, {'W', "odd package"}};
  for (size_t i = 0; i < 2; ++i) {
    const std::string& line = lines[i];
    // These positions fit "YY-MM-DD hh:mm:ss", which is 17 characters, so the level letter in
    // brackets sits at offsets 17 to 19, as checked next.
    EXPECT_TRUE(is_digits(line, 0, 2) && line[2] == '-' && line[5] == '-' && line[8] == ' ' && line[11] == ':')
        << line;
    EXPECT_EQ(line.substr(17, 3), std::string("[") + expected[i].first + "]") << line;
    EXPECT_NE(line.find(pid + expected[i].second), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(expected[i].second)) << line;
  }

  // The mirror's name is the log path with "4" appended, and its records end in "\r\n". The "\n"
  // inside "two\nlines" therefore stays within one record.
  const auto mirror = split(slurp(dir_.path() / "vireo.log4"), "\r\n");
  const std::vector<std::string> texts = {"broken package", "odd package", "opened", "detail", "two\nlines"};
  // All five levels reach the mirror, in call order, including the debug and trace lines that the
  // rotating log drops.
  ASSERT_EQ(mirror.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(is_mirror_line(mirror[i], texts[i])) << mirror[i];
}

TEST_F(FileLoggerTest, MirrorIsBoundedAsTheRotatingLogIs) {
  auto& logger = FileLogger::getInstance();
  ASSERT_EQ(logger.Initialize((dir_.path() / "vireo.log").c_str()), 0);
  // Mirror lines of 1,024 bytes: 6,144 fill the 0x600000 bytes exactly.
  const auto text = [](int n) {
    // The number is padded with dots to 1,000 characters; adding the 22-character prefix and
    // "\r\n" gives a 1,024-byte mirror line.
    std::string t = std::to_string(n);
    return t + std::string(1000 - t.size(), '.');
  };
  constexpr int kPerFile = 0x600000 / 1024;
  int written = 0;
  // std::stoi reads the number after the prefix and stops at the first dot. Each line is also
  // checked whole, so a line split across the two files would fail here.
  const auto numbers = [&](const fs::path& file) {
    std::vector<int> seen;
    for (const std::string& line : split(slurp(file), "\r\n")) {
      const int n = std::stoi(line.substr(22));
      EXPECT_TRUE(is_mirror_line(line, text(n))) << line.substr(0, 40);
      seen.push_back(n);
    }
    return seen;
  };
  for (const int round : {1, 2}) {
    SCOPED_TRACE(round);
    for (const int end = written + kPerFile + 10; written < end;) logger.info(text(written++).c_str());
    // The older file is the full one; the current one holds what followed it, and no
    // line is lost or split between them.
    const std::vector<int> older = numbers(dir_.path() / "vireo.1.log4");
    const std::vector<int> current = numbers(dir_.path() / "vireo.log4");
    // An exact size shows that the full file ends on a whole line, with no partial record.
    EXPECT_EQ(fs::file_size(dir_.path() / "vireo.1.log4"), 0x600000u);
    ASSERT_EQ(older.size(), static_cast<std::size_t>(kPerFile));
    ASSERT_FALSE(current.empty());
    // The current file continues right where the older one stops, with no gap and no repeat.
    EXPECT_EQ(older.back() + 1, current.front());
    EXPECT_EQ(current.back(), written - 1);
    for (std::size_t i = 1; i < older.size(); ++i) ASSERT_EQ(older[i], older[i - 1] + 1);
  }
  // One older file only.
  EXPECT_FALSE(fs::exists(dir_.path() / "vireo.2.log4"));
  // The folder holds exactly vireo.log, vireo.log4 and vireo.1.log4.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 3);  // and vireo.log
}

TEST_F(FileLoggerTest, FirstSuccessfulInitializeWins) {
  auto& logger = FileLogger::getInstance();
  // A null path and an empty path are both refused with the same status. That status also becomes
  // the last error, and the logger stays uninitialized.
  EXPECT_EQ(logger.Initialize(nullptr), static_cast<std::int32_t>(0xD1000009u));
  EXPECT_EQ(logger.Initialize(""), static_cast<std::int32_t>(0xD1000009u));
  EXPECT_EQ(logger.getLastError(), static_cast<std::int32_t>(0xD1000009u));
  EXPECT_FALSE(logger.initialized());
  logger.warn("nowhere to go");  // no path yet: nothing is written, nothing breaks

  ASSERT_EQ(logger.Initialize((dir_.path() / "first.log").c_str()), 0);
  EXPECT_TRUE(logger.initialized());
  // A later Initialize still returns 0 but changes nothing: the files keep their first names, and
  // the second names are never created.
  EXPECT_EQ(logger.Initialize((dir_.path() / "second.log").c_str()), 0);
  logger.warn("kept");
  logger.flush();
  EXPECT_NE(slurp(dir_.path() / "first.log").find("kept"), std::string::npos);
  EXPECT_NE(slurp(dir_.path() / "first.log4").find("kept"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_.path() / "second.log"));
  EXPECT_FALSE(fs::exists(dir_.path() / "second.log4"));

  // The stream reads the rotating log from its start. Its first line is "kept", which shows that
  // the warning sent before the path was set was never written.
  auto stream = logger.getLogStream();
  ASSERT_TRUE(stream && stream->is_open());
  std::string first_line;
  std::getline(*stream, first_line);
  EXPECT_NE(first_line.find("kept"), std::string::npos);
}

TEST_F(FileLoggerTest, MirrorStillWritesWhenTheRotatingLogCannotBeMade) {
  // A folder where the log file should be: spdlog cannot open it, the mirror can.
  const fs::path log = dir_.path() / "taken";
  fs::create_directories(log);
  auto& logger = FileLogger::getInstance();
  // Initialize reports success even though initialized() stays false. The mirror line is then
  // found without any flush.
  EXPECT_EQ(logger.Initialize(log.c_str()), 0);
  EXPECT_FALSE(logger.initialized());
  logger.info("still mirrored");
  EXPECT_NE(slurp(dir_.path() / "taken4").find("still mirrored\r\n"), std::string::npos);
}

// Initializing the engine logger must not change the line format of other spdlog loggers made
// afterwards.
TEST_F(FileLoggerTest, ApplicationLoggersKeepTheirOwnLineFormat) {
  ASSERT_EQ(FileLogger::getInstance().Initialize((dir_.path() / "vireo.log").c_str()), 0);
  std::ostringstream out;
  auto app = std::make_shared<spdlog::logger>("app_lib", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  app->warn("hello");
  // spdlog's default line: "[YYYY-MM-DD hh:mm:ss.mmm] [app_lib] [warning] hello"
  EXPECT_TRUE(out.str().starts_with("[20")) << out.str();
  EXPECT_NE(out.str().find("[app_lib] [warning] hello"), std::string::npos) << out.str();
}

// The data folder depends on the environment, which these cases change and restore.
class DatPathTest : public ::testing::Test {
 protected:
  // Each variable's earlier value, or its absence as nullopt, is saved, so that TearDown restores
  // an unset variable as unset rather than as empty.
  void SetUp() override {
    for (const char* name : {"VIREO_DAT_DIR", "XDG_DATA_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) set(name.c_str(), value);
  }
  // setenv with overwrite 1 replaces any current value; nullopt removes the variable instead.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  test_support::TempDir root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DatPathTest, ResolvesFromTheEnvironment) {
  const std::string r = root_.str();
  struct Case {
    std::optional<std::string> dat_dir, xdg, home;
    std::string expected;
    bool created;
  } cases[] = {
      {r + "/eng///", std::nullopt, std::nullopt, r + "/eng", true},
      {r + "/win\\\\", std::nullopt, std::nullopt, r + "/win", true},
      {"/", std::nullopt, std::nullopt, "/", true},
      {"", r + "/xdg", r + "/home", r + "/xdg/app.vireoviewer/dat", true},
      {std::nullopt, r + "/xdg", r + "/home", r + "/xdg/app.vireoviewer/dat", true},
      {std::nullopt, "relative/xdg", r + "/home", r + "/home/.local/share/app.vireoviewer/dat", true},
      {std::nullopt, std::nullopt, std::nullopt, "", false},
  };
  // Each case sets all three variables, so no case depends on the one before it. Trailing "/" and
  // "\\" are stripped, but a lone "/" stays. An empty VIREO_DAT_DIR falls through to
  // XDG_DATA_HOME. A relative XDG_DATA_HOME gives way to HOME/.local/share. With nothing set, the
  // result is empty and the call still returns 0.
  for (const auto& c : cases) {
    set("VIREO_DAT_DIR", c.dat_dir);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    // "stale" shows that getDatPath overwrites the output even when it resolves nothing, as in the
    // last case.
    std::string out = "stale";
    EXPECT_EQ(getDatPath(&out), 0);
    EXPECT_EQ(out, c.expected) << c.dat_dir.value_or("(unset)");
    // The folder is checked only when a path was resolved; the empty result has nothing to check.
    if (c.created) {
      EXPECT_TRUE(fs::is_directory(out)) << out;
    }
  }
}

}  // namespace
}  // namespace vro
