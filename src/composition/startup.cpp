#include "composition/startup.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/application.h"
#include "bridge/crash_reporter.h"
#include "app/host_operations.h"
#include "build_config.h"
#include "composition/command_table.h"
#include "host_rules/event_handlers.h"
#include "composition/services.h"
#include "core/log.h"
#include "core/process.h"
#include "core/shutdown_deadline.h"
#include "core/test_hooks.h"
#include "deep_link_inbox/deep_link_inbox.h"
#include "freedesktop/autostart.h"
#include "freedesktop/scheme_registration.h"
#include "presence/global_shortcut.h"

namespace melvora {
namespace {

// Long enough for the crash reporter's own drain limit (2 s) and the pools' short commands.
constexpr std::chrono::milliseconds kShutdownLimit{5000};

WindowOptions main_window_options() {
  WindowOptions o;
  o.label = "main";
  o.title = "Melvora";
  o.width = o.min_width = 420;
  o.height = o.min_height = 520;
  o.center = true;
  return o;
}

void setup_hook(Services& services, const Application::Launch& launch) {
  Application& app = services.app;
  // 1. Tray, with the icon variant of the main window's theme.
  if (auto tray = services.tray.start(prefers_dark()); !tray) {
    log_error(tray.error());
    std::exit(1);
  }

  // 2. Global shortcut; the outcome is kept for global_shortcut_status.
  auto shortcut = presence::register_global_shortcut([&app] { app.bring_forward("main"); });
  services.shortcut_status.emplace(shortcut.outcome);
  services.shortcut = std::move(shortcut.shortcut);

  // 3-5. Deep links: the inbox exists from the start (Services); register the scheme with the
  // desktop, then hand the first start-up link to the inbox.
  if (auto registered = freedesktop::register_app_scheme(); !registered)
    log_error("Failed to register the korvanex:// scheme: " + registered.error());
  const auto links = deep_link_inbox::find_deep_links(launch.args, build::kDeepLinkScheme);
  if (!links.empty()) services.inbox.offer(links.front());

  // 6. Listen to the six events the host handles.
  composition::register_event_handlers(
      [&app](std::string event, composition::EventHandler handler) { app.bus().listen(std::move(event), std::move(handler)); },
      services.tray, services.badge, app, services.inbox);

  // 7-8. Trigger threads with the resume detector, and the volume watcher.
  services.start_threads();

  // 9-10. Remove the legacy autostart entry, load the settings and apply auto_start.
  freedesktop::run_startup_autostart(services.settings, build::kProductName);

  // 11. Show the main window a moment after set-up, whatever the window-state file says. A timer
  // on the GUI loop, not a thread: it can not outlive the application.
  g_timeout_add(300, +[](gpointer data) -> gboolean {
    auto& app = *static_cast<Application*>(data);
    if (GtkWindow* w = app.window("main")) {
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_present(w);
    }
    return G_SOURCE_REMOVE;
  }, &app);
}

void second_launch(Application& app, const Application::Launch& launch) {
  // Links travel as an event so that they take the same path as links opened while running.
  const auto links = deep_link_inbox::find_deep_links(launch.args, build::kDeepLinkScheme);
  if (!links.empty()) app.emit("deep-link://new-url", Json(links));
  app.bring_forward("main");
}

}  // namespace

int run_app(int argc, char** argv) {
  // 1. Crash reporting (the reporter lives in Services, first built and last gone).
  auto dsn = parse_dsn(build::kCrashDsn);
  if (!dsn) {
    std::fprintf(stderr, "%s\n", dsn.error().c_str());
    return 1;
  }

  // The program's path as started: after an update has replaced the file, /proc/self/exe still
  // names the old, deleted one, and a restart must start the new version.
  const auto executable = freedesktop::current_executable();

  int code = 0;
  {
    // 2-3. The application layer with its services, the command table and the grants; the test
    // hooks are read here, once.
    auto owned = std::make_unique<Services>(*dsn, read_test_hooks());
    Services& services = *owned;
    Application& app = services.app;
    app.dispatcher().grant_operations(services.capability.operations);
    app.dispatcher().install(command_table(services));
    app.set_main_window_options(main_window_options());
    app.on_launch([&services](const Application::Launch& launch) {
      if (launch.first)
        setup_hook(services, launch);
      else
        second_launch(services.app, launch);
    });

    // 4. Run until an explicit exit.
    code = app.run(argc, argv);
    // Stop every thread and destroy the services in their stated order (the updater removes a
    // downloaded update that was never installed), but never for longer than the limit: a
    // command still waiting on the network must not keep the bus name from the next launch.
    ShutdownDeadline deadline(kShutdownLimit, [code] {
      std::fprintf(stderr, "Shutting down took longer than %lld s; leaving now.\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kShutdownLimit).count()));
      std::_Exit(code);
    });
    owned.reset();
  }
  if (restart_requested()) {
    // The new run starts from the user's environment too, not from what this run set for itself.
    const std::vector<std::string> env = environment_for_children();
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(executable ? executable->c_str() : "/proc/self/exe", argv, envp.data());
    std::perror("restart failed");
  }
  return code;
}

}  // namespace melvora
