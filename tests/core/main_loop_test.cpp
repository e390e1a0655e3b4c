#include "core/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/glib_handles.h"

namespace melvora {
namespace {

// Turns the default main context on this thread until `done` or about five seconds passed.
template <class Pred>
bool iterate_until(Pred done) {
  for (int i = 0; i < 5000 && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) g_usleep(1000);
  }
  return done();
}

TEST(PostToMain, WorkersPostsRunOnTheLoopThreadInOrder) {
  // This thread owns the default context for the test, as the GTK thread does in the app.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  const auto loop_thread = std::this_thread::get_id();
  std::vector<int> seen;                       // touched only on the loop thread
  std::vector<std::thread::id> ran_on;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      post_to_main([&, i] {
        seen.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
      });
  });
  worker.join();
  EXPECT_TRUE(seen.empty());  // nothing runs before the loop turns
  ASSERT_TRUE(iterate_until([&] { return seen.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  for (const auto& id : ran_on) EXPECT_EQ(id, loop_thread);
  g_main_context_release(nullptr);
}

TEST(PostToMain, MoveOnlyCapturesAreDestroyedAfterTheCall) {
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  auto alive = std::make_shared<int>(7);
  std::weak_ptr<int> watch = alive;
  int got = 0;
  std::thread worker([&, owned = std::make_unique<std::shared_ptr<int>>(std::move(alive))]() mutable {
    post_to_main([&got, held = std::move(owned)] { got = **held; });
  });
  worker.join();
  ASSERT_TRUE(iterate_until([&] { return got == 7; }));
  EXPECT_TRUE(watch.expired());  // the posted callable and its capture are gone
  g_main_context_release(nullptr);
}

}  // namespace
}  // namespace melvora
