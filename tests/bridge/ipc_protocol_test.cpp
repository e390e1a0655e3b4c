/*
 * Covers the message layer between page and host, from request text to answer text. The first
 * tests take the pieces alone: parsing with its size and depth limits, writing JSON text, wrapping
 * answers, and building the scripts run in the page. The endpoint fixture then joins a dispatcher
 * and an event bus, so that an invoke message runs a command and an emit message reaches the bus.
 * Throughout, text must come out as valid UTF-8, and every failure as a code beside a message.
 */
#include "bridge/ipc_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/event_bus.h"
#include "bridge/ipc_endpoint.h"
#include "bridge/window_labels.h"
#include "core/utf8.h"

namespace melvora::ipc {
namespace {

// `depth` levels of `open`, an empty innermost value, and the matching closes.
std::string nested(size_t depth, const std::string& open, const std::string& close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  // An empty array is valid on its own, but an object member needs a value. So `nested(2, "[",
  // "]")` gives `[[]]`, while the object form ends in `{"k":0}`.
  text += open == "[" ? "" : "0";
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(IpcProtocol, ParsesRequestsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Depth counts from the message object as level 1. In `"args":{"a":...}` the arguments object is
  // level 2, so 126 arrays reach exactly 128 and pass, while 127 reach 129 and fail. Where the
  // nested objects are the arguments themselves, 127 of them also make 128. The oversized entry is
  // all spaces, so its error shows that size is checked before parsing.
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
      // Nesting is refused while parsing: walking a value that deep would end the process.
      {R"({"kind":"emit","event":"e","payload":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
       "invalid IPC message: JSON nested deeper than 128 levels"},
      {R"({"kind":"invoke","cmd":"c","args":)" + std::string(20'000, '[') + "}",
       "invalid IPC message: JSON nested deeper than 128 levels"},
      {R"({"kind":"invoke","cmd":"c","args":{"a":)" + nested(127, "[", "]") + "}}",
       "invalid IPC message: JSON nested deeper than 128 levels"},
      {R"({"kind":"invoke","cmd":"c","args":{"a":)" + nested(126, "[", "]") + "}}", ""},
      {R"({"kind":"invoke","cmd":"c","args":)" + nested(127, R"({"k":)", "}") + "}", ""},
  };
  for (const auto& c : cases) {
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
  // The byte E9 on its own is Latin-1 for é, but in UTF-8 it opens a three-byte sequence, so the
  // string is invalid. The expected replacement, EF BF BD, is U+FFFD.
  const std::string latin1 = "Caf\xE9";
  const std::string replaced = "Caf\xEF\xBF\xBD";
  EXPECT_EQ(answer_ok(Json{{"name", latin1}}), R"({"ok":true,"value":{"name":")" + replaced + "\"}}");
  EXPECT_EQ(answer_error(Failure(latin1)), R"({"ok":false,"error":{"code":"failed","message":")" + replaced + "\"}}");
  // The event name needs the same repair as the payload, since both end up in the script.
  const std::string script = delivery_script("folder-" + latin1, "null");
  EXPECT_TRUE(is_valid_utf8(script));

  EventBus bus;
  std::string host, window;
  bus.listen("volume-mounted", [&](const std::string& p) { host = p; });
  bus.set_window_delivery([&](const std::string&, const std::string& p) { window = p; });
  // nlohmann's `dump` throws on invalid UTF-8 by default, so a bare `dump` in the emit path would
  // fail here.
  ASSERT_NO_THROW(bus.emit("volume-mounted", Json{{"name", latin1}}));
  EXPECT_EQ(host, R"({"name":")" + replaced + "\"}");
  EXPECT_EQ(window, host);

  // A delivery callback that throws must not reach the code that emitted the event.
  bus.set_window_delivery([](const std::string&, const std::string&) { throw std::runtime_error("view gone"); });
  EXPECT_NO_THROW(bus.emit("volume-mounted", nullptr));
}

TEST(IpcProtocol, TextOfValidValuesIsExactlyNlohmannsDump) {
  std::string controls;
  // Adds all 32 control characters, NUL included, which is why the string is built character by
  // character and not from a literal.
  for (char c = 0; c < 0x20; ++c) controls.push_back(c);
  // Covers the edges of number and string writing: both integer limits, negative zero, and NaN,
  // which `dump` writes as null. All strings are valid UTF-8, because `dump` would throw on
  // others.
  const Json values[] = {
      nullptr, true, false, 0, -7, Json(std::numeric_limits<int64_t>::min()),
      Json(std::numeric_limits<uint64_t>::max()), 1.5, 100.0, 1e300, -0.0, 0.1,
      std::numeric_limits<double>::quiet_NaN(), "", "plain", "say \"hi\" \\ back/slash", controls + "\x7F",
      "Çekim 🎬 İstanbul", Json::array(), Json::object(),
      Json{{"name", "DSC00001.JPG"}, {"size", 64}, {"nested", {{"a", Json::array({1, "x", nullptr})}}}},
      Json{{"key \"quoted\"\n", {1, 2.25, false}}},
  };
  for (const Json& v : values) EXPECT_EQ(to_text(v), v.dump()) << v.dump();
}

// Values built in the host are not bounded by the parser's limit: writing one must not recurse.
TEST(IpcProtocol, WritingADeepValueNeedsNoDeepStack) {
  constexpr size_t kDepth = 100'000;
  Json root = Json::array();
  Json* inner = &root;
  // Each round puts one object and one array inside the innermost array. A container gets just one
  // child and is not touched again, so `inner` stays valid.
  for (size_t i = 1; i < kDepth; ++i) {
    inner->push_back(Json::object());
    inner = &inner->back();
    (*inner)["k"] = Json::array();
    inner = &(*inner)["k"];
  }
  const std::string text = to_text(root);
  // There are 100,000 arrays of 2 characters each and 99,999 objects whose `{"k":}` takes 6, which
  // makes 799,994.
  EXPECT_EQ(text.size(), kDepth * 2 + (kDepth - 1) * 6);
  EXPECT_TRUE(text.starts_with(R"([{"k":[{"k":[)"));
  EXPECT_TRUE(text.ends_with("]}]}]"));
}

TEST(IpcProtocol, DeliveryScriptHandsThePayloadTextToJsonParse) {
  // Mixes the characters most likely to break a script: a quote, a backslash, a newline and a
  // closing script tag.
  const std::string payload = to_text(Json{{"name", "a\"b\\c\n</script>"}, {"list", {1, 2}}});
  const std::string script = delivery_script("copy-progress", payload);
  // The raw string ends with the open parenthesis of `JSON.parse(`, so the rest of the script
  // starts at the literal.
  const std::string head = R"(window.__MELVORA_IPC__&&window.__MELVORA_IPC__.__deliver("copy-progress",JSON.parse()";
  ASSERT_TRUE(script.starts_with(head)) << script;
  ASSERT_TRUE(script.ends_with("));")) << script;
  // The argument is a string literal whose value is the payload text, byte for byte.
  const std::string literal = script.substr(head.size(), script.size() - head.size() - 3);
  // Parsing the literal removes one layer of escaping, which must give back the payload text. The
  // 3 characters cut from the end above are `));`.
  EXPECT_EQ(Json::parse(literal).get<std::string>(), payload);
}

TEST(IpcProtocol, AnswersWrapTheValueTextUnchanged) {
  const Json value = Json::array({Json{{"name", "a\"b"}, {"size", 3}}, nullptr});
  EXPECT_EQ(answer_ok(value), R"({"ok":true,"value":[{"name":"a\"b","size":3},null]})");
  // Wrapping ready text and wrapping the value must give the same answer, so commands may use
  // either way.
  EXPECT_EQ(answer_ok_text(to_text(value)), answer_ok(value));
  const std::string text = to_text(value);  // kept: wrapped by copy, not in place
  EXPECT_EQ(answer_ok_text(text), answer_ok(value));
  EXPECT_EQ(Json::parse(answer_ok_text("null")), (Json{{"ok", true}, {"value", nullptr}}));
}

TEST(IpcProtocol, RejectionsCarryTheCodeBesideTheMessage) {
  const struct {
    Failure failure;
    const char* answer;
  } cases[] = {
      {Failure("Olmadı"), R"({"ok":false,"error":{"code":"failed","message":"Olmadı"}})"},
      {Failure("Başka bir aktarım zaten devam ediyor", ErrorCode::Busy),
       R"({"ok":false,"error":{"code":"busy","message":"Başka bir aktarım zaten devam ediyor"}})"},
      {Failure("x not allowed by ACL", ErrorCode::Denied), R"({"ok":false,"error":{"code":"denied","message":"x not allowed by ACL"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_error(c.failure), c.answer);
  // A message that cannot be parsed carries a code as well, not just a text.
  EXPECT_EQ(error_code_name(parse_request("[1]").error().code), "invalid_args");
}

// The bridge knows no module's format: each registered form's page expander goes in under its name.
TEST(IpcProtocol, BridgeScriptCarriesTheRegisteredFormsExpanders) {
  const CompactForm forms[] = {{"twice", nullptr, "(c) => [c.n, c.n]"}, {"odd\"name", nullptr, "(c) => c"}};
  const std::string script = bridge_script("main", forms);
  EXPECT_EQ(script.find("%FORMS%"), std::string::npos);
  // Form names are written as JSON strings, so the quote in the second one is escaped, and each
  // expander is put in parentheses to stand as one expression.
  EXPECT_NE(script.find(R"(const forms = {"twice": ((c) => [c.n, c.n]),"odd\"name": ((c) => c)};)"), std::string::npos)
      << script;
  EXPECT_NE(bridge_script("main").find("const forms = {};"), std::string::npos);
}

TEST(IpcProtocol, BridgeScriptCarriesTheWindowLabelAsAStringLiteral) {
  for (const std::string label : {"main", "notifications", "a\"b</script>"}) {
    const std::string script = bridge_script(label);
    EXPECT_EQ(script.find("%LABEL%"), std::string::npos);
    // The label must appear as its JSON string, so the quote in the third label cannot end the
    // literal early.
    EXPECT_NE(script.find("windowLabel: " + Json(label).dump() + ","), std::string::npos) << label;
    EXPECT_NE(script.find("__MELVORA_IPC__"), std::string::npos);
  }
}

// Wires an endpoint to a real dispatcher and bus, declared in that order because each later member
// is built from earlier ones. Each pool has a single thread.
class IpcEndpointTest : public ::testing::Test {
 protected:
  ThreadPool async_{"t-async", 1}, blocking_{"t-block", 1}, serial_{"t-serial", 1};
  Dispatcher dispatcher_{async_, blocking_, serial_};
  EventBus bus_;
  Endpoint endpoint_{dispatcher_, bus_};

  // The parsed answer, waiting for it when it comes from a worker.
  Json request(const std::string& text, const std::string& window = "main") {
    // The promise lives on this stack and is captured by reference, which holds because `get`
    // waits for the answer before returning.
    std::promise<std::string> answer;
    auto got = answer.get_future();
    endpoint_.handle(text, window, [&answer](std::string a) { answer.set_value(std::move(a)); });
    return Json::parse(got.get());
  }

  void SetUp() override {
    dispatcher_.add("label", Placement::Main, {}, [](CallContext ctx) { return ctx.window; });
    dispatcher_.add("files", Placement::Blocking, {"count"}, [](int count) {
      std::vector<Json> files;
      // Every name contains an invalid byte, so the answer shows whether text coming from a worker
      // is repaired.
      for (int i = 0; i < count; ++i) files.push_back(Json{{"name", "DSC" + std::to_string(i) + "\xE9.JPG"}});
      return files;
    });
    dispatcher_.add("broken", Placement::Blocking, {}, []() -> Json { throw std::runtime_error("disk gone"); });
    dispatcher_.add("written", Placement::Blocking, {}, [] { return JsonText{R"([{"name":"a\"b","size":3}])"}; });
    dispatcher_.add("compact", Placement::Blocking, {}, [] {
      // Three parts: the compact text, the name of the form the page expands it with, and the
      // matching expansion for callers in the host. Here `{"n":2}` becomes `[2,2]`.
      return JsonText{R"({"n":2})", "twice", [](const Json& c) { return Json::array({c["n"], c["n"]}); }};
    });
  }
};

TEST_F(IpcEndpointTest, InvocationsAnswerTheCommandsValueOrItsRejection) {
  EXPECT_EQ(request(R"({"kind":"invoke","cmd":"label"})", "notifications"),
            (Json{{"ok", true}, {"value", "notifications"}}));
  const Json files = request(R"({"kind":"invoke","cmd":"files","args":{"count":3}})");
  ASSERT_TRUE(files["ok"]);
  ASSERT_EQ(files["value"].size(), 3u);
  EXPECT_EQ(files["value"][2]["name"], "DSC2\xEF\xBF\xBD.JPG");  // answered from a worker, text made valid
  // `host:window.close` is neither registered nor granted by this fixture, and the answer must be
  // `denied`, not `unknown_command`. The message also names the calling window.
  const struct {
    std::string text, error, code;
  } rejected[] = {
      {R"({"kind":"invoke","cmd":"Label"})", "Command Label not found", "unknown_command"},
      {R"({"kind":"invoke","cmd":"files","args":{"count":"3"}})", "invalid args `count` for command `files`",
       "invalid_args"},
      {R"({"kind":"invoke","cmd":"broken"})", "Thread hatası: disk gone", "failed"},
      {R"({"kind":"invoke","cmd":"host:window.close"})", "window.close (window main) not allowed by ACL", "denied"},
      {"{not json", "invalid IPC message: not a request object", "invalid_args"},
  };
  for (const auto& r : rejected) {
    const Json answer = request(r.text);
    EXPECT_EQ(answer["ok"], false) << r.text;
    // Compares only the start, since a decoding error may add its own detail after the command
    // name.
    EXPECT_THAT(answer["error"]["message"].get<std::string>(), ::testing::StartsWith(r.error)) << r.text;
    EXPECT_EQ(answer["error"]["code"], r.code) << r.text;
  }
}

// A value written as text by the command reaches the page unchanged, and in-process callers of
// the dispatcher still get it as a JSON value. A compact form travels with its name, for the bridge
// to expand; in-process callers get it expanded.
TEST_F(IpcEndpointTest, PrewrittenTextIsAnsweredAsItIs) {
  const struct {
    const char* cmd;
    std::string answer;
    Json value;
  } cases[] = {
      {"written", R"({"ok":true,"value":[{"name":"a\"b","size":3}]})", Json::array({Json{{"name", "a\"b"}, {"size", 3}}})},
      {"compact", R"({"ok":true,"form":"twice","value":{"n":2}})", Json::array({2, 2})},
  };
  for (const auto& c : cases) {
    std::promise<std::string> text;
    // Takes the page's route, where the compact form stays compact and is named in the answer.
    endpoint_.handle(std::string(R"({"kind":"invoke","cmd":")") + c.cmd + "\"}", "main",
                     [&](std::string a) { text.set_value(a); });
    // The future may be taken after the worker has answered, because the promise keeps the value
    // until it is fetched.
    EXPECT_EQ(text.get_future().get(), c.answer);
    std::promise<Result<Json>> value;
    // Takes the route of a caller in the host, where the same command yields the expanded value.
    dispatcher_.dispatch(c.cmd, Json::object(), CallContext{"main"}, [&](Result<Json> r) { value.set_value(r); });
    const Result<Json> got = value.get_future().get();
    ASSERT_TRUE(got) << c.cmd;
    EXPECT_EQ(*got, c.value) << c.cmd;
  }
}

TEST_F(IpcEndpointTest, EmissionsReachTheBusWithThePayloadText) {
  std::vector<std::string> seen;
  bus_.listen("theme-changed", [&](const std::string& p) { seen.push_back(p); });
  EXPECT_EQ(request(R"({"kind":"emit","event":"theme-changed","payload":{"dark":true}})"),
            (Json{{"ok", true}, {"value", nullptr}}));
  // An emission without a payload reaches listeners as the text "null", not as an empty string.
  EXPECT_EQ(request(R"({"kind":"emit","event":"theme-changed"})"), (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"dark":true})", "null"}));
}

TEST(WindowLabels, KnowsAddedLabelsWhileReadFromOtherThreads) {
  WindowLabels labels;
  std::atomic<bool> stop{false};
  // Keeps reading a label that is never added while this thread adds others, so `add` and
  // `contains` overlap.
  std::thread reader([&] {
    while (!stop) EXPECT_FALSE(labels.contains("settings"));
  });
  labels.add("main");
  labels.add("notifications");
  stop = true;
  // Joining first means the checks below run with no other thread using the labels.
  reader.join();
  EXPECT_TRUE(labels.contains("main"));
  EXPECT_TRUE(labels.contains("notifications"));
  // Labels are compared with case.
  EXPECT_FALSE(labels.contains("Main"));
}

}  // namespace
}  // namespace melvora::ipc
