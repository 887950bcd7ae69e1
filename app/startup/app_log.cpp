/*
 * Sets up the application's log: one line formatter, with a custom flag for the level's upper-case
 * name, feeds a size-rotating file sink and standard output. RotatingLogSink appends each line to
 * <stem>.log and counts its bytes. At the limit it prunes the oldest rotated files, renames the
 * current file after the local second, and reopens a fresh one. rotated_key gives rotated names a
 * sort key, so pruning and numbering follow age.
 */
#include "app/startup/app_log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "base/log.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;
namespace {

// The level as the upper-case name the log lines carry.
class UpperLevel final : public spdlog::custom_flag_formatter {
 public:
  // Both err and critical print as ERROR; any level outside the listed ones, such as off, prints
  // OFF.
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
        name = "TRACE";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::info:
        name = "INFO";
        break;
      case spdlog::level::warn:
        name = "WARN";
        break;
      case spdlog::level::err:
        name = "ERROR";
        break;
      case spdlog::level::critical:
        name = "ERROR";
        break;
      default:
        name = "OFF";
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // Called when the pattern formatter is cloned; the flag keeps no state, so a new instance is
  // enough.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevel>(); }
};

// "YYYY-MM-DD_HH-MM-SS" in local time.
std::string stamp(std::chrono::system_clock::time_point t) {
  // The result is always 19 characters, the fixed width rotated_key expects, with fields from
  // largest to smallest so that string order is time order.
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm);
  return buf;
}

// A rotated file of `stem`: stem_YYYY-MM-DD_HH-MM-SS[-N].log; its sort key (stamp, N).
std::optional<std::pair<std::string, int>> rotated_key(const std::string& name, const std::string& stem) {
  // Example with stem "vireoviewer": "vireoviewer_<stamp>-3.log" gives (stamp, 3),
  // "vireoviewer_<stamp>.log" gives (stamp, 1), and "vireoviewer.log" or
  // "vireoviewer_<stamp>-.log" give nothing.
  const std::string prefix = stem + "_";
  if (!name.starts_with(prefix) || !name.ends_with(".log")) return std::nullopt;
  std::string mid = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  if (mid.size() < 19) return std::nullopt;
  std::string ts = mid.substr(0, 19);
  int n = 1;
  if (mid.size() > 19) {
    if (mid[19] != '-' || mid.size() == 20) return std::nullopt;
    n = 0;
    for (char c : mid.substr(20)) {
      // The bound stops a long run of digits before n can overflow.
      if (c < '0' || c > '9' || n > 100000) return std::nullopt;
      n = n * 10 + (c - '0');
    }
  }
  return std::pair{ts, n};
}

}  // namespace

std::unique_ptr<spdlog::formatter> log_line_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local);
  f->add_flag<UpperLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%*][%n] %v");
  return f;
}

RotatingLogSink::RotatingLogSink(fs::path dir, std::string stem, std::uintmax_t max_bytes, size_t keep, Clock clock)
    : dir_(std::move(dir)), stem_(std::move(stem)), max_bytes_(max_bytes), keep_(keep), clock_(std::move(clock)) {
  set_formatter(log_line_formatter());
  open_current();
}

RotatingLogSink::~RotatingLogSink() {
  if (file_ != nullptr) std::fclose(file_);
}

void RotatingLogSink::open_current() {
  fs::path current = dir_ / (stem_ + ".log");
  // Appending keeps earlier runs' lines, and size_ starts at the file's present size so the limit
  // counts them too; if that size cannot be read it starts at zero.
  file_ = std::fopen(current.c_str(), "ab");
  std::error_code ec;
  size_ = file_ != nullptr ? fs::file_size(current, ec) : 0;
  if (ec) size_ = 0;
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // Without an open file, after a failed open or reopen, the line is dropped.
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);  // few lines at Info level; none is lost when the process dies
  size_ += line.size();
  if (size_ >= max_bytes_) rotate();
}

void RotatingLogSink::flush_() {
  if (file_ != nullptr) std::fflush(file_);
}

void RotatingLogSink::rotate() {
  std::fclose(file_);
  file_ = nullptr;

  // Keep at most keep_ - 1 older files, so that with the one moved now there are keep_.
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> rotated;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    if (auto key = rotated_key(entry.path().filename().string(), stem_)) rotated.emplace_back(*key, entry.path());
  }
  std::sort(rotated.begin(), rotated.end());
  // Example with keep_ 5: six rotated files leave four, removed oldest first by the sorted key;
  // the empty test ends the loop when keep_ is 0.
  while (rotated.size() >= keep_ && !rotated.empty()) {
    fs::remove(rotated.front().second, ec);
    rotated.erase(rotated.begin());
  }

  // Two rotations within one second must not overwrite each other, and the later one must
  // sort after the earlier one (older files are pruned by that order): it takes the next
  // number after the highest one of its second that is still there.
  const std::string ts = stamp(clock_());
  int last = 0;
  for (const auto& [key, path] : rotated) {
    if (key.first == ts) last = std::max(last, key.second);
  }
  const std::string base = stem_ + "_" + ts;
  // Example: if only stem_T.log, key (T, 1), is left for this second T, last is 1 and the file
  // becomes stem_T-2.log; with none of that second it is plain stem_T.log.
  fs::path target = dir_ / (last == 0 ? base + ".log" : base + "-" + std::to_string(last + 1) + ".log");
  fs::rename(dir_ / (stem_ + ".log"), target, ec);
  open_current();
}

base::Status configure_app_log(shell::App& app) {
  std::vector<spdlog::sink_ptr> sinks;
  std::string problem;
  auto dir = app.paths().log_dir();
  std::error_code ec;
  if (!dir.ok()) {
    problem = dir.error();
  } else if (fs::create_directories(dir.value(), ec); ec) {
    problem = dir.value().string() + ": " + base::os_error_text(ec.value());
  } else {
    sinks.push_back(std::make_shared<RotatingLogSink>(dir.value(), "vireoviewer", kLogMaxBytes, kLogKeptFiles));
  }
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  out->set_formatter(log_line_formatter());
  sinks.push_back(out);
  base::log::configure(std::move(sinks), base::log::Level::info);
  // Logged after configure so the warning goes through the sinks just installed; the function
  // reports success even without a log file.
  if (!problem.empty()) base::log::warn("app_lib", "no log file: {}", problem);
  return {};
}

}  // namespace app
