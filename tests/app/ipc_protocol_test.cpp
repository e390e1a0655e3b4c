/*
 * Checks message text in both directions. Raw requests go through the parser, whose refusals are
 * compared word for word, and a string with a broken UTF-8 byte goes through the answer, script
 * and event builders. The last test also runs an event bus with a host listener and a window
 * delivery attached, to compare what each receives.
 */
#include "app/ipc_protocol.h"

#include <gtest/gtest.h>

#include "app/event_bus.h"
#include "core/utf8.h"

namespace melvora::ipc {
namespace {

TEST(IpcProtocol, ParsesRequestsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"kind":"invoke","cmd":"get_settings"})", ""},
      {R"({"kind":"emit","event":"theme-changed","payload":{"dark":true}})", ""},
      {"not json", "invalid IPC message: not a request object"},
      {"[1]", "invalid IPC message: not a request object"},
      {"{}", "invalid IPC message: not a request object"},
      {R"({"kind":1})", "invalid IPC message: not a request object"},
      {R"({"kind":"invoke","cmd":5})", "invalid IPC message: `cmd` must be a string"},
      {R"({"kind":"emit"})", "invalid IPC message: `event` must be a string"},
      {R"({"kind":"other"})", "invalid IPC message: unknown kind"},
      {std::string(kMaxMessage + 1, ' '), "invalid IPC message: too large"},
  };
  for (const auto& c : cases) {
    // Success is folded into an empty string, so one comparison covers both outcomes. The printed
    // text is cut to 60 characters because the oversized case is kMaxMessage + 1 long.
    auto r = parse_request(c.text);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.text.substr(0, 60);
  }
  auto invoke = parse_request(R"({"kind":"invoke","cmd":"a"})");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(std::get<Invoke>(*invoke).args, Json::object());  // arguments default to {}
  auto emit = parse_request(R"({"kind":"emit","event":"e"})");
  ASSERT_TRUE(emit);
  EXPECT_EQ(std::get<Emit>(*emit).payload, Json(nullptr));
}

TEST(IpcProtocol, InvalidUtf8IsReplacedInAnswersScriptsAndEvents) {
  // A lone 0xE9 opens a three-byte UTF-8 sequence that never continues, so it is replaced by
  // U+FFFD, the bytes EF BF BD.
  const std::string latin1 = "Caf\xE9";
  const std::string replaced = "Caf\xEF\xBF\xBD";
  EXPECT_EQ(answer_ok(Json{{"name", latin1}}), R"({"ok":true,"value":{"name":")" + replaced + "\"}}");
  EXPECT_EQ(answer_error(latin1), R"({"ok":false,"error":")" + replaced + "\"}");
  const std::string script = delivery_script("folder-" + latin1, "null");
  EXPECT_TRUE(is_valid_utf8(script));

  EventBus bus;
  std::string host, window;
  bus.listen("volume-mounted", [&](const std::string& p) { host = p; });
  bus.set_window_delivery([&](const std::string&, const std::string& p) { window = p; });
  ASSERT_NO_THROW(bus.emit("volume-mounted", Json{{"name", latin1}}));
  EXPECT_EQ(host, R"({"name":")" + replaced + "\"}");
  EXPECT_EQ(window, host);

  // A throwing window delivery must not escape emit, or one lost view would break the code that
  // raised the event.
  bus.set_window_delivery([](const std::string&, const std::string&) { throw std::runtime_error("view gone"); });
  EXPECT_NO_THROW(bus.emit("volume-mounted", nullptr));
}

}  // namespace
}  // namespace melvora::ipc
