#pragma once
// The one table of every command the UI may invoke: built here, installed by the dispatcher.
#include "bridge/dispatcher.h"

namespace melvora {

class Services;

// The domain commands, one line each, then what the application layer (window, app, process,
// dialogs), the HTTP capability, notifications and the updater offer. Every command uses only
// `services`, which must outlive the table's last call.
CommandTable command_table(Services& services);

}  // namespace melvora
