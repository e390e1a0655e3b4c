/*
 * Maps the UI's three notification calls onto one shared notifier. The lambdas hold it by
 * reference, so it must outlive the returned table.
 */
#include "notifications/notification_operations.h"

namespace melvora::notifications {

void expand_default_grant(std::set<std::string>& operations) {
  // Names already in the set are simply kept, and the default entry itself stays beside the ones
  // it stands for.
  if (!operations.contains(kDefaultGrant)) return;
  operations.insert(kDefaultOperations.begin(), kDefaultOperations.end());
}

CommandTable notification_commands(DesktopNotifier& notifier) {
  CommandTable t;
  const std::string prefix(Dispatcher::kOperationPrefix);
  t.add(prefix + "notification.is_permission_granted", Placement::Async, {},
        [&notifier] { return notifier.permission() == Permission::Granted; });
  t.add(prefix + "notification.request_permission", Placement::Async, {},
        [&notifier] { return std::string(permission_name(notifier.permission())); });
  t.add(prefix + "notification.notify", Placement::Async, {std::string(Dispatcher::kWholeArgs)},
        [&notifier](Json args) -> Status {
          auto notification = notification_from_json(args);
          if (!notification) return fail("Bildirim gösterilemedi: " + notification.error());
          auto shown = notifier.notify(*notification);
          // Passed on as it is, because the notifier's error already starts with the prefix added
          // above.
          if (!shown) return fail(shown.error());
          return {};
        });
  return t;
}

}  // namespace melvora::notifications
