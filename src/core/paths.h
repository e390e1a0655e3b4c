#pragma once
#include <filesystem>
#include <optional>

namespace melvora {

// HOME when set and non-empty, else the account's home from the user database.
std::optional<std::filesystem::path> home_dir();

// $XDG_CONFIG_HOME (absolute) else ~/.config.
std::optional<std::filesystem::path> user_config_dir();

// The application's own configuration folder: user_config_dir() / bundle identifier.
std::optional<std::filesystem::path> app_config_dir();

}  // namespace melvora
