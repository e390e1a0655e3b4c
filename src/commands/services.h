#pragma once
// Objects created once at start-up and shared by commands and handlers (the managed state).
#include <memory>

namespace melvora {

struct Services {
};

}  // namespace melvora
