#pragma once
// Hands URLs and paths to the desktop's default application through the usual launcher
// programs, started fully detached so that the app never waits for (or reaps) them.
#include <string>
#include <string_view>

#include "core/result.h"

namespace melvora::freedesktop {

// Starts the first launcher that can be started ("xdg-open", "gio open", "gnome-open",
// "kde-open") with `target` as its one argument, never through a shell. On failure the error
// is the system's text of the last attempt. A target starting with "-" is refused (the launchers
// would take it for an option). Returns as soon as the launcher runs.
Status open_with_default_app(const std::string& target);

// Web and mail addresses only: http and https with a host, or mailto (schemes in any case).
bool is_browser_url(std::string_view url);

// Opens a web or mail address (is_browser_url) and nothing else. "Tarayıcı açılamadı: {}" when
// the address is refused or no launcher could be started.
Status open_url_in_browser(const std::string& url);

// "Dosya yöneticisi açılamadı: {}" when `path` can't be reached or no launcher could be started.
Status open_folder_in_finder(const std::string& path);

}  // namespace melvora::freedesktop
