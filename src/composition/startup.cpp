#include "composition/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/application.h"
#include "app/crash_reporter.h"
#include "app/host_operations.h"
#include "build_config.h"
#include "composition/command_table.h"
#include "composition/event_handlers.h"
#include "composition/services.h"
#include "composition/tray_host.h"
#include "composition/triggers.h"
#include "composition/updater_operations.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/process.h"
#include "deep_link_inbox/deep_link_inbox.h"
#include "freedesktop/autostart.h"
#include "freedesktop/launcher_badge.h"
#include "freedesktop/scheme_registration.h"
#include "presence/global_shortcut.h"
#include "volume_watcher/volume_watcher.h"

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

// Lives as long as the process: handlers and threads keep references to these.
struct Desktop {
  explicit Desktop(Application& app) : tray(app) {}
  TrayHost tray;
  freedesktop::UnityLauncherBadge badge{std::string(build::kIdentifier) + ".desktop"};
  std::unique_ptr<presence::GlobalShortcut> shortcut;
};

void setup_hook(Application& app, Services& services, Desktop& desktop,
                const Application::Launch& launch) {
  // 1. Tray, with the icon variant of the main window's theme.
  if (auto tray = desktop.tray.start(prefers_dark()); !tray) {
    log_error(tray.error());
    std::exit(1);
  }

  // 2. Global shortcut; the outcome is kept for global_shortcut_status.
  auto shortcut = presence::register_global_shortcut([&app] { app.bring_forward("main"); });
  services.shortcut_status.emplace(shortcut.outcome);
  desktop.shortcut = std::move(shortcut.shortcut);

  // 3-5. Deep links: the inbox exists from the start (Services); register the scheme with the
  // desktop, then hand the first start-up link to the inbox.
  if (auto registered = freedesktop::register_app_scheme(); !registered)
    log_error("Failed to register the korvanex:// scheme: " + registered.error());
  const auto links = deep_link_inbox::find_deep_links(launch.args, build::kDeepLinkScheme);
  if (!links.empty()) services.inbox.offer(links.front());

  // 6. Listen to the six events the host handles.
  composition::register_event_handlers(
      [&app](std::string event, composition::EventHandler handler) { app.bus().listen(std::move(event), std::move(handler)); },
      desktop.tray, desktop.badge, app, services.inbox);

  // 7. Trigger threads and the resume detector.
  composition::start_trigger_threads(app, SystemClock::instance());

  // 8. The volume watcher. End-to-end runs point the volume code at a fixture mount table and
  // sysfs tree; honoured only under --automation, never in a user's session.
  if (app.automation()) {
    volume_watcher::VolumeSources sources;
    if (const char* table = std::getenv("MELVORA_MOUNT_TABLE"); table && *table) sources.mount_table = table;
    if (const char* block = std::getenv("MELVORA_SYSFS_BLOCK"); block && *block) sources.sys_block_root = block;
    volume_watcher::set_volume_sources(sources);
  }
  volume_watcher::start_volume_watcher(app, {.mount_table = volume_watcher::volume_sources().mount_table});

  // 9-10. Remove the legacy autostart entry, load the settings and apply auto_start.
  session::run_startup_autostart(services.settings, build::kProductName);

  // 11. Show the main window a moment after set-up, whatever the window-state file says.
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

void second_launch(Application& app, const Application::Launch& launch) {
  // Links travel as an event so that they take the same path as links opened while running.
  const auto links = deep_link_inbox::find_deep_links(launch.args, build::kDeepLinkScheme);
  if (!links.empty()) app.emit("deep-link://new-url", Json(links));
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
  // Never destroyed: detached threads and handlers use these until the process is gone.
  Application& app = *new Application();
  Services& services = *new Services(app);
  Desktop& desktop = *new Desktop(app);
  const Capability capability = load_capability();
  app.dispatcher().grant_operations(capability.operations);
  register_host_operations(app, capability);
  register_commands(app.dispatcher(), app, services);
  register_updater_operations(app);
  app.set_main_window_options(main_window_options());
  app.on_launch([&](const Application::Launch& launch) {
    if (launch.first)
      setup_hook(app, services, desktop, launch);
    else
      second_launch(app, launch);
  });

  // The program's path as started: after an update has replaced the file, /proc/self/exe still
  // names the old, deleted one, and a restart must start the new version.
  const auto executable = session::current_executable();

  // 4. Run until an explicit exit.
  const int code = app.run(argc, argv);
  set_report_sink(nullptr);
  discard_pending_update();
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
