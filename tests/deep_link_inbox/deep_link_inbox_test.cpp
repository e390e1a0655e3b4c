/*
 * Checks an inbox that holds a deep link until the UI first asks for one, and the search for such
 * links among program arguments. Before the first take, offer keeps the link and returns nothing;
 * afterwards it returns the link to the caller and stores nothing.
 */
#include "deep_link_inbox/deep_link_inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace melvora::deep_link_inbox {
namespace {

TEST(DeepLinkInbox, PendingLinkIsHandedOutOnceThenNull) {
  DeepLinkInbox inbox;
  EXPECT_EQ(inbox.offer("korvanex://tasks/1"), std::nullopt);
  EXPECT_EQ(take_pending_deep_link(inbox), Json("korvanex://tasks/1"));
  EXPECT_EQ(take_pending_deep_link(inbox), Json(nullptr));
}

TEST(DeepLinkInbox, NewerLinkReplacesOlderBeforeReady) {
  DeepLinkInbox inbox;
  inbox.offer("korvanex://a");
  inbox.offer("korvanex://b");
  EXPECT_EQ(inbox.take_pending(), "korvanex://b");
}

TEST(DeepLinkInbox, AfterFirstTakeLinksComeBackAndNothingIsKept) {
  DeepLinkInbox inbox;
  EXPECT_EQ(inbox.take_pending(), std::nullopt);  // the UI asked: ready from now on
  EXPECT_EQ(inbox.offer("korvanex://c"), "korvanex://c");
  EXPECT_EQ(inbox.take_pending(), std::nullopt);
  EXPECT_EQ(inbox.offer("korvanex://d"), "korvanex://d");
}

// A link offered while the UI takes the inbox is delivered exactly once: either by the take or
// handed back to be emitted.
TEST(DeepLinkInbox, RacingOfferAndTakeDeliverEachLinkExactlyOnce) {
  // A single round would seldom hit the critical moment, so the race is repeated with a fresh
  // inbox each time.
  for (int round = 0; round < 2000; ++round) {
    DeepLinkInbox inbox;
    std::atomic<bool> go{false};
    std::optional<std::string> taken, handed_back;
    std::thread taker([&] {
      // Both threads spin on the flag so that they start as close together as possible.
      while (!go) {
      }
      taken = inbox.take_pending();
    });
    std::thread offerer([&] {
      while (!go) {
      }
      handed_back = inbox.offer("korvanex://x");
    });
    go = true;
    taker.join();
    offerer.join();
    // If the offer comes first, the take gets the link; if the take comes first, offer hands it
    // back. Both set would be a double delivery, neither a lost link.
    ASSERT_NE(taken.has_value(), handed_back.has_value()) << "round " << round;
    EXPECT_EQ(taken.value_or(handed_back.value_or("")), "korvanex://x");
  }
}

TEST(FindDeepLinks, KeepsNormalisedLinksOfTheSchemeInOrder) {
  const std::vector<std::string> args = {"/usr/bin/melvora", "--flag",
                                         "KORVANEX://Tasks/1?x=a b", "https://example.com/",
                                         "korvanex://a b", "korvanex://second"};
  EXPECT_EQ(find_deep_links(args, "korvanex"),
            (std::vector<std::string>{"korvanex://Tasks/1?x=a%20b", "korvanex://second"}));
  EXPECT_TRUE(find_deep_links(std::vector<std::string>{"--x"}, "korvanex").empty());
}

}  // namespace
}  // namespace melvora::deep_link_inbox
