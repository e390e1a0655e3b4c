// The tray as a StatusNotifierItem, under Xvfb in a private D-Bus session: a stand-in status-area
// host owns the watcher name, records the registration, reads the item's properties, clicks the
// icon through Activate and chooses menu entries through dbusmenu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "core/glib_handles.h"
#include "support/dbus_stand_in.h"
#include "test_support.h"
#include "tray/status_notifier_item.h"
#include "tray/tray.h"
#include "tray/tray_icons.h"

namespace melvora::tray {
namespace {

using testing::eventually;
using testing::HeldJobs;
using testing::JobThreads;
using testing::ManualClock;
using testing::RecordingActions;

// Both methods take exactly one string, so the handler can unpack the arguments before it looks at
// the method name. Neither declares an output argument.
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// Runs the default main context (where the tray answers the bus) until `done` holds.
bool pump_until(const std::function<bool()>& done) {
  // The 20 s limit turns a lost event into a failed expectation rather than a hang. Each round
  // drains what is ready without blocking and sleeps 2 ms only if `done` still fails. `done` runs
  // up to twice per round and once more for the result, so it may be called again after it first
  // holds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// Plays both the watcher and the panel on one bus connection. Tests create it before the tray,
// because Tray::create chooses between the status item and the indicator by what it finds on the
// bus. Variants returned by `call` and `property` belong to the caller, who must unref them.
class StandInHost {
 public:
  StandInHost() {
    bus_.export_object(
        kWatcherPath, kWatcherXml,
        [this](const std::string& method, GVariant* params, GError**) -> GVariant* {
          // "&s" borrows the string from `params`, so nothing is freed here; push_back copies it
          // into the list while `params` is still alive.
          const gchar* arg = nullptr;
          g_variant_get(params, "(&s)", &arg);
          std::lock_guard lock(mutex_);
          // Only item registrations are kept, and repeats are not merged: the restart test
          // recognises a second registration by a second, equal entry.
          if (method == "RegisterStatusNotifierItem") registered_.push_back(arg);
          return nullptr;
        },
        [](const std::string& name) -> GVariant* {
          if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (name == "ProtocolVersion") return g_variant_new_int32(0);
          return nullptr;
        });
    // The name is taken last, after the object is exported, so whoever reacts to the name
    // appearing finds an object that already answers.
    if (!bus_.own_name(kWatcherName)) throw std::runtime_error("watcher name taken");
  }
  ~StandInHost() { bus_.release_name(kWatcherName); }

  // The panel restarting: the watcher name goes away and comes back.
  void restart() {
    // The object stays exported and `registered_` is not cleared, so registrations from before and
    // after the restart can be compared in one list.
    bus_.release_name(kWatcherName);
    if (!bus_.own_name(kWatcherName)) throw std::runtime_error("watcher name taken");
  }

  std::vector<std::string> registered() {
    // Returns a copy made under the lock, so the caller can inspect it while the bus handler keeps
    // adding entries.
    std::lock_guard lock(mutex_);
    return registered_;
  }
  GDBusConnection* connection() { return bus_.connection(); }

  // Calls the item from the host's connection; the tray answers while the test pumps.
  GVariant* call(const std::string& dest, const char* path, const char* iface, const char* method,
                 GVariant* params) {
    // Lives on this stack frame while the callback writes to it through a pointer. The 10,000 ms
    // call timeout is shorter than the 20 s limit of pump_until, so a call without an answer ends
    // with an error before the wait does.
    struct Reply {
      bool done = false;
      GVariant* value = nullptr;
      std::string error;
    } reply;
    // The call has to be asynchronous: the tray answers from the default main context of this same
    // thread, so a blocking call would keep it from answering. A floating `params` is consumed by
    // the call, so callers build a fresh one each time.
    g_dbus_connection_call(
        bus_.connection(), dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          GError* error = nullptr;
          r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (error != nullptr) {
            r->error = error->message;
            g_error_free(error);
          }
          r->done = true;
        },
        &reply);
    pump_until([&] { return reply.done; });
    // A failed call marks the test as failed but does not stop it; the returned value is then
    // null, which the helpers below check for.
    EXPECT_TRUE(reply.error.empty()) << method << ": " << reply.error;
    return reply.value;
  }

  GVariant* property(const std::string& dest, const char* name) {
    GVariant* reply = call(dest, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kItemInterface, name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    // Unpacking "v" yields a new reference to the inner value, so the reply can be dropped while
    // the value lives on.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  std::string string_property(const std::string& dest, const char* name) {
    GVariant* v = property(dest, name);
    // A marker instead of an empty string, since an empty value is a legitimate result: the label
    // is empty once the title is cleared.
    if (v == nullptr) return "<missing>";
    std::string out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
      out = g_variant_get_string(v, nullptr);
    } else {
      // Other types are compared in GVariant text form, without type annotations: a boolean
      // becomes "false" and the tooltip structure becomes "('', [], ...)".
      gchar* printed = g_variant_print(v, FALSE);
      out = printed;
      g_free(printed);
    }
    g_variant_unref(v);
    return out;
  }

  void activate(const std::string& dest, int x, int y) {
    if (GVariant* r = call(dest, kItemPath, kItemInterface, "Activate", g_variant_new("(ii)", x, y)))
      g_variant_unref(r);
  }

  // The menu's top-level entries as (id, label or "---").
  std::vector<std::pair<int, std::string>> menu(const std::string& dest) {
    std::vector<std::pair<int, std::string>> entries;
    GVariant* reply = nullptr;
    // The menu server connects on its own a moment after the item; ask until it is there.
    pump_until([&] {
      // Asks for the root entry 0, at unlimited depth (-1), with an empty name list that stands
      // for all properties. The arguments are rebuilt on each attempt because the call consumes
      // them.
      reply = call_quietly(dest, kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
      return reply != nullptr;
    });
    if (reply == nullptr) return entries;
    guint revision = 0;
    GVariant* layout = nullptr;
    // A layout node is (id, properties, children). The "@" keeps it whole as a new reference
    // instead of unpacking it, and child 2 is then the list of entries, each boxed in a variant
    // around a node of the same shape.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      const gchar* text = nullptr;
      std::string label;
      // Separators are recognised by their type, as they need no label. An entry with neither
      // property keeps an empty label. `text` points into `props`, so it is copied into `label`
      // before `props` is released.
      if (g_variant_lookup(props, "type", "&s", &text) && g_strcmp0(text, "separator") == 0)
        label = "---";
      else if (g_variant_lookup(props, "label", "&s", &text))
        label = text;
      entries.emplace_back(id, label);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
  }

  // Sends the dbusmenu "clicked" event with a dummy data value and timestamp 0. It waits for the
  // reply to the event, so tests pump separately until the resulting actions have been recorded.
  void click_menu(const std::string& dest, int id) {
    if (GVariant* r = call(dest, kMenuPath, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)))
      g_variant_unref(r);
  }

 private:
  // Like `call`, but a failure only gives null and no failed expectation, because errors are
  // normal while the menu server is still starting. The loop may block in the main context: the
  // reply or the 10 s timeout wakes it, and the locals that `ctx` points to stay alive until then.
  GVariant* call_quietly(const std::string& dest, const char* path, const char* iface, const char* method,
                         GVariant* params) {
    GVariant* reply = nullptr;
    bool done = false;
    struct Ctx {
      GVariant** reply;
      bool* done;
    } ctx{&reply, &done};
    g_dbus_connection_call(
        bus_.connection(), dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Ctx*>(data);
          *c->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          *c->done = true;
        },
        &ctx);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    return reply;
  }

  melvora::testing::DbusStandIn bus_;
  std::mutex mutex_;
  std::vector<std::string> registered_;
};

// The recorder is a fixture member, so it outlives the clicks and tray that each test creates as
// locals. Within a test the tray is declared last and therefore destroyed first, before the
// clicks, jobs and clock it depends on.
class StatusNotifierTray : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display as a failure, where gtk_init would end the whole test
  // process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }
  void SetUp() override {
    auto loaded = load_tray_icons();
    ASSERT_TRUE(loaded) << loaded.error();
    icons = *loaded;
  }
  // Copies under the recorder's lock, because with JobThreads the actions are recorded on another
  // thread.
  std::vector<std::string> calls() {
    std::lock_guard lock(actions.mutex);
    return actions.calls;
  }
  TrayIcons icons;
  RecordingActions actions;
};

// No StandInHost is created here, so the watcher name has no owner and the tray falls back to the
// indicator.
TEST_F(StatusNotifierTray, WithoutAStatusAreaHostTheIndicatorServes) {
  ManualClock clock(1'000'000);
  HeldJobs jobs;
  TrayClicks clicks(clock, jobs.poster(), actions);
  auto tray = Tray::create(actions, icons, false, &clicks);
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_NE((*tray)->indicator(), nullptr);
  EXPECT_EQ((*tray)->status_item(), nullptr);
}

TEST_F(StatusNotifierTray, RegistersWithTheHostInsteadOfTheIndicatorAndKeepsItsDisplayInStep) {
  StandInHost host;
  ManualClock clock(1'000'000);
  HeldJobs jobs;
  TrayClicks clicks(clock, jobs.poster(), actions);
  auto tray = Tray::create(actions, icons, false, &clicks);
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_EQ((*tray)->indicator(), nullptr) << "one icon on the panel, not two";
  ASSERT_NE((*tray)->status_item(), nullptr);
  const std::string item = (*tray)->status_item()->bus_name();
  EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-")) << item;
  // Registration travels over the bus, so it is awaited before the list is compared; the exact
  // comparison then also rules out a duplicate.
  ASSERT_TRUE(pump_until([&] { return !host.registered().empty(); }));
  EXPECT_EQ(host.registered(), std::vector<std::string>{item});

  EXPECT_EQ(host.string_property(item, "Id"), "main-tray");
  EXPECT_EQ(host.string_property(item, "Title"), melvora::build::kProductName);
  EXPECT_EQ(host.string_property(item, "Status"), "Active");
  EXPECT_EQ(host.string_property(item, "ItemIsMenu"), "false");
  EXPECT_EQ(host.string_property(item, "Menu"), kMenuPath);
  EXPECT_EQ(host.string_property(item, "IconName"), "tray-black");
  GVariant* pixmaps = host.property(item, "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  // "@ay" takes the pixel array whole, as a reference that must be released. At four bytes per
  // pixel, 44 x 44 gives 7744 bytes.
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 44);
  EXPECT_EQ(h, 44);
  EXPECT_EQ(g_variant_n_children(bytes), 44u * 44u * 4u);
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
  // A host finds the icon by joining this directory with IconName, so the file has to exist under
  // exactly that name.
  const std::string dir = host.string_property(item, "IconThemePath");
  EXPECT_TRUE(g_file_test((dir + "/tray-black.png").c_str(), G_FILE_TEST_EXISTS)) << dir;

  const std::string title = "3  \xF0\x9F\x94\xB4  Odak 12:30";
  // Both setters run off the GUI thread, and the changes become visible only as the main context
  // is pumped. Joining at once keeps the captured locals valid for the thread.
  std::thread([&] { (*tray)->set_title(title); (*tray)->set_icon_dark(true); }).join();
  EXPECT_TRUE(pump_until([&] { return host.string_property(item, "XAyatanaLabel") == title; }));
  EXPECT_EQ(host.string_property(item, "ToolTip"), "('', [], '" + std::string(melvora::build::kProductName) + "', '" + title + "')");
  EXPECT_EQ(host.string_property(item, "IconName"), "tray-white");
  (*tray)->set_title("");
  EXPECT_TRUE(pump_until([&] { return host.string_property(item, "XAyatanaLabel").empty(); }));

  // After a panel restart the item registers again, so the icon comes back.
  host.restart();
  EXPECT_TRUE(pump_until([&] { return host.registered().size() == 2; }));
  EXPECT_EQ(host.registered(), (std::vector<std::string>{item, item}));
}

// Title and icon changes from other threads are posted and hold the tray only weakly: once the
// tray is gone its item leaves the bus at once, however much is still queued, and the queued work
// then finds nothing to do.
TEST_F(StatusNotifierTray, QueuedChangesKeepNothingAliveAfterTheTray) {
  StandInHost host;
  ManualClock clock(1'000'000);
  HeldJobs jobs;
  TrayClicks clicks(clock, jobs.poster(), actions);
  auto tray = Tray::create(actions, icons, false, &clicks);
  ASSERT_TRUE(tray) << tray.error();
  const std::string item = (*tray)->status_item()->bus_name();
  ASSERT_TRUE(pump_until([&] { return !host.registered().empty(); }));
  // This thread holds the loop's context, as the running GUI loop does: posts from elsewhere queue.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  std::thread([&] {
    (*tray)->set_title("5");
    (*tray)->set_icon_dark(true);
  }).join();
  ASSERT_TRUE(g_main_context_pending(nullptr)) << "the changes were not queued";
  (*tray).reset();  // nothing has run the queued changes yet
  // The synchronous query does not run the default main context, so asking leaves the queued
  // changes where they are.
  const auto owned = [&] {
    const auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
        host.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", item.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    // Starts as TRUE so that a failed query counts as "still owned" and cannot make the test pass.
    gboolean has = TRUE;
    if (reply) g_variant_get(reply.get(), "(b)", &has);
    return has != FALSE;
  };
  // `eventually` sleeps without running the main context, unlike pump_until. The name must
  // therefore disappear while the changes are still queued, not because they ran.
  EXPECT_TRUE(eventually([&] { return !owned(); })) << item << " outlived the tray";
  // Only now do the queued changes run, with the tray already destroyed.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_context_release(nullptr);
  EXPECT_FALSE(owned());
}

TEST_F(StatusNotifierTray, ActivateFeedsTheClickRules) {
  StandInHost host;
  ManualClock clock(1'000'000);
  HeldJobs jobs;  // the 300 ms grace jobs run when the test says so
  TrayClicks clicks(clock, jobs.poster(), actions);
  auto tray = Tray::create(actions, icons, false, &clicks);
  ASSERT_TRUE(tray) << tray.error();
  const std::string item = (*tray)->status_item()->bus_name();

  // Two clicks 200 ms apart: the main window comes forward and no popup opens.
  host.activate(item, 600, 780);
  // 200 ms after the first click, so the second completes a double click and posts no job of its
  // own: one job in total.
  clock.set_ms(1'000'200);
  host.activate(item, 600, 780);
  ASSERT_EQ(jobs.size(), 1u);
  // The first click's job finds its record cleared by the double click and adds nothing to the two
  // calls.
  jobs.run(0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"hide_popup", "bring_main_forward"}));

  // One click: after the grace period the popup toggles at the icon's position.
  clock.set_ms(1'002'000);
  host.activate(item, 600, 780);
  // HeldJobs keeps jobs after running them, so the new click's job is number 1 and the size is 2.
  // The click comes 1800 ms after the previous one and counts as single.
  ASSERT_EQ(jobs.size(), 2u);
  jobs.run(1);
  EXPECT_EQ(clock.sleeps().back(), std::chrono::milliseconds(300));
  ASSERT_EQ(calls().size(), 3u);
  EXPECT_EQ(calls()[2], "toggle_popup");
  // Anchors are recorded in step with calls, with an empty one for calls that have none, so index
  // 2 belongs to "toggle_popup".
  ASSERT_TRUE(actions.anchors[2].has_value());
  EXPECT_EQ(actions.anchors[2]->x, 600);
  EXPECT_EQ(actions.anchors[2]->y, 780);
  EXPECT_TRUE(actions.anchors[2]->physical);
}

TEST_F(StatusNotifierTray, OneClickOpensThePopupAboutThreeHundredMillisecondsLater) {
  StandInHost host;
  JobThreads jobs;
  TrayClicks clicks(SystemClock::instance(), jobs.poster(), actions);
  auto tray = Tray::create(actions, icons, false, &clicks);
  ASSERT_TRUE(tray) << tray.error();
  const std::string item = (*tray)->status_item()->bus_name();

  // Taken before the click so that the measured span covers the whole grace period. Only the lower
  // bound is checked, as an upper one would depend on machine load.
  const auto start = std::chrono::steady_clock::now();
  host.activate(item, 100, 10);
  // No pumping is needed: `activate` has already waited for the item's answer, and the delayed job
  // runs on its own thread.
  ASSERT_TRUE(eventually([&] { return !calls().empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(calls(), std::vector<std::string>{"toggle_popup"});
}

TEST_F(StatusNotifierTray, MenuOverDbusmenuReachesTheSameActions) {
  StandInHost host;
  ManualClock clock(1'000'000);
  HeldJobs jobs;
  TrayClicks clicks(clock, jobs.poster(), actions);
  auto tray = Tray::create(actions, icons, false, &clicks);
  ASSERT_TRUE(tray) << tray.error();
  const std::string item = (*tray)->status_item()->bus_name();

  const auto entries = host.menu(item);
  std::vector<std::string> labels;
  std::map<std::string, int> ids;
  for (const auto& [id, label] : entries) {
    labels.push_back(label);
    // Ids are chosen by the menu server, so clicks look them up by label. Both separators share
    // one key, which is never looked up.
    ids[label] = id;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Bildirimler", "Uygulamayı Aç", "Ayarlar", "---", "Oturumu Kapat",
                                               "---", "Çıkış"}));
  for (const char* label : {"Uygulamayı Aç", "Ayarlar", "Oturumu Kapat", "Çıkış"}) {
    host.click_menu(item, ids.at(label));
  }
  // Four clicks give five calls, because "Ayarlar" both brings the main window forward and emits
  // its event.
  EXPECT_TRUE(pump_until([&] { return calls().size() == 5; }));
  EXPECT_EQ(calls(), (std::vector<std::string>{"bring_main_forward", "bring_main_forward", "emit menu://settings null",
                                               "emit tray-logout null", "exit 0"}));
  // The recorder starts at -1, so 0 shows that exit was really called with that code.
  EXPECT_EQ(actions.exit_code, 0);
}

}  // namespace
}  // namespace melvora::tray
