// Runs inside a private session bus (dbus-run-session): a second connection watches for the
// signal the badge broadcasts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freedesktop/launcher_badge.h"

namespace melvora::freedesktop {
namespace {

// Signals in order of arrival, each flattened to "interface.member path parameters" so one string
// comparison covers all the parts.
struct Received {
  std::vector<std::string> signals;
};

void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface,
               const gchar* member, GVariant* params, gpointer data) {
  // Annotations are off, yet the expected text shows int64: GLib prints the type of a value boxed
  // in a variant regardless. The returned string is owned here and freed after the copy.
  gchar* text = g_variant_print(params, FALSE);
  static_cast<Received*>(data)->signals.push_back(std::string(iface) + "." + member + " " + path +
                                                  " " + text);
  g_free(text);
}

TEST(LauncherBadgeOnSessionBus, BroadcastsUpdateSignals) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr) << "run under dbus-run-session";
  // GDBus delivers signals to the context that is the thread default at the time of subscribing. A
  // private one, pushed before that, lets the loop below drive the delivery itself.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // Opens a separate connection instead of the shared session one. The message bus flag makes it
  // register with the bus, which has to happen before it can receive signals.
  GDBusConnection* watcher = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(watcher, nullptr);
  Received received;
  // Sender and object path are left open in the match, so a wrong path shows up as a text mismatch
  // below and not as a timeout.
  guint id = g_dbus_connection_signal_subscribe(watcher, nullptr, kLauncherEntryInterface, "Update",
                                                nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                on_signal, &received, nullptr);
  // A round trip makes sure the match rule is in place before anything is sent.
  g_dbus_connection_call_sync(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

  UnityLauncherBadge badge("com.ostrana.korvanex.desktop");
  badge.set_count(3);
  badge.set_count(std::nullopt);

  // Bounded only against a hang; the signals normally arrive at once.
  const gint64 give_up = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  // The callback runs only inside the iteration call on this thread, so the vector needs no lock.
  // The iteration does not block, which lets the deadline be checked, and the short sleep avoids a
  // busy loop.
  while (received.signals.size() < 2 && g_get_monotonic_time() < give_up) {
    if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
  }
  const std::string prefix =
      "com.canonical.Unity.LauncherEntry.Update " + badge.object_path() +
      " ('application://com.ostrana.korvanex.desktop', ";
  // Must stop the test on a mismatch, because both elements are indexed next.
  ASSERT_EQ(received.signals.size(), 2u);
  EXPECT_EQ(received.signals[0], prefix + "{'count': <int64 3>, 'count-visible': <true>})");
  EXPECT_EQ(received.signals[1], prefix + "{'count': <int64 0>, 'count-visible': <false>})");

  // The subscription holds a pointer to the local received, so it ends while that is still alive.
  g_dbus_connection_signal_unsubscribe(watcher, id);
  g_object_unref(watcher);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace melvora::freedesktop
