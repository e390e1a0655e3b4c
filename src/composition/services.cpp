#include "composition/services.h"

#include "build_config.h"
#include "core/clock.h"
#include "core/log.h"
#include "volume_watcher/mount_table.h"
#include "volume_watcher/volume_watcher.h"

namespace melvora {

void MainContextHold::acquire() {
  if (!held_) held_ = g_main_context_acquire(g_main_context_default()) != FALSE;
}

MainContextHold::~MainContextHold() {
  if (held_) g_main_context_release(g_main_context_default());
}

ReportSinkGuard::ReportSinkGuard(std::shared_ptr<CrashReporter> reporter) {
  // The sink keeps the reporter alive: a report in progress on another thread may still hold a
  // copy of it after the guard has gone.
  set_report_sink([reporter](ReportLevel level, std::string_view text) { reporter->capture(level, text); });
}

ReportSinkGuard::~ReportSinkGuard() { set_report_sink(nullptr); }

Services::Services(std::optional<Dsn> crash_dsn, TestHooks hooks_read)
    : hooks(std::move(hooks_read)),
      reporter(std::make_shared<CrashReporter>(std::move(crash_dsn), std::string("korvanex-desktop@") + build::kVersion,
                                               CrashReporter::default_environment())),
      delivery_verifier(std::string(build::kVersion)),
      secrets(build::kIdentifier),
      // A development build refreshes against the platform it was built for (kApiOrigin is
      // the production origin in a release build).
      session(secrets, app, SystemClock::instance(), build::kApiOrigin),
      autostart(build::kProductName, freedesktop::current_executable().value_or(std::filesystem::path())),
      settings(secrets, autostart),
      notifier(build::kProductName, build::kIdentifier),
      badge(std::string(build::kIdentifier) + ".desktop") {
  // Tests point the volume code at a fixture mount table and sysfs tree.
  if (hooks.mount_table || hooks.sysfs_block) {
    volume_watcher::VolumeSources sources;
    if (hooks.mount_table) sources.mount_table = *hooks.mount_table;
    if (hooks.sysfs_block) sources.sys_block_root = *hooks.sysfs_block;
    volume_watcher::set_volume_sources(sources);
  }
}

void Services::start_threads() {
  triggers.emplace(app, SystemClock::instance());
  volume_watcher = volume_watcher::start_volume_watcher(app, {.mount_table = volume_watcher::volume_sources().mount_table});
}

Services::~Services() {
  // From here on, work posted for the GUI thread stays queued (see MainContextHold).
  main_context.acquire();
  // 1. Our own threads.
  volume_watcher = {};
  triggers.reset();
  // 2. Listeners and long work: a copy or check in progress ends as cancelled instead of holding
  // the exit up for as long as it would take.
  auth_listeners.stop();
  copy_engine.cancel_copy();
  delivery_verifier.cancel();
  updater.updater.cancel();
  // 3. The ticker loop runs on the blocking pool and would keep it from draining.
  tray.stop();
  // 4. Commands still running finish; nothing queued after this runs.
  app.stop_workers();
}

}  // namespace melvora
