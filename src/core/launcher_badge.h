#pragma once
// The badge on the application's launcher entry, as the event handlers drive it. Implemented over
// the desktop's launcher-entry signal in freedesktop/; here so that neither side reaches upward.
#include <cstdint>
#include <optional>

namespace melvora {

// A count shows the badge, nothing removes it. Failures are ignored.
class LauncherBadge {
 public:
  virtual ~LauncherBadge() = default;
  virtual void set_count(std::optional<uint64_t> count) = 0;
};

}  // namespace melvora
