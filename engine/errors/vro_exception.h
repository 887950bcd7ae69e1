// The engine's own exception: a message and an unsigned 32-bit status code. Thrown by
// value, caught by reference; the facade turns it into its error state.
#pragma once

#include <cstdint>
#include <string>

class vro_exception {
 public:
  vro_exception(std::uint32_t code, const char* message);
  explicit vro_exception(const char* message);

  const char* GetErrorMessage() const { return message_.c_str(); }
  std::uint32_t GetErrorCode() const { return code_; }

 private:
  std::string message_;
  std::uint32_t code_;
};
