#pragma once

namespace melvora {
// Start-up in order: crash reporting, the application layer and its services, the command
// table, the main window, then the set-up hook; returns when the process is to exit.
int run_app(int argc, char** argv);
}  // namespace melvora
