// One logging interface for the whole program, backed by spdlog. Every record carries a
// target ("app_lib", "vizavev::epub", ...); each target is an spdlog logger, and all of
// them share one set of sinks, which the application sets once at start-up.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base::log {

using Level = spdlog::level::level_enum;

// The logger for `target`, created on first use with the current sinks and level.
std::shared_ptr<spdlog::logger> target(std::string_view name);

// Replaces the sinks and the level of every target, present and future.
void configure(std::vector<spdlog::sink_ptr> sinks, Level level);

template <class... Args>
void warn(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt)->warn(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt)->info(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt)->debug(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt)->error(fmt, std::forward<Args>(args)...);
}

struct Record {
  Level level;
  std::string target;
  std::string message;
};

// For tests: while alive, every record at any level is also kept here.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  // True when some record of `tgt` at `level` contains `needle`.
  bool contains(Level level, std::string_view tgt, std::string_view needle) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  Level previous_level_;
};

}  // namespace base::log
