#pragma once
// Errors are values: a Result carries either the value or the user-facing (Turkish) message.
#include <expected>
#include <string>

namespace melvora {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace melvora
