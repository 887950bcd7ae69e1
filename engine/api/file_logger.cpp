#include "engine/api/file_logger.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "engine/api/status.h"

namespace vro {
namespace {

constexpr const char* kLoggerName = "VIREO_LOGGER";
constexpr const char* kPattern = "%C-%m-%d %H:%M:%S[%L][%t][%P] %v";
constexpr std::size_t kMaxFileSize = 0x600000;
constexpr std::size_t kOlderFiles = 1;

FileLogger* instance = nullptr;
std::mutex instance_lock;

}  // namespace

void LogStream::load(const char* path) {
  if (is_open()) close();
  open(path, std::ios::in | std::ios::binary);
  if (is_open()) clear();
}

FileLogger& FileLogger::getInstance() {
  std::lock_guard lock(instance_lock);
  if (!instance) {
    instance = new FileLogger();
    std::atexit(&FileLogger::Destroy);
  }
  return *instance;
}

void FileLogger::Destroy() {
  std::lock_guard lock(instance_lock);
  delete instance;
  instance = nullptr;
}

std::int32_t FileLogger::Initialize(const char* path) {
  std::lock_guard lock(mutex_);
  if (initialized_) return 0;
  if (!path || !*path) {
    setError(status::kBadInput, "");
    return status::kBadInput;
  }
  log_path_ = path;
  if (spdlog::get(kLoggerName)) return 0;
  try {
    auto logger = spdlog::rotating_logger_mt(kLoggerName, log_path_, kMaxFileSize, kOlderFiles);
    // The pattern goes on this logger alone: the application logs through spdlog in the
    // same process and keeps its own line format.
    logger->set_pattern(kPattern);
    logger->set_level(spdlog::level::warn);
  } catch (...) {
    // No rotating log this time; the mirror file still gets every message, and a later
    // Initialize tries again.
    return 0;
  }
  initialized_ = true;
  return 0;
}

bool FileLogger::initialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

void FileLogger::log(int level, const char* text) {
  if (!text) return;
  if (auto logger = spdlog::get(kLoggerName)) {
    logger->log(static_cast<spdlog::level::level_enum>(level), spdlog::string_view_t(text));
  }
  std::string mirror;
  {
    std::lock_guard lock(mutex_);
    if (log_path_.empty()) return;
    mirror = log_path_ + '4';
  }
  fileWrite(mirror.c_str(), text);
}

void FileLogger::error(const char* text) { log(spdlog::level::err, text); }
void FileLogger::warn(const char* text) { log(spdlog::level::warn, text); }
void FileLogger::info(const char* text) { log(spdlog::level::info, text); }
void FileLogger::debug(const char* text) { log(spdlog::level::debug, text); }
void FileLogger::trace(const char* text) { log(spdlog::level::trace, text); }

void FileLogger::flush() {
  if (auto logger = spdlog::get(kLoggerName)) {
    for (auto& sink : logger->sinks()) sink->flush();
  }
}

std::shared_ptr<LogStream> FileLogger::getLogStream() {
  std::lock_guard lock(mutex_);
  if (!log_stream_ || !log_stream_->is_open()) {
    log_stream_ = std::make_shared<LogStream>();
    log_stream_->load(log_path_.c_str());
  }
  return log_stream_;
}

void fileWrite(const char* path, const char* text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "[%d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string line = std::string(prefix) + text + "\r\n";

  // Measuring, rotating and appending are one step, so that two threads never rotate
  // the same file twice or write into the one being moved away.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::FILE* file = std::fopen(path, "a+");
  if (!file) return;
  // Bounded as the rotating log is: a line that would take the file past the limit goes
  // to a fresh one, and the full file becomes the one older file, named as spdlog names
  // the rotating log's.
  struct stat info {};
  if (::fstat(::fileno(file), &info) == 0 && info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) + line.size() > kMaxFileSize) {
    std::fclose(file);
    const std::string older = spdlog::sinks::rotating_file_sink_mt::calc_filename(path, 1);
    std::rename(path, older.c_str());
    file = std::fopen(path, "a+");
    if (!file) return;
  }
  // One write per line, so that no line is split.
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

int getDatPath(std::string* out) {
  if (const char* dir = std::getenv("VIREO_DAT_DIR"); dir && *dir) {
    std::string value = dir;
    while (value.size() >= 2 && (value.back() == '/' || value.back() == '\\')) value.pop_back();
    ::mkdir(value.c_str(), 0777);  // an existing folder is fine
    *out = value;
    return 0;
  }
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::filesystem::path(home) / ".local/share";
  } else {
    out->clear();
    return 0;
  }
  const auto dat = base / "app.vireoviewer" / "dat";
  std::error_code ignored;
  std::filesystem::create_directories(dat, ignored);
  *out = dat.string();
  return 0;
}

}  // namespace vro
