#pragma once
// The host operations the UI may invoke as "host:<operation>" (window, app, process, dialogs),
// and the capability that grants them.
#include <set>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "core/json.h"

namespace melvora {

class Application;
struct TestHooks;

struct Capability {
  std::vector<std::string> windows;
  std::set<std::string> operations;
  std::vector<std::string> http_scope;  // URL patterns ending in "/*"
};

// The compiled-in capability with the build's host names filled in.
Capability load_capability();

// The window, app, process and dialog operations; the dialogs answer by themselves when a test
// hook says so.
CommandTable host_operation_commands(Application& app, const TestHooks& hooks);

// The windows' current theme is dark (the app's own choice, else the desktop's theme name).
bool prefers_dark();

// Set by process.restart: main() starts the program again once the loop has ended.
bool restart_requested();

}  // namespace melvora
