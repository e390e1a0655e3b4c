#pragma once
// Environment the app sets for GTK and WebKit before either starts, to keep the GPU stack out of
// processes that would only ever get a software renderer from it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvora::memory_policy {

struct EnvSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvSetting&) const = default;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The variables to set, in order, given the environment as the user started us and whether the
// machine has a GPU render node. A variable the user set (to anything) is never in the result.
std::vector<EnvSetting> environment_defaults(const EnvLookup& env, bool has_render_node);

// True when `dri` holds a render node (renderD*), i.e. a GPU WebKit could render with.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// Applies environment_defaults() to this process. Call before GTK or WebKit initialise.
void apply_environment_defaults();

}  // namespace melvora::memory_policy
