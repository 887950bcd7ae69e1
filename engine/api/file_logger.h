// The engine's own log, apart from the application's: a rotating "vireo.log" (warnings and
// errors only) and, beside it, a mirror file that receives every message of every level
// with a local time stamp. Also where the engine's data folder is.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace vro {

// The error state of the engine's utility classes.
class VROUtilBasic {
 public:
  const std::string& getLastErrorMsg() const { return message_; }
  std::int32_t getLastError() const { return status_; }

 protected:
  void setError(std::int32_t status, std::string message) {
    status_ = status;
    message_ = std::move(message);
  }

 private:
  std::string message_;
  std::int32_t status_ = 0;
};

// The log file opened for reading.
class LogStream : public std::ifstream {
 public:
  // Opens `path` for reading, closing what was open; failure sets the fail state.
  void load(const char* path);
};

// The process-wide engine logger. Any thread may log while another starts the logger:
// its own state is behind a lock, spdlog's logger is thread-safe and the mirror file
// takes whole lines under a lock of its own.
class FileLogger final : public VROUtilBasic {
 public:
  static FileLogger& getInstance();
  // Forgets the process-wide logger; the next getInstance makes a new one.
  static void Destroy();

  // Starts the rotating log on `path`; the first call that creates it wins, and later
  // calls return 0 without a change. A null or empty path gives 0xD1000009. A failure to
  // create the rotating log is silent: the mirror file still receives every message.
  std::int32_t Initialize(const char* path);

  void error(const char* text);
  void warn(const char* text);
  void info(const char* text);
  void debug(const char* text);
  void trace(const char* text);
  void flush();

  bool initialized() const;

  // The log file opened for reading, reopened when it was closed.
  virtual std::shared_ptr<LogStream> getLogStream();

 private:
  FileLogger() = default;
  void log(int level, const char* text);

  mutable std::mutex mutex_;
  std::string log_path_;  // empty until Initialize gets a path
  std::shared_ptr<LogStream> log_stream_;
  bool initialized_ = false;
};

// Appends one line to `path`: "[YYYY-MM-DD hh:mm:ss] " in local time, the text, "\r\n".
// The file is bounded as the rotating log is: a line that would take it past 0x600000
// bytes starts a new file, and the full one replaces the one older file (for
// "vireo.log4", "vireo.1.log4"). A file that cannot be opened loses the line silently.
void fileWrite(const char* path, const char* text);

// The engine's data folder: "VIREO_DAT_DIR" without trailing slashes (created, one level),
// else "dat" in the application's data folder ($XDG_DATA_HOME/app.vireoviewer, by default
// under ~/.local/share), created with its parents. Empty when neither can be resolved.
// Always returns 0.
int getDatPath(std::string* out);

}  // namespace vro
