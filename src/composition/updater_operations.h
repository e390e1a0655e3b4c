#pragma once
#include "app/application.h"

namespace melvora {

// The updater's operations for the UI (check, download, install, download and install); their
// progress reaches the windows as "updater://progress" events.
void register_updater_operations(Application& app);
// Removes a downloaded update that was never installed; called once the app's loop has ended.
void discard_pending_update();

}  // namespace melvora
