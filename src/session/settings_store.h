#pragma once
// The user's preferences in "settings.json" in the application's configuration folder.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "session/secret_store.h"

namespace melvora::session {

struct AppSettings {
  std::optional<std::string> base_folder;
  std::optional<std::string> user_name;
  std::optional<std::string> user_email;
  std::optional<std::string> user_image;
  bool auto_start = false;
  bool verify_source = false;

  bool operator==(const AppSettings&) const = default;
};

// All six keys in their fixed order, null for absent strings.
void to_json(Json& j, const AppSettings& s);
// An object (missing keys take their defaults, other keys are ignored) or an array of the six
// values in key order. Throws nlohmann::json::type_error on a value of the wrong type, a key
// named twice or any other shape, so that a command argument is rejected.
void from_json(const Json& j, AppSettings& s);

// The record as it is stored: two-space indentation, no trailing newline.
std::string serialize(const AppSettings& s);

// "<config dir>/com.ostrana.korvanex/settings.json" ("./settings.json" when no configuration
// folder can be determined); creates the folder, ignoring failure.
std::filesystem::path settings_path();

// The login autostart switch the settings drive (the desktop's autostart entry in the app).
class LoginAutostart {
 public:
  virtual ~LoginAutostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

class SettingsStore {
 public:
  SettingsStore(SecretStore& secrets, LoginAutostart& autostart);

  // Reads the file on every call: defaults for missing keys, all defaults for an unreadable file
  // or a key of the wrong type. A legacy "auth_token" is moved into the secret store on the way.
  AppSettings get_settings();

  // Replaces the file atomically, then applies `auto_start`. Fails with
  // "Ayarlar kaydedilemedi: {}" (nothing applied) when the file can't be written.
  Status save_settings(const AppSettings& settings);

  // Creates or removes the login autostart entry; failures are ignored.
  void apply_auto_start(bool enabled);

 private:
  void migrate_legacy_token(const std::string& text, const std::filesystem::path& path);

  SecretStore& secrets_;
  LoginAutostart& autostart_;
};

}  // namespace melvora::session
