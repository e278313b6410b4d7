#pragma once
// Errors are values: every operation that can fail returns Result<T> (or
// Status for no value) and the caller decides what the user sees.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tw {

// What a caller may branch on. The message is for people; control flow
// looks only at the code.
enum class ErrorCode {
  failed,           // nothing more specific to act on
  portUnavailable,  // the local port is held by a program that is not this user's Trackwell
  nothingListening, // no program accepts connections where one was expected
  reportedElsewhere, // the program that handed off an update shows this failure in its own page
  unreadableSavedData, // the state file is there but cannot be opened: damaged, cut short or its key gone
  wrongPassphrase,  // a backup made with another passphrase than the one given or kept
  damagedBackup,    // a backup file that is cut short, changed or not a backup at all
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorCode code = ErrorCode::failed)
      : message_(std::move(message)), code_(code) {}

  // "prefix: cause", keeping the cause (and its code) so callers can still
  // inspect it.
  static Error wrap(std::string prefix, Error cause) {
    Error e(std::move(prefix) + ": " + cause.message_, cause.code_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // A message and code of its own that still keeps the cause for inspection.
  static Error withCause(std::string message, ErrorCode code, Error cause) {
    Error e(std::move(message), code);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& message() const { return message_; }
  ErrorCode code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  ErrorCode code_ = ErrorCode::failed;
  std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tw

// Propagates the error of a Status-returning expression to the caller.
#define TW_TRY(expr)                                         \
  do {                                                       \
    auto tw_try_status_ = (expr);                            \
    if (!tw_try_status_.ok()) return tw_try_status_.error(); \
  } while (false)

// Evaluates a Result-returning expression; on failure returns its error to
// the caller, else hands the value to `target` (a declaration or a variable):
//   TW_TRY_ASSIGN(auto path, userFile());
#define TW_TRY_ASSIGN(target, expr) TW_TRY_ASSIGN_(TW_TRY_JOIN_(tw_try_result_, __LINE__), target, expr)
#define TW_TRY_ASSIGN_(result, target, expr) \
  auto result = (expr);                      \
  if (!result.ok()) return result.error();   \
  target = std::move(result).value()
#define TW_TRY_JOIN_(a, b) TW_TRY_JOIN2_(a, b)
#define TW_TRY_JOIN2_(a, b) a##b
