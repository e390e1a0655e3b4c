#pragma once
// A stand-in for a desktop service on the session bus (a notification server, a status-area
// host): its own connection, answering on a thread of its own, so that the code under test may
// call it synchronously from the test's thread. Run the test under dbus-run-session.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace melvora::testing {

class DbusStandIn {
 public:
  // Answers one method call: the reply tuple, or null with `error` set.
  using Method = std::function<GVariant*(const std::string& method, GVariant* params, GError** error)>;
  // Reads one property; null for an unknown one.
  using Property = std::function<GVariant*(const std::string& name)>;

  DbusStandIn() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) throw std::runtime_error("run under dbus-run-session");
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    run([this, address] {
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    });
    if (connection_ == nullptr) throw std::runtime_error("cannot connect to the session bus");
  }

  ~DbusStandIn() {
    run([this] {
      for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    });
    g_main_loop_quit(loop_);
    thread_.join();
    for (auto* exported : exported_) delete exported;
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  DbusStandIn(const DbusStandIn&) = delete;
  DbusStandIn& operator=(const DbusStandIn&) = delete;

  GDBusConnection* connection() const { return connection_; }
  std::string unique_name() const { return g_dbus_connection_get_unique_name(connection_); }

  // Exports the one interface described by `xml` at `path`; calls arrive on the stand-in's thread.
  void export_object(const std::string& path, const std::string& xml, Method method,
                     Property property = {}) {
    auto* exported = new Exported{std::move(method), std::move(property)};
    exported_.push_back(exported);
    bool ok = false;
    run([&] {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
      if (node == nullptr || node->interfaces[0] == nullptr) return;
      ok = true;
      static const GDBusInterfaceVTable vtable{&Exported::on_call, &Exported::on_get, nullptr, {}};
      registrations_.push_back(g_dbus_connection_register_object(connection_, path.c_str(), node->interfaces[0],
                                                                 &vtable, exported, nullptr, nullptr));
      g_dbus_node_info_unref(node);
    });
    if (!ok) throw std::runtime_error("bad interface XML");
  }

  // Takes `name` on the bus (without queueing); false when someone else has it.
  bool own_name(const std::string& name) { return name_request("RequestName", name, 4) == 1; }
  void release_name(const std::string& name) { name_request("ReleaseName", name, -1); }

  // Runs `fn` on the stand-in's thread and waits for it.
  void run(const std::function<void()>& fn) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    struct Job {
      const std::function<void()>* fn;
      std::mutex* m;
      std::condition_variable* cv;
      bool* done;
    } job{&fn, &m, &cv, &done};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          (*j->fn)();
          std::lock_guard lock(*j->m);
          *j->done = true;
          j->cv->notify_all();
          return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }

 private:
  struct Exported {
    Method method;
    Property property;
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
      GError* error = nullptr;
      GVariant* reply = static_cast<Exported*>(data)->method(method, params, &error);
      if (reply == nullptr && error != nullptr)
        g_dbus_method_invocation_take_error(invocation, error);
      else
        g_dbus_method_invocation_return_value(invocation, reply);
    }
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer data) {
      auto* self = static_cast<Exported*>(data);
      GVariant* value = self->property ? self->property(name) : nullptr;
      if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s", name);
      return value;
    }
  };

  // RequestName answers 1 for "primary owner"; ReleaseName's answer is not needed.
  guint32 name_request(const char* method, const std::string& name, int flags) {
    GVariant* params = flags < 0 ? g_variant_new("(s)", name.c_str())
                                 : g_variant_new("(su)", name.c_str(), static_cast<guint32>(flags));
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, params, G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return 0;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result;
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<Exported*> exported_;
};

}  // namespace melvora::testing
