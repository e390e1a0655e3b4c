/*
 * Turns login autostart on and off by writing or deleting one desktop entry in the autostart
 * folder of the user's configuration directory. Enabling builds the text from the name and
 * executable, creates the folder and replaces the file; disabling needs only the path. The path is
 * worked out anew on every call, so the file itself is the only record of whether autostart is on.
 * At startup the entry under the legacy name goes first, then the stored setting is applied
 * through the settings store.
 */
#include "freedesktop/autostart.h"

#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "session/atomic_file.h"
#include "session/settings_store.h"

namespace melvora::freedesktop {
namespace {

// One Exec argument: quoted, with the characters that stay special inside quotes escaped, then
// the value-level escaping of desktop entries (backslash doubled, % as %%).
Result<std::string> exec_argument(const std::string& raw) {
  // The two passes can't be swapped, because a reader undoes the value-level escaping before the
  // quoting: /a$b becomes "/a\$b" after the first loop and "/a\\$b" after the second.
  std::string quoted = "\"";
  for (const char c : raw) {
    // Without the cast, UTF-8 bytes above 0x7f could compare as negative and be refused as control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return fail("the executable path contains a control character");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (const char c : quoted) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '%')
      value += "%%";
    else
      value.push_back(c);
  }
  return value;
}

}  // namespace

AutostartEntry::AutostartEntry(std::string name, std::filesystem::path executable)
    : name_(std::move(name)), executable_(std::move(executable)) {}

Result<std::filesystem::path> AutostartEntry::path() const {
  auto config = user_config_dir();
  if (!config) return fail("the configuration folder can't be determined");
  return *config / "autostart" / (name_ + ".desktop");
}

Result<std::string> AutostartEntry::desktop_entry(std::string_view name,
                                                  const std::filesystem::path& executable) {
  if (executable.empty()) return fail("the executable path is unknown");
  // A newline would end the Name line and let the rest of the name be read as further keys.
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20)
      return fail("the entry name contains a control character");
  }
  auto exec = exec_argument(executable.string());
  if (!exec) return fail(exec.error());
  const std::string n(name);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         n +
         "\n"
         "Comment=" +
         n +
         " startup script\n"
         "Exec=" +
         *exec +
         "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

Status AutostartEntry::enable() {
  auto file = path();
  if (!file) return fail(file.error());
  auto text = desktop_entry(name_, executable_);
  if (!text) return fail(text.error());
  std::error_code ec;
  // A folder that already exists is no error, so enabling twice just rewrites the entry.
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return fail(ec.message());
  return session::replace_file(*file, *text);
}

Status AutostartEntry::disable() {
  auto file = path();
  if (!file) return fail(file.error());
  std::error_code ec;
  std::filesystem::remove(*file, ec);  // false without error when there is nothing to remove
  if (ec) return fail(ec.message());
  return {};
}

bool AutostartEntry::exists() const {
  auto file = path();
  std::error_code ec;
  // The overload taking an error code doesn't throw, so a failed lookup reads as false, as does a
  // path that can't be resolved.
  return file && std::filesystem::exists(*file, ec);
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return fail("can't determine the executable's path");
  return exe;
}

std::optional<std::string> legacy_autostart_name(std::string_view product_name) {
  // The dot is part of the name, so the file looked for is "Ostrana..desktop".
  if (product_name == "Melvora") return std::string("Ostrana.");
  if (product_name == "Melvora Dev") return std::string("Ostrana. Dev");
  return std::nullopt;
}

void remove_legacy_autostart(std::string_view product_name,
                             const std::function<Result<std::filesystem::path>()>& executable) {
  const auto legacy = legacy_autostart_name(product_name);
  if (!legacy) return;
  Status removed;
  if (auto exe = executable()) {
    removed = AutostartEntry(*legacy, *exe).disable();
  } else {
    removed = fail(exe.error());
  }
  if (!removed) {
    log_error("Failed to delete the autostart entry named " + *legacy);
    report_message(ReportLevel::Warning,
                   "Desktop: failed to delete the autostart entry named " + *legacy);
  }
}

void run_startup_autostart(session::SettingsStore& settings, std::string_view product_name) {
  // A failure here is only reported, so the setting below is applied either way.
  remove_legacy_autostart(product_name);
  settings.apply_auto_start(settings.get_settings().auto_start);
}

}  // namespace melvora::freedesktop
