/*
 * Turns periodic readings of the mount table into mounted and unmounted events. start() takes the
 * baseline, and each poll() compares a new scan with previous_, then makes that scan the next
 * baseline. names_ keeps the name sent at mounting so the unmount event can repeat it. The thread
 * function builds its own watcher, so this state never crosses threads, and it sleeps before the
 * first poll.
 */
#include "volume_watcher/volume_watcher.h"

#include <exception>
#include <thread>
#include <utility>

#include "volume_watcher/volumes.h"

namespace melvora::volume_watcher {

std::set<std::string> scan_volume_paths(const std::filesystem::path& mount_table) {
  std::set<std::string> paths;
  for (MountEntry& entry : read_mount_table(mount_table)) {
    if (is_volume_candidate(entry)) paths.insert(std::move(entry.mount_point));
  }
  return paths;
}

VolumeWatcher::VolumeWatcher(EventSink& sink, std::filesystem::path mount_table)
    : sink_(sink), mount_table_(std::move(mount_table)) {}

void VolumeWatcher::start() {
  previous_ = scan_volume_paths(mount_table_);
  for (const std::string& path : previous_) names_[path] = volume_name(path);
}

void VolumeWatcher::poll() {
  std::set<std::string> current = scan_volume_paths(mount_table_);
  for (const std::string& path : current) {
    if (previous_.contains(path)) continue;
    std::string name = volume_name(path);
    names_[path] = name;
    emit(kVolumeMountedEvent, name, path);
  }
  for (const std::string& path : previous_) {
    if (current.contains(path)) continue;
    std::string name;
    if (auto it = names_.find(path); it != names_.end()) {
      name = std::move(it->second);
      names_.erase(it);
    } else {
      name = volume_name(path);
    }
    emit(kVolumeUnmountedEvent, name, path);
  }
  // Replaced only now, since both loops need the old set: with {a, b} before and {b, c} now, c is
  // announced first, then a as gone.
  previous_ = std::move(current);
}

void VolumeWatcher::emit(const char* event, const std::string& name, const std::string& path) {
  // A failed emission must not end the watcher; the next cycle goes on regardless.
  try {
    sink_.emit(event, Json(VolumePayload{name, path}));
  } catch (const std::exception&) {
  }
}

std::jthread start_volume_watcher(EventSink& sink, VolumeWatcherOptions options) {
  return std::jthread([&sink, options = std::move(options)](std::stop_token own) {
    Clock& clock = options.clock ? *options.clock : static_cast<Clock&>(SystemClock::instance());
    const auto stopped = [&] { return own.stop_requested() || options.stop.stop_requested(); };
    VolumeWatcher watcher(sink, options.mount_table);
    watcher.start();
    while (!stopped()) {
      if (!clock.sleep_unless_stopped(options.period, own)) break;
      // The sleep is handed only the thread's own token, so a request through options.stop is
      // noticed here, before another poll.
      if (stopped()) break;
      watcher.poll();
    }
  });
}

}  // namespace melvora::volume_watcher
