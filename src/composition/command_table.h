#pragma once
#include "app/application.h"

namespace melvora {

struct Services;

// Every host command the UI may invoke, one line each.
void register_commands(Application& app, Services& services);

}  // namespace melvora
