#pragma once
#include "app/application.h"

namespace melvora {

// The updater's operations for the UI (check, download, install, download and install); their
// progress reaches the windows as "updater://progress" events.
void register_updater_operations(Application& app);

}  // namespace melvora
