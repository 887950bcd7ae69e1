// Result<T>: a value or one error text. The reading core and the application report
// failures as texts; each layer adds its context once and passes it up. The few failures a
// caller answers in its own words also carry a kind, so rewording a text never changes
// what the caller does.
//
// Exceptions are left to what cannot report a Result (memory running out, a library that
// throws) and are caught only at these boundaries; any other one ends the process.
// - The shell's dispatch (shell/shell.cpp): a std::exception out of a command answers that
//   command with its what(); out of a scheme handler, a logged 500. Command bodies first
//   turn std::bad_alloc into the out-of-memory sentence (app/commands/commands.cpp); the
//   book server answers std::bad_alloc and std::length_error with a bare 500.
// - The shell's thread pool: anything a job throws is logged; the worker goes on.
// - The reading core: std::bad_alloc while opening a book (formats::open_any) or reading a
//   resource (publication::read_resource, stored_span) fails that book or resource alone.
// - The engine's flat interface lets none out (vireo_api.h).
// - Start-up: std::exception while building the application context means no context;
//   App::exit_after turns std::system_error from starting its thread into a failure;
//   vireo-inspect reports a std::exception per file and goes on to the next.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// The failures a caller tells apart from the rest; every other failure is kOther.
enum class ErrorKind {
  kOther,
  // The content of a book came out empty or shorter than declared, or the entries of its
  // archive lie over each other: the file looks damaged.
  kDamagedContent,
  // A ceiling (base/book_limits.h) or the open's account refused a document, a ZIP
  // directory or what a reader makes of them: the book is too large, not damaged, its open
  // stops there, and the refusal is shown as it is.
  kTooLarge,
  // A package's META-INF/encryption.xml is there but cannot be read: which of its items
  // are stored compressed or encrypted is unknown, so none can be served as it is stored.
  // Its open stops there, and the refusal is shown as it is.
  kUnreadableEncryption,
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
