#pragma once
// Registers the application with the desktop as the handler of its URL scheme: a desktop entry
// whose Exec takes the link (%u) and the x-scheme-handler default in the user's mimeapps.list.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace melvora::freedesktop {

struct SchemeHandler {
  std::string scheme;           // "korvanex"
  std::string desktop_file_id;  // file name of the entry, e.g. "com.ostrana.korvanex-handler.desktop"
  std::string app_name;         // Name= of the entry
  std::filesystem::path executable;
};

struct XdgDirs {
  std::filesystem::path data_home;    // entries go to data_home/applications
  std::filesystem::path config_home;  // mimeapps.list lives here
};

// $XDG_DATA_HOME and $XDG_CONFIG_HOME when absolute, else ~/.local/share and ~/.config.
std::optional<XdgDirs> xdg_dirs_from_env();

// One Exec argument quoted and escaped as the desktop entry format wants it (before the key
// file's own string escaping). Fails for control characters, which Exec can't carry.
Result<std::string> desktop_exec_argument(const std::string& arg);

// The desktop entry's text.
Result<std::string> scheme_handler_entry(const SchemeHandler& handler);

// Writes the entry and the default association, then refreshes the desktop database when
// update-desktop-database is installed. The error is an English text for the diagnostic line.
Status register_scheme_handler(const SchemeHandler& handler, const XdgDirs& dirs);

// The same for this build ("korvanex", the bundle identifier, the running executable) in the
// directories of the environment.
Status register_app_scheme();

}  // namespace melvora::freedesktop
