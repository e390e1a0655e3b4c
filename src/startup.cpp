#include "startup.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

#include "app/application.h"
#include "app/crash_reporter.h"
#include "app/host_operations.h"
#include "build_config.h"
#include "commands/command_table.h"
#include "commands/services.h"
#include "core/log.h"
#ifdef HAVE_MELVORA_VOLUME_WATCHER
#include "volume_watcher/volume_watcher.h"
#endif

namespace melvora {
namespace {

WindowOptions main_window_options() {
  WindowOptions o;
  o.label = "main";
  o.title = "Melvora";
  o.width = o.min_width = 420;
  o.height = o.min_height = 520;
  o.center = true;
  return o;
}

void setup_hook(Application& app, Services&, const Application::Launch&) {
#ifdef HAVE_MELVORA_VOLUME_WATCHER
  // 8. The volume watcher.
  volume_watcher::start_volume_watcher(app);
#endif

  // 11. Show the main window a moment after set-up, whatever the window state file says.
  std::thread([&app] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app.run_on_main([&app] {
      if (GtkWindow* w = app.window("main")) {
        gtk_widget_show(GTK_WIDGET(w));
        gtk_window_present(w);
      }
    });
  }).detach();
}

void second_launch(Application& app, Services&, const Application::Launch&) {
  app.bring_forward("main");
}

}  // namespace

int run_app(int argc, char** argv) {
  // 1. Crash reporting; its guard lives until the process ends.
  auto dsn = parse_dsn(build::kCrashDsn);
  if (!dsn) {
    std::fprintf(stderr, "%s\n", dsn.error().c_str());
    return 1;
  }
  auto reporter = std::make_shared<CrashReporter>(
      *dsn, std::string("korvanex-desktop@") + build::kVersion, CrashReporter::default_environment());
  set_report_sink([reporter](ReportLevel level, std::string_view text) { reporter->capture(level, text); });

  // 2-3. The application layer with its services, the command table and the grants.
  Application app;
  Services services;
  const Capability capability = load_capability();
  app.dispatcher().grant_operations(capability.operations);
  register_host_operations(app, capability);
  register_commands(app, services);
  app.set_main_window_options(main_window_options());
  app.on_launch([&](const Application::Launch& launch) {
    if (launch.first)
      setup_hook(app, services, launch);
    else
      second_launch(app, services, launch);
  });

  // 4. Run until an explicit exit.
  const int code = app.run(argc, argv);
  set_report_sink(nullptr);
  if (restart_requested()) {
    execv("/proc/self/exe", argv);
    std::perror("restart failed");
  }
  return code;
}

}  // namespace melvora
