/*
 * Follows a command from its name and JSON arguments to its reply. The fixture builds a dispatcher
 * on three thread pools and registers small handlers, and `call` turns the reply callback into a
 * blocking return value. The tests then check argument decoding, rejection texts and codes, the
 * grant needed by `host:` names, the thread each placement uses, deferred replies, and the
 * installing of whole tables.
 */
#include "bridge/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace melvora {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Record {
  std::string name;
  double n = 0;
};
// nlohmann finds this function through the namespace of `Record`, so the two must stay together.
// What it throws ends up as the detail of an `invalid args` rejection.
void from_json(const Json& j, Record& r) {
  if (!j.is_object() || !j.at("name").is_string()) throw std::invalid_argument("bad record");
  r.name = j.at("name").get<std::string>();
  r.n = j.at("n").get<double>();
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The pools are declared before the dispatcher built on them, so they are constructed first and
  // destroyed after it.
  ThreadPool async_{"t-async", 2}, blocking_{"t-block", 2}, serial_{"t-serial", 1};
  Dispatcher d_{async_, blocking_, serial_};

  // Blocks until the reply arrives, which is why the lambda may hold a reference to a promise on
  // this stack. A handler that never replies would hang the test, and a second reply would make
  // `set_value` throw.
  Result<Json> call(const std::string& name, const Json& args, const std::string& window = "main") {
    std::promise<Result<Json>> p;
    auto f = p.get_future();
    d_.dispatch(name, args, CallContext{window}, [&p](Result<Json> r) { p.set_value(std::move(r)); });
    return f.get();
  }

  void SetUp() override {
    // The listed keys match the lambda's parameters by position, so reordering one list without
    // the other would decode the wrong values.
    d_.add("echo", Placement::Main, {"text", "count", "flag"},
           [](std::string text, double count, bool flag) {
             return Json{{"text", text}, {"count", count}, {"flag", flag}};
           });
    d_.add("fails", Placement::Main, {}, []() -> Status { return fail("Olmadı"); });
    d_.add("nothing", Placement::Async, {}, [] {});
    d_.add("throws", Placement::Blocking, {}, []() -> Json { throw std::runtime_error("disk gone"); });
    // Names the thread a placement runs on, seen from the test's thread.
    for (auto [name, placement] : {std::pair{"where:main", Placement::Main}, {"where:async", Placement::Async},
                                   {"where:serial", Placement::Serial}, {"where:blocking", Placement::Blocking}})
      d_.add(name, placement, {}, [caller = std::this_thread::get_id()] {
        // `caller` is captured at registration. SetUp runs on the same thread as the test body, so
        // an inline handler reports "caller" and a pooled one "worker".
        return std::string(std::this_thread::get_id() == caller ? "caller" : "worker");
      });
    d_.add("record", Placement::Main, {"rec"}, [](Record r) { return r.name; });
    d_.add("label", Placement::Main, {}, [](CallContext ctx) { return ctx.window; });
    d_.add("host:window.show", Placement::Main, {}, [] { return true; });
    d_.add("host:window.set_always_on_top", Placement::Main, {}, [] { return true; });
    // Grants are written without the `host:` prefix. `window.set_always_on_top` is registered but
    // left out, so that a refusal can be tested on an existing command.
    d_.grant_operations({"window.show"});
  }
};

TEST_F(DispatcherTest, DecodesArgumentsAndIgnoresExtraKeys) {
  auto r = call("echo", {{"text", "a"}, {"count", 3}, {"flag", true}, {"extra", 1}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Json{{"text", "a"}, {"count", 3.0}, {"flag", true}}));
}

TEST_F(DispatcherTest, RejectsUnknownNamesExactlyByteForByte) {
  EXPECT_EQ(call("Echo", Json::object()).error(), "Command Echo not found");
  // The trailing space is kept in the message, hence the two spaces before "not".
  EXPECT_EQ(call("echo ", Json::object()).error(), "Command echo  not found");
}

TEST_F(DispatcherTest, InvalidArgsNameTheKeyAndTheCommand) {
  struct Case {
    Json args;
    std::string key;
  };
  // With no arguments, or with an array in place of the object, the first listed key is the one
  // reported. Values are not converted either: 1 is no flag, and `true` is no count.
  const Case cases[] = {
      {Json::object(), "text"},
      {{{"text", 1}, {"count", 1}, {"flag", true}}, "text"},
      {{{"text", "a"}, {"count", "3"}, {"flag", true}}, "count"},
      {{{"text", "a"}, {"count", 3}, {"flag", 1}}, "flag"},
      {{{"text", "a"}, {"count", true}, {"flag", true}}, "count"},
      {Json::array(), "text"},
  };
  for (const auto& c : cases) {
    auto r = call("echo", c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_THAT(r.error(), StartsWith("invalid args `" + c.key + "`")) << c.args.dump();
    EXPECT_THAT(r.error(), HasSubstr("echo")) << c.args.dump();
  }
  // The text after the colon is the message thrown by `from_json`.
  EXPECT_EQ(call("record", {{"rec", {{"name", 5}}}}).error(),
            "invalid args `rec` for command `record`: bad record");
  EXPECT_EQ(*call("record", {{"rec", {{"name", "x"}, {"n", 1}}}}), Json("x"));
}

TEST_F(DispatcherTest, ErrorsAndThreadFailuresBecomeRejectionTexts) {
  // A returned failure passes its text on as it is, while an exception from a pooled handler gets
  // the "Thread hatası: " prefix.
  EXPECT_EQ(call("fails", Json::object()).error(), "Olmadı");
  EXPECT_EQ(call("throws", Json::object()).error(), "Thread hatası: disk gone");
  // A handler that returns nothing answers null.
  EXPECT_EQ(*call("nothing", Json::object()), Json(nullptr));
}

// The page decides on the kind of failure: the framework's rejections carry their own code, a
// command's failure the code it chose (failed when it chose none), passed on unchanged.
TEST_F(DispatcherTest, RejectionsCarryTheKindOfFailure) {
  d_.add("busy", Placement::Blocking, {}, []() -> Result<Json> { return fail(ErrorCode::Busy, "Başka bir aktarım"); });
  d_.add("passes-on", Placement::Main, {}, []() -> Status {
    // Hands on the whole inner error and not just its text, so Busy must survive the second
    // wrapping.
    Status inner = fail(ErrorCode::Busy, "iç");
    return fail(inner.error());
  });
  d_.add_deferred("busy-later", [](const Json&, const CallContext&, Reply reply) {
    reply(fail(ErrorCode::Busy, "sonra"));
  });
  const struct {
    std::string name;
    Json args;
    ErrorCode code;
  } cases[] = {
      {"Echo", Json::object(), ErrorCode::UnknownCommand},
      {"echo", Json::object(), ErrorCode::InvalidArgs},
      {"record", {{"rec", {{"name", 5}}}}, ErrorCode::InvalidArgs},
      {"host:window.set_always_on_top", Json::object(), ErrorCode::Denied},
      {"fails", Json::object(), ErrorCode::Failed},
      {"throws", Json::object(), ErrorCode::Failed},
      {"busy", Json::object(), ErrorCode::Busy},
      {"passes-on", Json::object(), ErrorCode::Busy},
      {"busy-later", Json::object(), ErrorCode::Busy},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    ASSERT_FALSE(r) << c.name;
    // Compares the codes by name, so a mismatch prints readable words.
    EXPECT_EQ(error_code_name(r.error().code), error_code_name(c.code)) << c.name << ": " << r.error().message();
  }
}

TEST_F(DispatcherTest, HostOperationsNeedAGrant) {
  EXPECT_EQ(*call("host:window.show", Json::object()), Json(true));
  auto r = call("host:window.set_always_on_top", Json::object());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("window.set_always_on_top"));
  EXPECT_THAT(r.error(), ::testing::EndsWith(" not allowed by ACL"));
}

TEST_F(DispatcherTest, HandlersSeeTheCallingWindow) {
  EXPECT_EQ(*call("label", Json::object(), "notifications"), Json("notifications"));
}

TEST_F(DispatcherTest, OnlyMainThreadCommandsRunOnTheCallingThread) {
  EXPECT_EQ(*call("where:main", Json::object()), Json("caller"));
  for (const char* name : {"where:async", "where:serial", "where:blocking"})
    EXPECT_EQ(*call(name, Json::object()), Json("worker")) << name;
}

// The table is the one list of commands: what it holds is what the page reaches, each on its own
// thread, and a name offered twice stops start-up instead of replacing the first silently.
TEST_F(DispatcherTest, InstallsATableAndRefusesANameTwice) {
  CommandTable offered;
  // The second field tells whether the handler ran off the thread that registered it, which is
  // also the one that calls it below.
  offered.add("table:worker", Placement::Blocking, {"n"}, [caller = std::this_thread::get_id()](int n) {
    return Json{{"n", n}, {"worker", std::this_thread::get_id() != caller}};
  });
  // A deferred handler has no key list and receives the arguments undecoded, so the whole object
  // can come back.
  offered.add_deferred("table:deferred", [](const Json& args, const CallContext&, Reply reply) { reply(args); });
  CommandTable more;
  more.add("table:late", Placement::Main, {}, [] { return 1; });
  offered.append(std::move(more));
  d_.install(std::move(offered));
  EXPECT_EQ(*call("table:worker", Json{{"n", 3}}), (Json{{"n", 3}, {"worker", true}}));
  EXPECT_EQ(*call("table:deferred", Json{{"a", 1}}), (Json{{"a", 1}}));
  EXPECT_EQ(*call("table:late", Json::object()), Json(1));

  CommandTable twice;
  twice.add("echo", Placement::Main, {}, [] { return Json("second"); });
  EXPECT_THROW(d_.install(std::move(twice)), std::logic_error);
  // The refused install leaves the first `echo` in place and working.
  EXPECT_EQ(call("echo", Json{{"text", "a"}, {"count", 1}, {"flag", true}})->at("text"), Json("a"));
}

// Compact forms come with the table, for the page bridge; a form's name registered twice is a
// programming error, like a command's.
TEST_F(DispatcherTest, InstallsTheTablesCompactForms) {
  const CompactForm a{"formA", nullptr, "(v) => v"}, b{"formB", nullptr, "(v) => [v]"};
  CommandTable table;
  table.add_form(a);
  CommandTable more;
  more.add_form(b);
  table.append(std::move(more));
  d_.install(std::move(table));
  std::vector<std::string_view> names;
  for (const auto& f : d_.compact_forms()) names.push_back(f.name);
  // The table's own form comes before the appended one, so order is kept through `append` and
  // `install`.
  EXPECT_EQ(names, (std::vector<std::string_view>{"formA", "formB"}));
  CommandTable again;
  again.add_form(CompactForm{"formA", nullptr, "(v) => 0"});
  EXPECT_THROW(d_.install(std::move(again)), std::logic_error);
}

TEST_F(DispatcherTest, DeferredHandlersAnswerOnceAndThrowsBecomeRejections) {
  // Outlives the handler, so the test can answer after `dispatch` has returned.
  Reply kept;
  d_.add_deferred("later", [&kept](const Json&, const CallContext&, Reply reply) { kept = reply; });
  d_.add_deferred("throws-late", [](const Json&, const CallContext&, Reply reply) {
    reply(Json("first"));
    throw std::runtime_error("after the answer");
  });
  d_.add_deferred("host:window.defer", [](const Json&, const CallContext&, Reply reply) { reply(Json(1)); });
  std::vector<Result<Json>> answers;
  d_.dispatch("later", Json::object(), {"main"}, [&](Result<Json> r) { answers.push_back(std::move(r)); });
  // Still empty, because the handler only stored its reply.
  EXPECT_TRUE(answers.empty());
  kept(Json("done"));
  // The second answer is dropped, leaving one entry in `answers`.
  kept(Json("again"));
  EXPECT_EQ(answers, (std::vector<Result<Json>>{Json("done")}));
  // The exception comes after the reply and must not produce another. If it did, `set_value`
  // inside `call` would run twice and throw.
  EXPECT_EQ(*call("throws-late", Json::object()), Json("first"));
  // Deferred handlers need the grant too: without that check this one would answer 1.
  EXPECT_THAT(call("host:window.defer", Json::object()).error(), ::testing::EndsWith(" not allowed by ACL"));
}

TEST_F(DispatcherTest, BlockingJobsRunOffTheCallingThread) {
  // Written on a worker and read here without a lock. That is sound because `call` waits for the
  // reply, which comes after the write.
  std::thread::id seen;
  d_.add("tid", Placement::Blocking, {}, [&seen] { seen = std::this_thread::get_id(); });
  ASSERT_TRUE(call("tid", Json::object()));
  EXPECT_NE(seen, std::this_thread::get_id());
}

}  // namespace
}  // namespace melvora
