#pragma once
// Objects created once at start-up and shared by commands and handlers (the managed state).
#include <optional>

#include "build_config.h"
#include "core/app_handle.h"
#include "core/clock.h"
#include "deep_link_inbox/deep_link_inbox.h"
#include "file_ops/copy_engine.h"
#include "file_ops/delivery_verify.h"
#include "freedesktop/autostart.h"
#include "presence/global_shortcut.h"
#include "session/secret_store.h"
#include "session/session_service.h"
#include "session/settings_store.h"

namespace melvora {

struct Services {
  explicit Services(AppHandle& app)
      : secrets(build::kIdentifier),
        // A development build refreshes against the platform it was built for (kApiOrigin is
        // the production origin in a release build).
        session(secrets, app, SystemClock::instance(), build::kApiOrigin),
        autostart(build::kProductName, freedesktop::current_executable().value_or(std::filesystem::path())),
        settings(secrets, autostart) {}

  deep_link_inbox::DeepLinkInbox inbox;
  // Written once at set-up (step 2), read by global_shortcut_status afterwards.
  std::optional<presence::GlobalShortcutStatus> shortcut_status;
  file_ops::CopyEngine copy_engine;
  file_ops::DeliveryVerifier delivery_verifier{std::string(build::kVersion)};
  session::LibsecretStore secrets;
  session::SessionService session;
  freedesktop::AutostartEntry autostart;
  session::SettingsStore settings;
};

}  // namespace melvora
