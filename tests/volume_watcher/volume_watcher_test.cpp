/*
 * Checks which events a VolumeWatcher emits as its mount table file changes, first by calling
 * start and poll directly and then through the thread from start_volume_watcher. Each step
 * rewrites the table, lets one poll happen and takes the recorded events, so expect_cycle sees the
 * events of that poll alone. RecordingSink and StepClock guard their state with a mutex because
 * the watcher thread and the test thread both use them. StepClock also makes the threaded test
 * deterministic, by holding the watcher in its sleep until the test releases it.
 */
#include "volume_watcher/volume_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "volume_watcher/test_support.h"

namespace melvora::volume_watcher {
namespace {

using melvora::testing::TempDir;
using namespace std::chrono_literals;

struct Event {
  std::string name;
  Json payload;
};

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // Throws before recording, so a failed mount event leaves no trace in events_, while unmount
    // events still get through.
    if (throw_on_mounted_ && event == kVolumeMountedEvent) throw std::runtime_error("no window");
    events_.push_back({std::string(event), payload});
  }
  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    // Hands over the events and leaves the list empty under one lock, so an event is neither lost
    // nor returned twice.
    return std::exchange(events_, {});
  }
  void throw_on_mounted(bool on) {
    std::lock_guard lock(mutex_);
    throw_on_mounted_ = on;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  bool throw_on_mounted_ = false;
};

Json payload(const std::string& name, const std::string& path) {
  return Json{{"name", name}, {"path", path}};
}

// Checks one cycle's events: all mounts (in any order) before all unmounts (in any order).
void expect_cycle(const std::vector<Event>& events, const std::set<std::pair<std::string, std::string>>& mounted,
                  const std::set<std::pair<std::string, std::string>>& unmounted, const std::string& step) {
  // The sets below would hide an event sent twice, so the count is checked first. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(events.size(), mounted.size() + unmounted.size()) << step;
  std::set<std::pair<std::string, std::string>> seen_mounted, seen_unmounted;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    // Rebuilds the payload from its own name and path and compares the text, which fails if the
    // event carries any further key.
    ASSERT_EQ(e.payload.dump(), payload(e.payload.at("name"), e.payload.at("path")).dump()) << step;
    const auto entry = std::pair{e.payload.at("name").get<std::string>(), e.payload.at("path").get<std::string>()};
    // The position decides the expected kind: with two mounts and one unmount, events 0 and 1 must
    // be mounts and event 2 the unmount.
    if (i < mounted.size()) {
      EXPECT_EQ(e.name, kVolumeMountedEvent) << step;
      seen_mounted.insert(entry);
    } else {
      EXPECT_EQ(e.name, kVolumeUnmountedEvent) << step;
      seen_unmounted.insert(entry);
    }
  }
  EXPECT_EQ(seen_mounted, mounted) << step;
  EXPECT_EQ(seen_unmounted, unmounted) << step;
}

// Mounts outside the user volumes, put in front of the tables below to show that they cause no
// events.
constexpr const char* kSystem = "/dev/nvme0n1p2 / ext4 rw 0 0\ntmpfs /run tmpfs rw 0 0\n";

TEST(VolumeWatcherTest, ReportsChangesBetweenScans) {
  struct Step {
    const char* what;
    std::optional<std::string> table;  // none: the table can't be read
    std::set<std::pair<std::string, std::string>> mounted, unmounted;
  };
  // The steps build on each other: each table is compared with the one before it, so their order
  // cannot be changed freely. The second step goes from {A} to {CANON EOS, SD}, which gives two
  // mounts and one unmount. A table that can't be read counts as empty. The last step changes only
  // the device behind an unchanged path, and as that is no event, a swap between two scans goes
  // unnoticed.
  const std::vector<Step> steps = {
      {"unchanged table, nothing to say",
       std::string(kSystem) + "/dev/sdb1 /media/u/A vfat rw 0 0\n", {}, {}},
      {"two cards in one period, one removed",
       std::string(kSystem) + "/dev/sdc1 /run/media/u/CANON\\040EOS exfat rw 0 0\n"
                              "/dev/sdd1 /media/u/SD/ vfat rw 0 0\n",
       {{"CANON EOS", "/run/media/u/CANON EOS"}, {"SD", "/media/u/SD/"}},
       {{"A", "/media/u/A"}}},
      {"a duplicate line and changes outside user volumes say nothing",
       std::string(kSystem) + "/dev/sdc1 /run/media/u/CANON\\040EOS exfat rw 0 0\n"
                              "/dev/sdd1 /media/u/SD/ vfat rw 0 0\n"
                              "/dev/sdd1 /media/u/SD/ vfat rw 0 0\n"
                              "/dev/sde1 /mnt/card vfat rw 0 0\n"
                              "tmpfs /media/u/tmp tmpfs rw 0 0\n",
       {}, {}},
      {"an unreadable table reports every volume gone", std::nullopt, {},
       {{"CANON EOS", "/run/media/u/CANON EOS"}, {"SD", "/media/u/SD/"}}},
      {"and the next good scan reports them again",
       std::string(kSystem) + "/dev/sdc1 /run/media/u/CANON\\040EOS exfat rw 0 0\n",
       {{"CANON EOS", "/run/media/u/CANON EOS"}}, {}},
      {"same path remounted from another device between scans", 
       std::string(kSystem) + "/dev/sdf1 /run/media/u/CANON\\040EOS vfat rw 0 0\n", {}, {}},
  };

  TempDir dir;
  const auto table = dir / "mounts";
  // Same content as the first step's table, so that step tests a poll without changes.
  testing::write_file(table, std::string(kSystem) + "/dev/sdb1 /media/u/A vfat rw 0 0\n");
  RecordingSink sink;
  VolumeWatcher watcher(sink, table);
  // Takes the baseline that the first poll is compared with.
  watcher.start();
  EXPECT_TRUE(sink.take().empty()) << "volumes already mounted at start are not announced";

  for (const Step& step : steps) {
    if (step.table) testing::write_file(table, *step.table);
    else std::filesystem::remove(table);
    watcher.poll();
    expect_cycle(sink.take(), step.mounted, step.unmounted, step.what);
  }
}

TEST(VolumeWatcherTest, GoesOnWhenAnEmissionFails) {
  TempDir dir;
  const auto table = dir / "mounts";
  testing::write_file(table, "/dev/sdb1 /media/u/A vfat rw 0 0\n");
  RecordingSink sink;
  VolumeWatcher watcher(sink, table);
  watcher.start();

  sink.throw_on_mounted(true);
  testing::write_file(table, "/dev/sdc1 /media/u/B vfat rw 0 0\n/dev/sdd1 /media/u/C vfat rw 0 0\n");
  // Both mount events throw inside this poll; neither exception may escape or keep the unmount of
  // A from being sent.
  ASSERT_NO_THROW(watcher.poll());
  expect_cycle(sink.take(), {}, {{"A", "/media/u/A"}}, "mounts lost, unmount still sent");

  sink.throw_on_mounted(false);
  testing::write_file(table, "/dev/sdd1 /media/u/C vfat rw 0 0\n");
  watcher.poll();
  // C is still mounted and is not announced again, and B is reported gone although its mount never
  // reached the sink: the failed poll had already replaced the known set with {B, C}.
  expect_cycle(sink.take(), {}, {{"B", "/media/u/B"}}, "the failed cycle still counted");
}

// Lets the watcher thread sleep only when the test says so, and tells the test when it sleeps.
class StepClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic() override { return std::chrono::steady_clock::now(); }
  // Blocks the n-th sleep until n releases have been given. Releases are counted, so one given
  // before the sleep begins is not lost.
  void sleep_for(std::chrono::milliseconds d) override {
    std::unique_lock lock(mutex_);
    periods_.push_back(d);
    ++entered_;
    // Both threads wait on this one condition variable with different predicates, hence notify_all
    // here and in release_one.
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ >= entered_; });
  }
  // True once the thread has entered its n-th sleep, i.e. finished everything before it.
  bool wait_for_sleep(size_t n) {
    std::unique_lock lock(mutex_);
    // Gives up after 30 seconds and returns false.
    return cv_.wait_for(lock, 30s, [&] { return entered_ >= n; });
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    cv_.notify_all();
  }
  std::vector<std::chrono::milliseconds> periods() {
    std::lock_guard lock(mutex_);
    return periods_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  size_t entered_ = 0, released_ = 0;
  std::vector<std::chrono::milliseconds> periods_;
};

TEST(VolumeWatcherTest, ThreadScansOnceThenPollsEveryPeriod) {
  TempDir dir;
  const auto table = dir / "mounts";
  testing::write_file(table, "/dev/sdb1 /media/u/A vfat rw 0 0\n");
  RecordingSink sink;
  auto clock = std::make_shared<StepClock>();
  std::stop_source stop;
  // Declared after the sink and the clock, so it is destroyed, and the thread joined, before they
  // go away.
  std::jthread watcher =
      start_volume_watcher(sink, {.mount_table = table, .period = 1234ms, .clock = clock, .stop = stop.get_token()});

  // The first sleep begins after the initial scan, so the table can now be rewritten without
  // racing that scan.
  ASSERT_TRUE(clock->wait_for_sleep(1));
  EXPECT_TRUE(sink.take().empty());

  testing::write_file(table, "/dev/sdb1 /media/u/A vfat rw 0 0\n/dev/sdc1 /media/u/B vfat rw 0 0\n"
                          "/dev/mmcblk0p1 /run/media/u/SD exfat rw 0 0\n");
  clock->release_one();
  // Reaching the second sleep proves that the poll in between has finished and its events are
  // complete.
  ASSERT_TRUE(clock->wait_for_sleep(2));
  expect_cycle(sink.take(), {{"B", "/media/u/B"}, {"SD", "/run/media/u/SD"}}, {}, "two cards");

  testing::write_file(table, "/dev/mmcblk0p1 /run/media/u/SD exfat rw 0 0\n");
  clock->release_one();
  ASSERT_TRUE(clock->wait_for_sleep(3));
  expect_cycle(sink.take(), {}, {{"A", "/media/u/A"}, {"B", "/media/u/B"}}, "two gone");

  // Three sleeps entered and only two released, so no fourth period can have been recorded yet.
  EXPECT_EQ(clock->periods(), (std::vector<std::chrono::milliseconds>{1234ms, 1234ms, 1234ms}));
  // The stop must come before the release: a thread woken first could poll again and enter a sleep
  // that nobody ends, and the join would then hang.
  stop.request_stop();
  clock->release_one();
}

TEST(VolumeWatcherTest, DestroyingTheThreadStopsAWatcherMidSleep) {
  TempDir dir;
  const auto table = dir / "mounts";
  testing::write_file(table, "/dev/sdb1 /media/u/A vfat rw 0 0\n");
  RecordingSink sink;
  const auto start = std::chrono::steady_clock::now();
  {
    // With a period of one hour, the end of this scope returns quickly only if the stop request
    // from the jthread destructor interrupts the sleep.
    std::jthread watcher = start_volume_watcher(sink, {.mount_table = table, .period = std::chrono::hours(1)});
    // Let it reach its first sleep on the system clock.
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(sink.take().empty());
}

TEST(VolumeWatcherTest, ProductionDefaults) {
  const VolumeWatcherOptions defaults;
  EXPECT_EQ(defaults.mount_table, "/proc/mounts");
  EXPECT_EQ(defaults.period, 2000ms);
  EXPECT_EQ(defaults.clock, nullptr);
  // A default stop token has no stop source behind it, so stopping is then left to the returned
  // jthread, as in the test above.
  EXPECT_FALSE(defaults.stop.stop_possible());
}

}  // namespace
}  // namespace melvora::volume_watcher
