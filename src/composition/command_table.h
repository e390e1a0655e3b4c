#pragma once
// The command table knows the dispatcher, the application as AppHandle and the services; no GTK.

namespace melvora {

class AppHandle;
class Dispatcher;
struct Services;

// Every host command the UI may invoke, one line each.
void register_commands(Dispatcher& dispatcher, AppHandle& app, Services& services);

}  // namespace melvora
