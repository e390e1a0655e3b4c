#pragma once
// Login autostart through an XDG autostart desktop entry: "<config dir>/autostart/<name>.desktop".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "session/settings_store.h"

namespace melvora::freedesktop {

class AutostartEntry final : public session::LoginAutostart {
 public:
  // `executable` is what the entry starts; only enable() needs it.
  AutostartEntry(std::string name, std::filesystem::path executable);

  // Resolved on every call from XDG_CONFIG_HOME (else ~/.config).
  Result<std::filesystem::path> path() const;
  // Creates or refreshes the entry (and the autostart folder).
  Status enable() override;
  // Removes the entry; an entry that does not exist counts as removed.
  Status disable() override;
  bool exists() const;

  // The entry's text for this executable; fails for a path a desktop entry can't carry.
  static Result<std::string> desktop_entry(std::string_view name,
                                           const std::filesystem::path& executable);

 private:
  std::string name_;
  std::filesystem::path executable_;
};

// The running program, from /proc/self/exe.
Result<std::filesystem::path> current_executable();

// The entry name older builds used: "Ostrana." for "Melvora", "Ostrana. Dev" for "Melvora Dev".
std::optional<std::string> legacy_autostart_name(std::string_view product_name);

// Set-up step: removes the legacy entry of this product, silently when there is none. Any other
// failure (including not finding the executable) goes to stderr and, as a warning, to crash
// reporting.
void remove_legacy_autostart(
    std::string_view product_name,
    const std::function<Result<std::filesystem::path>()>& executable = current_executable);

// Set-up steps for autostart, in order: remove the legacy entry, then load the settings (with
// their migration) and create or remove this product's entry to match `auto_start`.
void run_startup_autostart(session::SettingsStore& settings, std::string_view product_name);

}  // namespace melvora::freedesktop
