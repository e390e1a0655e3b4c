#pragma once
// Hands URLs and paths to the desktop's default application through the usual launcher
// programs, started fully detached so that the app never waits for (or reaps) them.
#include <string>

#include "core/result.h"

namespace melvora::freedesktop {

// Starts the first launcher that can be started ("xdg-open", "gio open", "gnome-open",
// "kde-open") with `target` as its one argument, never through a shell. On failure the error
// is the system's text of the last attempt. Returns as soon as the launcher runs.
Status open_with_default_app(const std::string& target);

// "Tarayıcı açılamadı: {}" when no launcher could be started.
Status open_url_in_browser(const std::string& url);

// "Dosya yöneticisi açılamadı: {}" when `path` can't be reached or no launcher could be started.
Status open_folder_in_finder(const std::string& path);

}  // namespace melvora::freedesktop
