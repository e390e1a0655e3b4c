#pragma once
// The UI's desktop-notification operations, invoked as "host:notification.<name>":
//   is_permission_granted  {}                          -> boolean
//   request_permission     {}                          -> "granted" | "denied"
//   notify                 {title, body?, sound?}      -> null (rejects with a Turkish text)
#include <array>
#include <set>
#include <string>

#include "bridge/dispatcher.h"
#include "notifications/desktop_notifier.h"

namespace melvora::notifications {

// What the capability's "notification.default" grants.
inline constexpr const char* kDefaultGrant = "notification.default";
inline constexpr std::array<const char*, 3> kDefaultOperations = {
    "notification.is_permission_granted", "notification.request_permission", "notification.notify"};

// Adds the operations behind "notification.default" when the capability lists it.
void expand_default_grant(std::set<std::string>& operations);

// Each call waits on the session bus, so none of them runs on the GUI thread.
CommandTable notification_commands(DesktopNotifier& notifier);

}  // namespace melvora::notifications
