#pragma once
// Environment variables set (or, given std::nullopt, removed) for one scope and put back as they
// were when it ends.
//
// Inside namespace melvora, `testing::` now names this namespace: write `::testing::` for
// GoogleTest in files that include this header.
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace melvora::testing {

// Variable name -> value; std::nullopt removes the variable.
using EnvVars = std::map<std::string, std::optional<std::string>>;

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : ScopedEnv(EnvVars{{std::move(name), std::move(value)}}) {}
  explicit ScopedEnv(const EnvVars& values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      apply(name, value);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace melvora::testing
