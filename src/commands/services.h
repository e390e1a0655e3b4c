#pragma once
// Objects created once at start-up and shared by commands and handlers (the managed state).
#include <memory>

#include <optional>

#include "deep_link_inbox/deep_link_inbox.h"
#include "presence/global_shortcut.h"

namespace melvora {

struct Services {
  deep_link_inbox::DeepLinkInbox inbox;
  // Written once at set-up (step 2), read by global_shortcut_status afterwards.
  std::optional<presence::GlobalShortcutStatus> shortcut_status;
};

}  // namespace melvora
