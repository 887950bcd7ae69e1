// Failures of the XML layer itself (as opposed to what a document says).
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vro::xml {

class exception : public std::exception {
 public:
  explicit exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A wrapper or evaluator used against its contract (no document, no result).
class InternalError : public exception {
 public:
  using exception::exception;
};

}  // namespace vro::xml
