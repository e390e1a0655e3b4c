#pragma once
// The launcher badge over the desktop's launcher-entry signal (com.canonical.Unity.LauncherEntry
// "Update"), which docks such as Dash to Dock, Plank and the KDE task manager follow.
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>

#include "core/glib_handles.h"
#include "core/launcher_badge.h"

namespace melvora::freedesktop {

class UnityLauncherBadge final : public LauncherBadge {
 public:
  // `desktop_file_id` names the application's desktop entry, e.g. "com.ostrana.korvanex.desktop".
  explicit UnityLauncherBadge(std::string desktop_file_id);
  ~UnityLauncherBadge() override;
  UnityLauncherBadge(const UnityLauncherBadge&) = delete;
  UnityLauncherBadge& operator=(const UnityLauncherBadge&) = delete;

  // Broadcasts the count (or its removal) on the session bus; no bus means no badge. Any thread.
  void set_count(std::optional<uint64_t> count) override;

  const std::string& app_uri() const { return app_uri_; }
  const std::string& object_path() const { return object_path_; }

 private:
  std::string app_uri_;
  std::string object_path_;
  std::mutex mutex_;  // guards the lazily opened connection
  glib::GObjectPtr<GDBusConnection> bus_;
};

inline constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";

// The "Update" signal's parameters: (app URI, {"count": int64, "count-visible": bool}).
GVariant* launcher_entry_update_parameters(const std::string& app_uri,
                                           std::optional<uint64_t> count);

}  // namespace melvora::freedesktop
