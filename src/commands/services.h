#pragma once
// Objects created once at start-up and shared by commands and handlers (the managed state).
#include <memory>

#include "deep_link_inbox/deep_link_inbox.h"

namespace melvora {

struct Services {
  deep_link_inbox::DeepLinkInbox inbox;
};

}  // namespace melvora
