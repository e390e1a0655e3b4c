#pragma once
// The volume watcher: polls the mount table and tells the UI when a user volume appears or goes.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/event_sink.h"
#include "volume_watcher/mount_table.h"

namespace melvora::volume_watcher {

inline constexpr const char* kVolumeMountedEvent = "volume-mounted";
inline constexpr const char* kVolumeUnmountedEvent = "volume-unmounted";

// The mount points of the table's volume candidates, duplicates merged.
std::set<std::string> scan_volume_paths(const std::filesystem::path& mount_table);

// One watcher's state; used by a single thread.
class VolumeWatcher {
 public:
  VolumeWatcher(EventSink& sink, std::filesystem::path mount_table);

  // The first scan: records what is already mounted, announces nothing.
  void start();
  // One cycle: every new mount point as "volume-mounted", then every vanished one as
  // "volume-unmounted" with the name recorded when it was first seen.
  void poll();

 private:
  void emit(const char* event, const std::string& name, const std::string& path);

  EventSink& sink_;
  std::filesystem::path mount_table_;
  std::set<std::string> previous_;
  std::map<std::string, std::string> names_;
};

struct VolumeWatcherOptions {
  std::filesystem::path mount_table = kMountTablePath;
  std::chrono::milliseconds period{2000};
  // Shared with the thread; the system clock when null.
  std::shared_ptr<Clock> clock;
  // A second way to end the thread, beside the returned thread's own stop request.
  std::stop_token stop;
};

// Started once at set-up: a thread that scans once, then polls every `period` until it is asked
// to stop; destroying the returned thread stops and joins it. `sink` must outlive the thread.
[[nodiscard]] std::jthread start_volume_watcher(EventSink& sink, VolumeWatcherOptions options = {});

}  // namespace melvora::volume_watcher
