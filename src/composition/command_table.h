#pragma once
// The one table of every command the UI may invoke: built here, installed by the dispatcher.
#include "bridge/dispatcher.h"

namespace melvora {

class Application;
struct Capability;
struct Services;

// The domain commands, one line each, then what the application layer (window, app, process,
// dialogs), the HTTP capability, notifications and the updater offer.
CommandTable command_table(Application& app, Services& services, const Capability& capability);

}  // namespace melvora
