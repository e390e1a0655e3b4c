/*
 * Gives idle-time tests two peers that live inside the test process. The bus double connects on
 * the constructing thread and then serves calls from a thread of its own, so a test may block in
 * an idle query while the answer is produced. The X side has no thread: it only listens, and the
 * kernel completes connections from the backlog while nothing is read or written. Both have to
 * outlive the queries made against them.
 */
#pragma once
// Test helpers: a stand-in for GNOME's idle monitor on a private bus, and an "X server" that
// accepts connections and never answers.
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace melvora::presence::testing {

// Owns "org.gnome.Mutter.IdleMonitor" on the bus at `address` and answers GetIdletime with
// `idle_ms`, or never answers when `idle_ms` is empty.
class MutterIdleMonitorDouble {
 public:
  MutterIdleMonitorDouble(const std::string& address, std::optional<uint64_t> idle_ms) : idle_ms_(idle_ms) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GIO delivers calls to the context that is thread-default when the object is registered, so
    // this must come before register_object; otherwise on_call would not run on loop_.
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.gnome.Mutter.IdleMonitor'><method name='GetIdletime'>"
        "<arg type='t' direction='out'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {&MutterIdleMonitorDouble::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/gnome/Mutter/IdleMonitor/Core",
                                      info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.gnome.Mutter.IdleMonitor", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    // Pushing a context acquires it for the calling thread, so it is given up here before the new
    // thread pushes it.
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~MutterIdleMonitorDouble() {
    g_main_loop_quit(loop_);
    thread_.join();
    // on_call fills held_ on the other thread, so it is read without a lock only after the join.
    // Each error reply also gives up the invocation's reference and needs the connection still
    // open.
    for (GDBusMethodInvocation* inv : held_) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.example.Gone", "test over");
    }
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool ok() const { return connection_ != nullptr; }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<MutterIdleMonitorDouble*>(self);
    // Tests whether a value is present, not whether it is non-zero: an idle time of 0 is still
    // answered.
    if (me->idle_ms_) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", static_cast<guint64>(*me->idle_ms_)));
    } else {
      me->held_.push_back(invocation);  // answered only at teardown
    }
  }
  std::optional<uint64_t> idle_ms_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::vector<GDBusMethodInvocation*> held_;
  std::thread thread_;
};

// Listens on the abstract socket of a free X display number and never answers; closing it
// resets the pending connections.
class SilentXServer {
 public:
  SilentXServer() {
    for (int n = 600; n < 700 && display_.empty(); ++n) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      std::copy(name.begin(), name.end(), addr.sun_path + 1);  // abstract: leading NUL
      // Every byte counted by the length belongs to an abstract name, so the length stops after
      // the text: 2 + 1 + 19 = 22 for X600. The size of the whole structure would bind a
      // different, NUL-padded name.
      const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      // A number in use fails here and the next is tried; if 600 to 699 are all taken, display()
      // stays empty, which callers must check.
      if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd_, 8) == 0) {
        display_ = ":" + std::to_string(n);
      } else {
        close(fd_);
        fd_ = -1;
      }
    }
  }
  ~SilentXServer() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
};

}  // namespace melvora::presence::testing
