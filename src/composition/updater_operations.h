#pragma once
#include "app/application.h"
#include "core/process.h"
#include "core/test_hooks.h"
#include "updater/update_service.h"

namespace melvora {

// The updater and the runner it starts the installer with; one per application, in Services.
struct UpdaterState {
  explicit UpdaterState(const TestHooks& hooks);
  SpawnProcessRunner runner;
  updater::Updater updater;
};

// The updater's operations for the UI (check, download, install, download and install); their
// progress reaches the windows as "updater://progress" events. `state` and `app` must outlive the
// table's last call.
CommandTable updater_commands(Application& app, UpdaterState& state);

}  // namespace melvora
