// The application's log file: line format and rotation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/startup/app_log.h"
#include "test_support/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted, because directory iteration order is unspecified and comparisons need a fixed order.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Each call returns the same local time, so every rotated name in a test carries one timestamp and
// only the counting suffix tells them apart. tm_isdst -1 lets mktime decide daylight saving.
std::chrono::system_clock::time_point fixed_time() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 12;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(AppLog, LineFormat) {
  const test_support::TempDir dir;
  // Production limits: only the line format is checked here.
  auto sink = std::make_shared<RotatingLogSink>(dir.path(), "vireoviewer", kLogMaxBytes, kLogKeptFiles);
  spdlog::logger logger("vizavev::epub", sink);
  logger.set_level(spdlog::level::trace);
  logger.info("opened {}", "a.epub");
  logger.warn("odd");
  logger.error("bad");
  logger.debug("fine");
  logger.flush();
  std::string text = read(dir / "vireoviewer.log");
  // getline drops the newline, so regex_match sees a bare line. The groups keep the level and the
  // message, and the date, time and logger name only have to match.
  std::regex line(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[([A-Z]+)\]\[vizavev::epub\] (.*))");
  std::vector<std::pair<std::string, std::string>> got;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    got.emplace_back(m[1], m[2]);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"INFO", "opened a.epub"}, {"WARN", "odd"}, {"ERROR", "bad"}, {"DEBUG", "fine"}}));
}

TEST(AppLog, RotationsInOneSecondKeepEveryFileUpToFive) {
  const test_support::TempDir dir;
  // A 100-byte limit with the fixed clock forces rotations whose timestamps collide.
  auto sink = std::make_shared<RotatingLogSink>(dir.path(), "vireoviewer", 100, kLogKeptFiles, fixed_time);
  spdlog::logger logger("app_lib", sink);
  // Each line is over 50 bytes, so every second line rotates.
  auto write = [&](int from, int to) {
    for (int i = from; i < to; ++i) logger.info("line {:03} padding padding", i);
    logger.flush();
  };
  // The first rotated file takes the bare timestamp name and the second adds "-2". Sorting puts
  // "-2" before the bare name.
  write(0, 4);  // two rotations within the same second
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"vireoviewer.log", "vireoviewer_2026-12-12_09-05-07-2.log",
                                                         "vireoviewer_2026-12-12_09-05-07.log"}));
  EXPECT_NE(read(dir / "vireoviewer_2026-12-12_09-05-07.log").find("line 000"), std::string::npos);
  EXPECT_NE(read(dir / "vireoviewer_2026-12-12_09-05-07-2.log").find("line 003"), std::string::npos);

  // Twenty lines give ten more rotations, twelve in all (bare, then -2 through -12). The counter
  // keeps rising past removed names, so the five kept are -8 through -12.
  write(4, 24);  // ten more rotations: only the five newest rotated files stay
  std::vector<std::string> left = names(dir.path());
  // The live log plus the five kept rotated files.
  ASSERT_EQ(left.size(), 6u);
  EXPECT_EQ(left[0], "vireoviewer.log");
  for (int n : {8, 9, 10, 11, 12}) {
    std::string name = "vireoviewer_2026-12-12_09-05-07-" + std::to_string(n) + ".log";
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  EXPECT_NE(read(dir / "vireoviewer_2026-12-12_09-05-07-12.log").find("line 023"), std::string::npos);
}

TEST(AppLog, RotatesAtTheLimitAndAppendsToAnExistingFile) {
  const test_support::TempDir dir;
  // 90 bytes are already present, so the first line logged pushes the file past the 100-byte
  // limit.
  std::ofstream(dir / "vireoviewer.log") << std::string(90, 'x');
  auto sink = std::make_shared<RotatingLogSink>(dir.path(), "vireoviewer", 100, kLogKeptFiles, fixed_time);
  spdlog::logger logger("app_lib", sink);
  logger.info("tip");  // crosses 100 bytes: the file is closed and renamed
  logger.flush();
  // The rotated file holds the old 90 bytes followed by the new line, so the sink appended to the
  // existing file, and the fresh log starts empty.
  EXPECT_EQ(read(dir / "vireoviewer.log"), "");
  std::string rotated = read(dir / "vireoviewer_2026-12-12_09-05-07.log");
  EXPECT_TRUE(rotated.starts_with(std::string(90, 'x')));
  EXPECT_NE(rotated.find("[INFO][app_lib] tip"), std::string::npos);
}

}  // namespace
}  // namespace app
