// The failure of the ZIP-over-HTTP archive: a plain text.
#pragma once

#include <exception>
#include <string>
#include <utility>

class StrException : public std::exception {
 public:
  explicit StrException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
