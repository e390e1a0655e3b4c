/*
 * Registers UI commands on the application's dispatcher, each with its name, the placement it runs
 * under, its argument names and its handler. Which commands exist depends on the build, since
 * several groups are added only when their HAVE_ macro is defined. Handlers that need shared
 * objects hold references to app and services, so both must outlive the last call.
 */
#include "commands/command_table.h"

#include "commands/services.h"

#ifdef HAVE_MELVORA_VOLUME_WATCHER
#include "volume_watcher/volume_eject.h"
#include "volume_watcher/volumes.h"
#endif

#ifdef HAVE_MELVORA_AUTH_SERVER
#include "auth_server/auth_listener.h"
#endif
#ifdef HAVE_MELVORA_LIB
#include "lib/opener.h"
#endif

#ifdef HAVE_MELVORA_FILE_OPS
#include "file_ops/media_listing.h"
#endif
#ifdef HAVE_MELVORA_BRIEFINGS
#include "briefings/briefings.h"
#endif

#include "presence/global_shortcut.h"
#include "presence/idle_time.h"

namespace melvora {

void register_commands(Application& app, Services& services) {
  Dispatcher& d = app.dispatcher();
  constexpr auto Main = Placement::Main, Blocking = Placement::Blocking;
  (void)Main;
  (void)Blocking;

  d.add("take_pending_deep_link", Main, {}, [&services] {
    return deep_link_inbox::take_pending_deep_link(services.inbox);
  });
  d.add("global_shortcut_status", Main, {}, [&services] {
    // The status is looked up at call time; until set-up has stored one, the function gets a null
    // pointer.
    return presence::global_shortcut_status(services.shortcut_status ? &*services.shortcut_status : nullptr);
  });
  // A failed idle query answers 0, never "Thread hatası".
  d.add("get_idle_seconds", Blocking, {}, [] {
    try {
      return presence::get_idle_seconds();
    } catch (...) {
      // The type is spelled out because a lambda without a declared return type must return the
      // same type on both paths; a plain 0 would not compile.
      return uint64_t{0};
    }
  });
#ifdef HAVE_MELVORA_AUTH_SERVER
  d.add("start_auth_listener", Main, {}, [&app] { return auth_server::start_auth_listener(app); });
#endif
#ifdef HAVE_MELVORA_LIB
  d.add("open_url_in_browser", Main, {"url"}, &lib::open_url_in_browser);
  d.add("open_folder_in_finder", Main, {"path"}, &lib::open_folder_in_finder);
#endif
#ifdef HAVE_MELVORA_FILE_OPS
  d.add("detect_media_roots", Blocking, {"volumePath"}, &file_ops::detect_media_roots);
  d.add("list_media_files", Blocking, {"rootPath"}, &file_ops::list_media_files);
#endif
#ifdef HAVE_MELVORA_BRIEFINGS
  d.add("list_briefings", Main, {}, [] { return briefings::list_briefings(); });
  d.add("read_briefing", Main, {"id"}, &briefings::read_briefing);
#endif
#ifdef HAVE_MELVORA_VOLUME_WATCHER
  d.add("list_volumes", Blocking, {}, &volume_watcher::list_volumes);
  d.add("eject_volume", Blocking, {"volumePath"}, &volume_watcher::eject_volume);
#endif
}

}  // namespace melvora
