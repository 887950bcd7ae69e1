// Result<T>: a value or one error text. The reading core and the application report
// failures as texts; each layer adds its context once and passes it up. The few failures a
// caller answers in its own words also carry a kind, so rewording a text never changes
// what the caller does.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// The failures a caller tells apart from the rest; every other failure is kOther.
enum class ErrorKind {
  kOther,
  // The content of a book came out empty or shorter than declared: the file looks damaged.
  kDamagedContent,
};

// The failure side of a Result: one text, shown or logged as it is, and its kind. A failure
// passed up unchanged keeps its kind; one wrapped in a new text is kOther unless the
// wrapper says otherwise.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::kOther;
};

inline Error err(std::string text, ErrorKind kind = ErrorKind::kOther) { return Error{std::move(text), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error text and kind; only valid when !ok().
  const std::string& error() const { return std::get<1>(v_).text; }
  ErrorKind error_kind() const { return std::get<1>(v_).kind; }
  // The error, to return it from a function of another Result type.
  Error take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return e_->text; }
  Error take_error() { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace base

// Propagation: a failed step returns its error from the enclosing function in one line.
//   TRY(write_out(bytes));                      // a Status or any Result
//   TRY_ASSIGN(std::string text, read(path));   // declares or assigns the value
#define BASE_TRY_CONCAT_(a, b) a##b
#define BASE_TRY_NAME_(line) BASE_TRY_CONCAT_(base_try_, line)
#define TRY(expr)                                                \
  do {                                                           \
    auto base_try_result_ = (expr);                              \
    if (!base_try_result_) return base_try_result_.take_error(); \
  } while (0)
#define TRY_ASSIGN(lhs, expr)                                                  \
  auto BASE_TRY_NAME_(__LINE__) = (expr);                                      \
  if (!BASE_TRY_NAME_(__LINE__)) return BASE_TRY_NAME_(__LINE__).take_error(); \
  lhs = std::move(BASE_TRY_NAME_(__LINE__)).value()
