/*
 * Loads and saves the settings as a JSON file and moves a token found in that file into the secret
 * store. Loading reads the text, runs the token migration on it and then decodes that same text
 * strictly; text that can't be used gives default settings instead of an error. Saving replaces
 * the file first and switches login autostart afterwards. Both directions of the JSON conversion
 * rely on the same six keys.
 */
#include "session/settings_store.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/paths.h"
#include "core/strict_json.h"
#include "core/utf8.h"
#include "session/atomic_file.h"

namespace melvora::session {
namespace {

// The order is part of the format: read_field picks the member by index, and the array form is
// read by position. A new key needs its own case there, because the default branch takes
// verify_source.
constexpr const char* kKeys[] = {"base_folder", "user_name",  "user_email",
                                 "user_image",  "auto_start", "verify_source"};

// Throws a Json::exception, which get_settings catches and answers with default settings.
[[noreturn]] void wrong_type(const char* key, const Json& value) {
  throw Json::type_error::create(
      302, std::string("invalid type for `") + key + "`: " + value.type_name(), &value);
}

void read_text(const char* key, const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
  } else if (value.is_string()) {
    out = value.get<std::string>();
  } else {
    wrong_type(key, value);
  }
}

// Unlike the text fields, a flag may not be null: `"user_name": null` is accepted, `"auto_start":
// null` spoils the whole record.
void read_flag(const char* key, const Json& value, bool& out) {
  if (!value.is_boolean()) wrong_type(key, value);
  out = value.get<bool>();
}

void read_field(size_t index, const Json& value, AppSettings& s) {
  const char* key = kKeys[index];
  switch (index) {
    case 0:
      read_text(key, value, s.base_folder);
      break;
    case 1:
      read_text(key, value, s.user_name);
      break;
    case 2:
      read_text(key, value, s.user_email);
      break;
    case 3:
      read_text(key, value, s.user_image);
      break;
    case 4:
      read_flag(key, value, s.auto_start);
      break;
    default:
      read_flag(key, value, s.verify_source);
      break;
  }
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

void to_json(Json& j, const AppSettings& s) {
  // An unset text is written as null, which read_text turns back into unset, so a save and a load
  // agree.
  auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  j = Json::object();
  j["base_folder"] = text(s.base_folder);
  j["user_name"] = text(s.user_name);
  j["user_email"] = text(s.user_email);
  j["user_image"] = text(s.user_image);
  j["auto_start"] = s.auto_start;
  j["verify_source"] = s.verify_source;
}

void from_json(const Json& j, AppSettings& s) {
  // Filled separately so that a throw leaves `s` untouched. Keys absent from an object keep their
  // defaults, and unknown keys are ignored.
  AppSettings out;
  if (j.is_object()) {
    for (size_t i = 0; i < std::size(kKeys); ++i) {
      if (auto it = j.find(kKeys[i]); it != j.end()) read_field(i, *it, out);
    }
  } else if (j.is_array() && j.size() == std::size(kKeys)) {
    for (size_t i = 0; i < std::size(kKeys); ++i) read_field(i, j[i], out);
  } else {
    throw Json::type_error::create(
        302, std::string("invalid type: ") + j.type_name() + ", expected struct AppSettings", &j);
  }
  s = std::move(out);
}

std::string serialize(const AppSettings& s) {
  return Json(s).dump(2);
}

std::filesystem::path settings_path() {
  // Falls back to the working directory when there is no config folder. A failure to create the
  // folder is ignored here and surfaces when the file is written.
  std::filesystem::path dir = app_config_dir().value_or(std::filesystem::path("."));
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir / "settings.json";
}

SettingsStore::SettingsStore(session::SecretStore& secrets, LoginAutostart& autostart)
    : secrets_(secrets), autostart_(autostart) {}

AppSettings SettingsStore::get_settings() {
  const auto path = settings_path();
  auto text = read_file(path);
  if (!text || !is_valid_utf8(*text)) return {};

  // Runs before the strict parse, so a token is moved out even if the record is then rejected. The
  // file may be rewritten, but `text` is not changed.
  migrate_legacy_token(*text, path);

  // Decoded from the text as read; a repeated key makes the record unusable, like a wrong type.
  auto parsed = parse_strict_json(*text);
  if (!parsed) return {};
  try {
    return parsed->get<AppSettings>();
  } catch (const Json::exception&) {
    return {};
  }
}

void SettingsStore::migrate_legacy_token(const std::string& text,
                                         const std::filesystem::path& path) {
  // Generic JSON: sorted keys, and a repeated key simply keeps its last value.
  nlohmann::json object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded() || !object.is_object()) return;
  auto it = object.find("auth_token");
  // Without a non-empty token the file is not rewritten. The token is used through a reference
  // into `object`, so it must be stored before it is erased.
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return;

  (void)secrets_.write(session::kAccessAccount, it->get_ref<const std::string&>());
  // Out of the file whatever the store said, so the token never stays in the clear.
  object.erase(it);
  (void)session::replace_file(path, object.dump(2));
}

Status SettingsStore::save_settings(const AppSettings& settings) {
  const auto path = settings_path();
  // If the file can't be written, autostart is left alone, so it doesn't get ahead of the saved
  // setting.
  if (auto written = session::replace_file(path, serialize(settings)); !written)
    return fail("Ayarlar kaydedilemedi: " + written.error());
  apply_auto_start(settings.auto_start);
  return {};
}

// Runs on every successful save, even when the flag did not change. A failure to switch is
// dropped, and the save still counts as successful.
void SettingsStore::apply_auto_start(bool enabled) {
  if (enabled) {
    (void)autostart_.enable();
  } else {
    (void)autostart_.disable();
  }
}

}  // namespace melvora::session
