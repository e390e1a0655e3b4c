/*
 * Checks that an event's payload travels as one JSON text, both to the listeners of that name and
 * to the window delivery callback. It also covers listeners that emit or throw while an event is
 * being delivered.
 */
#include "bridge/event_bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace melvora {
namespace {

TEST(EventBus, DeliversToMatchingListenersAndWindowsWithTheSameText) {
  EventBus bus;
  std::vector<std::string> host, windows;
  bus.listen("a", [&](const std::string& p) { host.push_back("a:" + p); });
  const auto b = bus.listen("b", [&](const std::string& p) { host.push_back("b:" + p); });
  bus.set_window_delivery([&](const std::string& e, const std::string& p) { windows.push_back(e + ":" + p); });
  bus.emit("a", Json{{"count", 2}});
  bus.emit_text("b", "[1,2]");
  bus.unlisten(b);
  // No listener is left for "b", yet the window delivery still receives it as "b:null".
  bus.emit("b", nullptr);
  EXPECT_EQ(host, (std::vector<std::string>{"a:{\"count\":2}", "b:[1,2]"}));
  EXPECT_EQ(windows, (std::vector<std::string>{"a:{\"count\":2}", "b:[1,2]", "b:null"}));
}

TEST(EventBus, ListenersMayEmitAndAThrowingListenerDoesNotStopOthers) {
  EventBus bus;
  std::vector<std::string> seen;
  // The nested emit finishes inside the outer one, so "second" is recorded before "first". A plain
  // lock held while listeners run would deadlock here.
  bus.listen("first", [&](const std::string&) { bus.emit("second", nullptr); });
  bus.listen("first", [&](const std::string&) { throw std::runtime_error("boom"); });
  bus.listen("first", [&](const std::string&) { seen.push_back("first"); });
  bus.listen("second", [&](const std::string&) { seen.push_back("second"); });
  bus.emit("first", nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"second", "first"}));
}

}  // namespace
}  // namespace melvora
