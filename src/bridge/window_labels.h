#pragma once
// Labels of the application's existing windows. Windows are made on the GUI thread, but event
// handlers and commands on other threads ask whether one exists: the set has its own lock.
#include <mutex>
#include <set>
#include <string>

namespace melvora {

class WindowLabels {
 public:
  void add(const std::string& label) {
    std::lock_guard lock(mutex_);
    labels_.insert(label);
  }
  bool contains(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return labels_.contains(label);
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> labels_;
};

}  // namespace melvora
