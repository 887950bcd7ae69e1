// The error state shared by the engine facade and its resources: every operation leaves a
// status code (0 = success) and a message, read back by the flat interface.
#pragma once

#include <cstdint>
#include <string>

class VROBasic {
 public:
  // Runs the once-per-process library start-up (curl, libxml2).
  VROBasic();

  std::int32_t getLastError() const { return status_; }
  const char* getLastErrorMsg() const { return message_.c_str(); }
  // "Include submodule list: " followed by the engine labels.
  const std::string& clientVersionText();

 protected:
  std::int32_t fail(std::int32_t status, std::string message) {
    status_ = status;
    message_ = std::move(message);
    return status;
  }
  void resetError() {
    status_ = 0;
    message_.clear();
  }

  bool open_ = false;

 private:
  std::string message_;
  std::int32_t status_ = 0;
  std::string version_text_;
};
