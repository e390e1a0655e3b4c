/*
 * Builds the table that links each command name to a handler and a placement. The domain commands
 * come first; those of the application layer, HTTP, notifications and the updater are then
 * appended, and the caller installs the result in the dispatcher. Handlers work on the shared
 * objects in Services through references and read their state only when called. Placement decides
 * what may overlap: quick calls and cancellations use Main, long file and device work uses
 * Blocking, and session changes use Serial.
 */
#include "composition/command_table.h"

#include "app/application.h"
#include "app/host_operations.h"
#include "bridge/http_fetch.h"
#include "bridge/ipc_protocol.h"
#include "auth_server/auth_listener.h"
#include "briefings/briefings.h"
#include "build_config.h"
#include "composition/services.h"
#include "composition/updater_operations.h"
#include "core/app_handle.h"
#include "file_ops/delivery_verify.h"
#include "file_ops/media_listing.h"
#include "file_ops/previews.h"
#include "file_ops/transfer_report.h"
#include "freedesktop/opener.h"
#include "notifications/notification_operations.h"
#include "presence/global_shortcut.h"
#include "presence/idle_time.h"
#include "volume_watcher/volume_eject.h"
#include "volume_watcher/volumes.h"

namespace melvora {

namespace {

// The lambdas capture the objects behind app and s, not the parameters themselves, so they stay
// valid after this function returns, for as long as Services lives.
CommandTable domain_commands(AppHandle& app, Services& s) {
  CommandTable d;
  constexpr auto Main = Placement::Main, Blocking = Placement::Blocking, Serial = Placement::Serial;

  // Settings and session. Start, end and refresh share one serial queue: they never overlap
  // and a waiting call never holds a pool worker.
  d.add("get_settings", Main, {}, [&s] { return s.settings.get_settings(); });
  d.add("save_settings", Main, {"settings"}, [&s](session::AppSettings v) { return s.settings.save_settings(v); });
  d.add("get_auth_token", Main, {}, [&s] { return s.session.get_auth_token(); });
  d.add("get_refresh_token", Main, {}, [&s] { return s.session.get_refresh_token(); });
  // The names match the handler's parameters by position: accessToken fills access, refreshToken
  // fills refresh and expiresIn fills expires_in. Change both lists together.
  d.add("start_session", Serial, {"accessToken", "refreshToken", "expiresIn"},
        [&s](std::string access, std::string refresh, uint64_t expires_in) {
          return s.session.start_session(access, refresh, expires_in);
        });
  d.add("end_session", Serial, {}, [&s] { s.session.end_session(); });
  d.add("refresh_session", Serial, {"apiUrl"}, [&s](std::string api_url) { return s.session.refresh_session(api_url); });

  // Sign-in and links.
  d.add("start_auth_listener", Main, {}, [&s] { return s.auth_listeners.start(); });
  d.add("take_pending_deep_link", Main, {}, [&s] { return deep_link_inbox::take_pending_deep_link(s.inbox); });

  // Volumes and media ingest.
  d.add("list_volumes", Blocking, {}, &volume_watcher::list_volumes);
  d.add("eject_volume", Blocking, {"volumePath"}, &volume_watcher::eject_volume);
  d.add("detect_media_roots", Blocking, {"volumePath"}, &file_ops::detect_media_roots);
  d.add("list_media_files", Blocking, {"rootPath"}, &file_ops::list_media_files_json);
  d.add_form(file_ops::kMediaFilesCompactForm);
  d.add("copy_assignments", Blocking,
        {"allFiles", "assignments", "keepSource", "verifySource", std::string(Dispatcher::kWholeArgs)},
        [&s, &app](std::vector<file_ops::MediaFile> files, std::vector<file_ops::CopyAssignment> assignments,
                   bool keep_source, bool verify_source,
                   Json args) -> Result<std::vector<file_ops::CopyResult>> {
          // The options are parsed before the copy engine is called, so a bad one answers
          // InvalidArgs with nothing copied.
          auto options = file_ops::copy_options_from(args);
          if (!options) return fail(ErrorCode::InvalidArgs, options.error());
          return s.copy_engine.copy_assignments(app, files, assignments, keep_source, verify_source, *options);
        });
  // Placed on Main so that it does not have to wait for a Blocking worker while copies occupy
  // them. It must reach the same copy_engine that runs the copy, which is why the engine lives in
  // Services.
  d.add("cancel_copy", Main, {}, [&s] { s.copy_engine.cancel_copy(); });
  d.add("verify_delivery", Blocking, {"path"},
        [&s, &app](std::string path) { return s.delivery_verifier.verify(app, path); });
  d.add("cancel_verify_delivery", Main, {}, [&s] { s.delivery_verifier.cancel(); });
  // Only a report of ours is handed to the desktop's opener, never another file the page names.
  d.add("open_transfer_report", Main, {"path"}, [](std::string path) -> Status {
    // This test must stay ahead of the opener call; when it fails, its own error is returned and
    // nothing is opened.
    if (auto ok = file_ops::check_report_path(path); !ok) return ok;
    if (auto opened = freedesktop::open_with_default_app(path); !opened)
      return fail("Rapor açılamadı: " + opened.error());
    return {};
  });
  d.add("generate_thumbnail", Blocking, {"path", "size"}, &file_ops::generate_thumbnail);
  d.add("video_duration", Blocking, {"path"}, &file_ops::video_duration);
  d.add("generate_video_frame", Blocking, {"path", "timestamp"}, &file_ops::generate_video_frame);
  d.add("get_available_disk_space", Main, {"path"}, &file_ops::get_available_disk_space);
  d.add("paths_on_same_device", Main, {"first", "second"}, &file_ops::paths_on_same_device);

  // Desktop.
  d.add("open_folder_in_finder", Main, {"path"}, &freedesktop::open_folder_in_finder);
  d.add("open_url_in_browser", Main, {"url"}, &freedesktop::open_url_in_browser);
  d.add("list_briefings", Main, {}, [] { return briefings::list_briefings(); });
  d.add("read_briefing", Main, {"id"}, &briefings::read_briefing);
  // The table is built before the launch handler runs, when shortcut_status is still empty.
  // Looking it up inside the lambda picks up the value stored later; until then the function gets
  // a null pointer.
  d.add("global_shortcut_status", Main, {}, [&s] {
    return presence::global_shortcut_status(s.shortcut_status ? &*s.shortcut_status : nullptr);
  });
  // A failed idle query answers 0, never "Thread hatası".
  d.add("get_idle_seconds", Blocking, {}, []() -> uint64_t {
    try {
      return presence::get_idle_seconds();
    } catch (...) {
      // The lambda declares its return type, so this plain 0 becomes a uint64_t like the normal
      // answer.
      return 0;
    }
  });
  return d;
}

}  // namespace

CommandTable command_table(Services& services) {
  Application& app = services.app;
  CommandTable table = domain_commands(app, services);
  table.append(host_operation_commands(app, services.hooks));
  // Network waits run on the HTTP client's own thread, never on the command pools.
  table.append(http_commands(services.ui_http,
                             [&app](const std::string& window, const std::string& event, const Json& payload) {
                               // The payload is turned into text here and goes only to the window
                               // named by the HTTP commands, not to all windows. The lambda refers
                               // to services.app, so it stays usable after this function returns.
                               app.deliver_to_window(window, event, ipc::to_text(payload));
                             }));
  table.append(notifications::notification_commands(services.notifier));
  table.append(updater_commands(app, services.updater));
  // The table holds handlers only; no command has run yet, and start-up installs it before
  // entering app.run.
  return table;
}

}  // namespace melvora
