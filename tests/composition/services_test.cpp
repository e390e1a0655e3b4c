#include "composition/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "composition/command_table.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace melvora {
namespace {

using namespace std::chrono_literals;

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A thread that was joined (or told to stop) leaves the task list a moment after; anything
// still there after several seconds is a thread that outlived its owner.
bool settles_at(size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (thread_count() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Everything the app starts before its window appears: the services with their pools, the
// HTTP client's thread, the command table, the trigger threads, the volume watcher and a
// sign-in listener waiting for its browser.
void one_life(const std::filesystem::path& mount_table) {
  TestHooks hooks;
  hooks.mount_table = mount_table.string();
  Services services(std::nullopt, hooks);
  const CommandTable table = command_table(services);
  services.start_threads();
  ASSERT_TRUE(services.auth_listeners.start());
  EXPECT_GT(thread_count(), 20u) << "the services run their threads";
}

TEST(Services, BuildingAndDestroyingThemLeavesNoThreadBehind) {
  testing::TempDir home;
  testing::ScopedEnv env({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}});
  std::ofstream(home / "mounts") << "/dev/sdb1 /media/u/A vfat rw 0 0\n";

  // The first life may leave the libraries' own process-wide threads (GLib's, D-Bus's); from
  // then on, each life must end with exactly the threads there were before it.
  one_life(home / "mounts");
  std::this_thread::sleep_for(200ms);
  const size_t baseline = thread_count();
  one_life(home / "mounts");
  EXPECT_TRUE(settles_at(baseline)) << thread_count() << " threads, " << baseline << " before";
}

}  // namespace
}  // namespace melvora
