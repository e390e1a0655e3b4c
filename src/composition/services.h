#pragma once
// Every object that lives as long as the application, built in one place and destroyed in one
// stated order. Commands, event handlers and threads hold references into this object only.
#include <memory>
#include <optional>
#include <thread>

#include "app/application.h"
#include "app/host_operations.h"
#include "auth_server/auth_listener.h"
#include "bridge/crash_reporter.h"
#include "bridge/http_fetch.h"
#include "composition/tray_host.h"
#include "host_rules/triggers.h"
#include "composition/updater_operations.h"
#include "http/http_client.h"
#include "core/test_hooks.h"
#include "deep_link_inbox/deep_link_inbox.h"
#include "file_ops/copy_engine.h"
#include "file_ops/delivery_verify.h"
#include "freedesktop/autostart.h"
#include "freedesktop/launcher_badge.h"
#include "notifications/desktop_notifier.h"
#include "presence/global_shortcut.h"
#include "session/secret_store.h"
#include "session/session_service.h"
#include "session/settings_store.h"

namespace melvora {

// Holds the GUI thread's main context while the services go away, so that work other threads
// post for the GUI thread waits in the queue instead of running on the posting thread (GLib runs
// it there when nobody owns the context, as after the loop has ended).
class MainContextHold {
 public:
  MainContextHold() = default;
  ~MainContextHold();
  MainContextHold(const MainContextHold&) = delete;
  MainContextHold& operator=(const MainContextHold&) = delete;
  void acquire();

 private:
  bool held_ = false;
};

// Routes report_message to the crash reporter from construction until destruction.
class ReportSinkGuard {
 public:
  explicit ReportSinkGuard(std::shared_ptr<CrashReporter> reporter);
  ~ReportSinkGuard();
  ReportSinkGuard(const ReportSinkGuard&) = delete;
  ReportSinkGuard& operator=(const ReportSinkGuard&) = delete;
};

// Members are constructed in the order written and destroyed in reverse, after ~Services has
// first (1) stopped and joined the host's own threads (volume watcher, triggers), (2) stopped the
// sign-in listeners and cancelled long work (copy, delivery check, update download), (3) ended the
// tray ticker and (4) drained and joined the application's command pools. After that no thread
// of ours is left that could reach a member, and the members go from the last written up:
// desktop pieces, updater, notifier, HTTP capability and client, domain services, the
// application (windows, dispatcher, pools), the report sink, and last the crash reporter, which
// sends what is queued within its drain limit.
class Services {
 public:
  // `crash_dsn` as parsed from the build; the hooks as read once at start-up.
  Services(std::optional<Dsn> crash_dsn, TestHooks hooks);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Set-up steps 7 and 8: the trigger threads with the resume detector, and the volume watcher.
  void start_threads();

  const TestHooks hooks;
  const std::shared_ptr<CrashReporter> reporter;
  ReportSinkGuard report_sink{reporter};
  Application app;
  MainContextHold main_context;
  const Capability capability = load_capability();

  // Domain services.
  deep_link_inbox::DeepLinkInbox inbox;
  // Written once at set-up (step 2), read by global_shortcut_status afterwards.
  std::optional<presence::GlobalShortcutStatus> shortcut_status;
  file_ops::CopyEngine copy_engine;
  file_ops::DeliveryVerifier delivery_verifier;
  session::LibsecretStore secrets;
  session::SessionService session;
  freedesktop::AutostartEntry autostart;
  session::SettingsStore settings;
  auth_server::AuthListeners auth_listeners{app};

  // The UI's HTTP capability on the host's one HTTP client (its own thread), notifications and
  // the updater.
  http::HttpClient http_client;
  UiHttp ui_http{http_client, capability.http_scope};
  notifications::DesktopNotifier notifier;
  UpdaterState updater{hooks};

  // Desktop integration.
  TrayHost tray{app};
  freedesktop::UnityLauncherBadge badge;
  std::unique_ptr<presence::GlobalShortcut> shortcut;

  // Threads, last: the first to stop.
  std::optional<composition::TriggerThreads> triggers;
  std::jthread volume_watcher;
};

}  // namespace melvora
