#pragma once
// Errors are values: a Result carries either the value or the user-facing (Turkish) message. The
// message may say what kind of failure it is; the page decides on that code and shows the message.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace melvora {

// The kinds of failure the host tells apart for the page. A failure that names none is `Failed`.
enum class ErrorCode : uint8_t {
  Failed,          // the command ran and failed; the message says why
  InvalidArgs,     // the request or its arguments did not fit the command
  UnknownCommand,  // no command of that name
  Denied,          // the calling page or window may not do this
  Busy,            // another run of the same work is still going on
};

// The name the page reads: "failed", "invalid_args", "unknown_command", "denied", "busy".
constexpr std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidArgs: return "invalid_args";
    case ErrorCode::UnknownCommand: return "unknown_command";
    case ErrorCode::Denied: return "denied";
    case ErrorCode::Busy: return "busy";
    case ErrorCode::Failed: break;
  }
  return "failed";
}

// The message itself (it is the string, so every caller that reads, extends or compares the
// message keeps working), with the kind of failure beside it.
struct Failure : std::string {
  ErrorCode code = ErrorCode::Failed;

  Failure() = default;
  // Explicit from a string, so that `ok ? text : r.error()` stays a plain string.
  explicit Failure(std::string message, ErrorCode c = ErrorCode::Failed) : std::string(std::move(message)), code(c) {}
  Failure(const char* message) : std::string(message) {}
  const std::string& message() const { return *this; }
};

template <class T>
using Result = std::expected<T, Failure>;

using Status = std::expected<void, Failure>;

inline std::unexpected<Failure> fail(std::string message) {
  return std::unexpected<Failure>(Failure(std::move(message)));
}

inline std::unexpected<Failure> fail(const char* message) { return fail(std::string(message)); }

inline std::unexpected<Failure> fail(ErrorCode code, std::string message) {
  return std::unexpected<Failure>(Failure(std::move(message), code));
}

// Passing a failure on keeps its kind.
inline std::unexpected<Failure> fail(Failure failure) { return std::unexpected<Failure>(std::move(failure)); }

}  // namespace melvora
