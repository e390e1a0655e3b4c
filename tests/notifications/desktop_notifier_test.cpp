// The notifier against a private session bus (see session-bus.conf): a stand-in notification
// server records what reaches it; without it nobody owns the name.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/thread_pool.h"
#include "notifications/desktop_notifier.h"
#include "notifications/notification_operations.h"
#include "support/dbus_stand_in.h"

namespace melvora::notifications {
namespace {

// The input types in order, s u s s s as a{sv} i, must agree with the format string that unpacks
// Notify below; the u that comes out is the notification's id.
constexpr const char* kXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

struct Received {
  std::string app_name, title, body;
  std::map<std::string, std::string> hints;  // string hints only
  int32_t timeout = 0;
};

// Exports its object when constructed but owns the bus name only between start() and stop(). A
// test can therefore make the server appear and vanish under a running notifier while the records
// are kept.
class StandInServer {
 public:
  explicit StandInServer(std::vector<const char*> capabilities = {"body", "sound"})
      : capabilities_(std::move(capabilities)) {
    // "^as" below reads the array up to a null pointer, so the list needs this end mark.
    capabilities_.push_back(nullptr);
    // Answers the two queries directly and treats whatever else arrives as Notify, whose arguments
    // it records.
    bus_.export_object(kServerPath, kXml, [this](const std::string& method, GVariant* params, GError**) {
      if (method == "GetServerInformation") return g_variant_new("(ssss)", "stand-in", "test", "1", "1.2");
      if (method == "GetCapabilities") return g_variant_new("(^as)", capabilities_.data());
      Received r;
      const gchar *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
      guint32 replaces = 0;
      GVariantIter* actions = nullptr;
      GVariantIter* hints = nullptr;
      // "&s" lends pointers into params, so the texts are copied into r before the handler
      // returns. "as" and "a{sv}" create iterators, which have to be freed.
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &title, &body, &actions, &hints,
                    &r.timeout);
      r.app_name = app, r.title = title, r.body = body;
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        // Hints of other types are left out of the record. The key is only borrowed, but each
        // value comes with a reference that is released on every pass.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) r.hints[key] = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
      }
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      std::lock_guard lock(mutex_);
      received_.push_back(r);
      // Ids run from 41: the first record makes the size 1, and 1 + 40 = 41. An id like that can't
      // be confused with a plain count or a default of 0.
      return g_variant_new("(u)", static_cast<guint32>(received_.size() + 40));
    });
  }
  bool start() { return bus_.own_name(kServerName); }
  void stop() { bus_.release_name(kServerName); }
  // Hands out a copy made under the lock, so a test can look through it while the handler adds
  // more.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::vector<const char*> capabilities_;
  testing::DbusStandIn bus_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

// Counts matches that may overlap, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa", at 0 and 1.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

TEST(DesktopNotifierOnSessionBus, WithoutAServerDeniesAndLogsOneLine) {
  DesktopNotifier notifier("Melvora", "com.ostrana.korvanex");
  ::testing::internal::CaptureStderr();
  // Three calls run while stderr is captured, two permission checks around one notify. All of them
  // find no server, yet only the first may log.
  EXPECT_EQ(notifier.permission(), Permission::Denied);
  auto shown = notifier.notify({"Başlık", "Gövde", "message-new-instant"});
  EXPECT_EQ(notifier.permission(), Permission::Denied);
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(shown);
  EXPECT_TRUE(shown.error().starts_with("Bildirim gösterilemedi: ")) << shown.error();
  // One newline in the whole capture means one line, so nothing else was logged next to the
  // expected message.
  EXPECT_EQ(count(log, "\n"), 1u) << log;
  EXPECT_EQ(count(log, "Desktop notifications are off: no notification server answers on the session bus "
                       "(org.freedesktop.Notifications)"),
            1u)
      << log;
}

TEST(DesktopNotifierOnSessionBus, ServerReceivesAppNameTitleBodyAndSound) {
  StandInServer server;
  ASSERT_TRUE(server.start());
  DesktopNotifier notifier("Melvora", "com.ostrana.korvanex");
  EXPECT_EQ(notifier.permission(), Permission::Granted);

  auto first = notifier.notify({"Yeni görev atandı", "Lansman çekimi — Çarşamba", "message-new-instant"});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 41u) << "the server's id comes back";
  // No body, no sound: neither is sent as an empty text or a hint.
  auto second = notifier.notify({"Melvora", "", ""});
  ASSERT_TRUE(second) << second.error();
  // Invalid UTF-8 from the platform still reaches the user, repaired.
  auto third = notifier.notify({"Ka\xff" "dro", "", ""});
  ASSERT_TRUE(third) << third.error();

  const auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].app_name, "Melvora");
  EXPECT_EQ(got[0].title, "Yeni görev atandı");
  EXPECT_EQ(got[0].body, "Lansman çekimi — Çarşamba");
  // The sound comes from the notification, while desktop-entry is the second argument of the
  // notifier's constructor.
  EXPECT_EQ(got[0].hints, (std::map<std::string, std::string>{{"sound-name", "message-new-instant"},
                                                              {"desktop-entry", "com.ostrana.korvanex"}}));
  EXPECT_EQ(got[0].timeout, -1) << "the server's default display time";
  EXPECT_EQ(got[1].body, "");
  EXPECT_FALSE(got[1].hints.contains("sound-name"));
  // The byte FF can't occur in UTF-8 and arrives as EF BF BD, the replacement character U+FFFD.
  // The literals are split before "dro" because a hex escape would otherwise take the d as another
  // digit.
  EXPECT_EQ(got[2].title, "Ka\xEF\xBF\xBD" "dro");
  server.stop();
}

// Text from the platform is written by other users: a server that reads markup gets it escaped,
// so it can't become a link or an image; one that doesn't gets it as it is.
TEST(DesktopNotifierOnSessionBus, BodyIsMarkupOnlyForServersThatReadMarkup) {
  const std::string body = R"(<a href="https://x.test">Tıkla</a> & <img src="https://x.test/p.png"/> 3 > 2)";
  const struct {
    std::vector<const char*> capabilities;
    std::string arrives;
  } cases[] = {
      {{"body", "body-markup", "body-hyperlinks", "body-images"},
       R"(&lt;a href="https://x.test"&gt;Tıkla&lt;/a&gt; &amp; &lt;img src="https://x.test/p.png"/&gt; 3 &gt; 2)"},
      {{"body", "sound"}, body},
  };
  for (const auto& c : cases) {
    StandInServer server(c.capabilities);
    ASSERT_TRUE(server.start());
    // A new notifier for each case, so what one server can do is not carried over to the next.
    DesktopNotifier notifier("Melvora", "com.ostrana.korvanex");
    // The title holds markup in both cases, to show that escaping applies to the body alone.
    ASSERT_TRUE(notifier.notify({"<b>Başlık</b> & co", body, ""}));
    const auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, c.arrives);
    EXPECT_EQ(got[0].title, "<b>Başlık</b> & co") << "the summary is never markup";
    server.stop();
  }
}

TEST(DesktopNotifierOnSessionBus, FollowsTheServerComingAndGoing) {
  StandInServer server;
  // One notifier lives through all three states, so its answer has to follow the bus and can't be
  // fixed at construction.
  DesktopNotifier notifier("Melvora", "com.ostrana.korvanex");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(notifier.permission(), Permission::Denied);
  ASSERT_TRUE(server.start());
  EXPECT_EQ(notifier.permission(), Permission::Granted);
  server.stop();
  EXPECT_EQ(notifier.permission(), Permission::Denied);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The first Denied logs one line. Granted in between ends that spell, so the Denied after stop()
  // logs again, which makes two.
  EXPECT_EQ(count(log, "Desktop notifications are off"), 2u) << "each loss is logged once: " << log;
}

// The path the UI takes: "host:notification.*" through the dispatcher, granted by the
// capability's "notification.default" and by nothing else.
TEST(DesktopNotifierOnSessionBus, UiOperationsReachTheServer) {
  StandInServer server;
  // The pools are declared before the dispatcher that is given them, so they are destroyed after
  // it.
  ThreadPool async{"n-async", 2}, blocking{"n-block", 1}, serial{"n-serial", 1};
  Dispatcher d{async, blocking, serial};
  std::set<std::string> grants{"window.show", std::string(kDefaultGrant)};
  // Changes the set in place, so it has to run before the set is handed to the dispatcher.
  expand_default_grant(grants);
  d.grant_operations(grants);
  DesktopNotifier notifier("Melvora", "com.ostrana.korvanex");
  register_notification_operations(d, notifier);
  // Turns the callback into a plain return value. Capturing p by reference works because get()
  // keeps this frame alive until the callback has delivered the result.
  auto call = [&](const std::string& op, const Json& args) {
    std::promise<Result<Json>> p;
    d.dispatch("host:notification." + op, args, CallContext{"notifications"},
               [&p](Result<Json> r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  };

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("is_permission_granted", Json::object()), Json(false));
  EXPECT_EQ(call("request_permission", Json::object()), Json("denied"));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(server.start());
  EXPECT_EQ(call("is_permission_granted", Json::object()), Json(true));
  EXPECT_EQ(call("request_permission", Json::object()), Json("granted"));
  // Success is a null result: the server's id is not passed on to the UI.
  EXPECT_EQ(call("notify", Json{{"title", "Melvora"}, {"body", "5 yeni bildiriminiz var"},
                                {"sound", "message-new-instant"}}),
            Json(nullptr));
  // Without a title the call fails on its arguments, so the server has one record afterwards and
  // not two.
  auto bad = call("notify", Json{{"body", "başlıksız"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Bildirim gösterilemedi: `title` metin olmalı");

  const auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "Melvora");
  EXPECT_EQ(got[0].body, "5 yeni bildiriminiz var");
  EXPECT_EQ(got[0].hints.at("sound-name"), "message-new-instant");

  // Without the grant the call never reaches the server.
  d.grant_operations({"window.show"});
  // The new set replaces the earlier one and doesn't add to it: notify worked above and is refused
  // now.
  auto refused = call("notify", Json{{"title", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ends_with(" not allowed by ACL")) << refused.error();
  EXPECT_EQ(server.received().size(), 1u);
  server.stop();
}

}  // namespace
}  // namespace melvora::notifications
