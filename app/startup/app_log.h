// The application's log: lines "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message" in local
// time, written to the log folder's "vireoviewer.log" and to standard output. The file is
// rotated when it reaches 1,000,000 bytes: it is renamed after the local time of the
// rotation ("vireoviewer_YYYY-MM-DD_HH-MM-SS.log") and at most five rotated files are kept.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "base/result.h"

namespace app {

inline constexpr std::uintmax_t kLogMaxBytes = 1000000;
inline constexpr size_t kLogKeptFiles = 5;

// The line format above, for any spdlog sink.
std::unique_ptr<spdlog::formatter> log_line_formatter();

// A file sink that rotates as described above. Two rotations within one second do not
// overwrite each other: the later file gets "-2", "-3", ... before ".log", always one more
// than the highest number of that second still present, so names keep their age order.
class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Opens (appends to) <dir>/<stem>.log; the folder must exist.
  RotatingLogSink(std::filesystem::path dir, std::string stem, std::uintmax_t max_bytes, size_t keep,
                  Clock clock = std::chrono::system_clock::now);
  ~RotatingLogSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void rotate();
  void open_current();

  std::filesystem::path dir_;
  std::string stem_;
  std::uintmax_t max_bytes_;
  size_t keep_;
  Clock clock_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
};

// The logging plugin's setup: the rotating file in the application's log folder and
// standard output, level Info, for every log target. Without a usable log folder only
// standard output is kept (and a warning says why).
base::Status configure_app_log(shell::App& app);

}  // namespace app
