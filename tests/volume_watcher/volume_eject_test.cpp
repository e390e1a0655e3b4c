/*
 * Ejects volumes against two shell scripts that replace udisksctl and eject, then checks the exact
 * sequence of commands and the resulting error text. Each run takes a mount table file and a
 * volume path; SpawnProcessRunner finds the scripts through PATH, and they append their command
 * lines to calls.log in their own directory. Files named "fail-..." in that directory make a
 * chosen step fail, which stages the rollback and fallback paths without a real disk. The log, the
 * table and the fail files outlive a single eject, so a test with several cases has to clear them
 * in between.
 */
#include "volume_watcher/volume_eject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "volume_watcher/test_support.h"

namespace melvora::volume_watcher {
namespace {

using melvora::testing::ScopedEnv;
using melvora::testing::TempDir;

// Stand-ins for udisks' client and eject: they log their arguments and fail when a file
// "fail-<action>-<device name>" exists, writing its content to standard error.
constexpr const char* kUdisksctlStub = R"(#!/bin/sh
d="${0%/*}"
printf '%s\n' "udisksctl $*" >> "$d/calls.log"
f="$d/fail-$1-${3##*/}"
if [ -f "$f" ]; then
  while IFS= read -r line || [ -n "$line" ]; do printf '%s\n' "$line" >&2; done < "$f"
  exit 1
fi
exit 0
)";

// Fails on one fixed file name whatever the device, and prints no error text. The call is logged
// before that check, so a failed eject still shows up in calls.log.
constexpr const char* kEjectStub = R"(#!/bin/sh
d="${0%/*}"
printf '%s\n' "eject $*" >> "$d/calls.log"
[ -f "$d/fail-eject" ] && exit 1
exit 0
)";

class VolumeEjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install(bin_ / "udisksctl", kUdisksctlStub);
    install(bin_ / "eject", kEjectStub);
  }

  // The execute bit has to be set after each write, since write_file renames a freshly created
  // file over the old one and its mode does not carry over.
  static void install(const std::filesystem::path& path, const std::string& script) {
    testing::write_file(path, script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // Returns the logged command lines in the order they ran. A missing log reads as an empty
  // string, so an empty vector means that neither script was started.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(testing::read_file(bin_ / "calls.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Without a table nothing is written, but a table left from an earlier call would still be used,
  // so the caller must remove it first.
  Status eject(const std::optional<std::string>& table, const std::string& volume_path) {
    if (table) testing::write_file(dir_ / "mounts", *table);
    SpawnProcessRunner runner;
    return eject_volume_at(volume_path, dir_ / "mounts", runner);
  }

  // The directory must come first: bin_ is derived from it and path_ from bin_. Destruction runs
  // the other way, so PATH is restored before the directory goes.
  TempDir dir_;
  std::filesystem::path bin_ = dir_ / "bin";
  // Only the stand-ins can be found, never a real udisksctl that would touch this machine's disks.
  ScopedEnv path_{"PATH", bin_.string()};
};

// Disk sdb has two partitions under the user mount prefixes and a third under /mnt, which is
// unmounted only when it is the requested volume. The sdba1 line belongs to another disk whose
// name merely starts with sdb, so matching on a plain name prefix would unmount it by mistake.
constexpr const char* kTwoPartitions =
    "/dev/nvme0n1p2 / ext4 rw 0 0\n"
    "/dev/sdb1 /media/user/CARD vfat rw 0 0\n"
    "/dev/sda1 /media/user/Other vfat rw 0 0\n"
    "/dev/sdb3 /mnt/sdb3 ext4 rw 0 0\n"
    "/dev/sdb2 /run/media/user/DATA exfat rw 0 0\n"
    "/dev/sdba1 /media/user/Many vfat rw 0 0\n";

// Carries both the DeviceBusy error name and the "target is busy" text; a later case has the text
// alone, and both must map to kDeviceBusyMessage.
constexpr const char* kBusy =
    "Error unmounting /dev/sdb2: GDBus.Error:org.freedesktop.UDisks2.Error.DeviceBusy: "
    "Error unmounting /dev/sdb2: target is busy\n";

TEST_F(VolumeEjectTest, UnmountsRollsBackAndPowersOff) {
  struct Case {
    const char* what;
    std::optional<std::string> table;  // none: no table file at all
    std::string volume_path;
    // File name to content, written into bin_. The udisksctl script joins its first argument to
    // the last path part of its third, so "unmount -b /dev/sdb2" looks for fail-unmount-sdb2.
    std::map<std::string, std::string> fail_files;
    std::vector<std::string> calls;
    std::optional<std::string> error;
  };
  // Pieces of the expected log lines: u + "/dev/sdb1" + tail is the complete command "udisksctl
  // unmount -b /dev/sdb1 --no-user-interaction". The comparison is on whole lines, so a changed
  // option or argument order fails the test.
  const std::string u = "udisksctl unmount -b ", m = "udisksctl mount -b ", p = "udisksctl power-off -b ",
                    tail = " --no-user-interaction";
  // A failed unmount stops the run before power-off and mounts the earlier partitions again, in
  // the order they were unmounted: when sdb3 fails, sdb1 and then sdb2 are remounted, and a
  // failing remount of sdb1 neither stops sdb2 nor changes the error. A refused power-off is
  // different: everything is already unmounted, so the result stays a success even when eject
  // fails too. Error text loses its surrounding whitespace, and the invalid byte \xff becomes the
  // three bytes of U+FFFD.
  const std::vector<Case> cases = {
      {"partitions of the disk in table order, then power-off", kTwoPartitions, "/media/user/CARD", {},
       {u + "/dev/sdb1" + tail, u + "/dev/sdb2" + tail, p + "/dev/sdb" + tail}},
      {"the matched device outside the prefixes comes last", kTwoPartitions, "/mnt/sdb3", {},
       {u + "/dev/sdb1" + tail, u + "/dev/sdb2" + tail, u + "/dev/sdb3" + tail, p + "/dev/sdb" + tail}},
      {"a card without partition table", "/dev/sdb /media/u/CARD vfat rw 0 0\n", "/media/u/CARD", {},
       {u + "/dev/sdb" + tail, p + "/dev/sdb" + tail}},
      {"memory card, another card's partitions untouched",
       "/dev/mmcblk0p1 /media/u/SD vfat rw 0 0\n/dev/mmcblk10p1 /media/u/SD10 vfat rw 0 0\n"
       "/dev/mmcblk0p2 /media/u/SD2 exfat rw 0 0\n",
       "/media/u/SD", {},
       {u + "/dev/mmcblk0p1" + tail, u + "/dev/mmcblk0p2" + tail, p + "/dev/mmcblk0" + tail}},
      {"nvme disk", "/dev/nvme0n1p1 /run/media/u/X exfat rw 0 0\n", "/run/media/u/X", {},
       {u + "/dev/nvme0n1p1" + tail, p + "/dev/nvme0n1" + tail}},
      {"escaped mount point", "/dev/sdc1 /media/u/CANON\\040EOS vfat rw 0 0\n", "/media/u/CANON EOS", {},
       {u + "/dev/sdc1" + tail, p + "/dev/sdc" + tail}},
      {"power-off refused: eject is tried, still a success", kTwoPartitions, "/media/user/CARD",
       {{"fail-power-off-sdb", "Error powering off drive\n"}, {"fail-eject", ""}},
       {u + "/dev/sdb1" + tail, u + "/dev/sdb2" + tail, p + "/dev/sdb" + tail, "eject /dev/sdb"}},
      {"second partition busy: the first is mounted again", kTwoPartitions, "/media/user/CARD",
       {{"fail-unmount-sdb2", kBusy}},
       {u + "/dev/sdb1" + tail, u + "/dev/sdb2" + tail, m + "/dev/sdb1" + tail},
       kDeviceBusyMessage},
      {"kernel's busy text alone", kTwoPartitions, "/media/user/CARD",
       {{"fail-unmount-sdb1", "umount: /media/user/CARD: target is busy.\n"}},
       {u + "/dev/sdb1" + tail}, kDeviceBusyMessage},
      {"other error: every earlier unmount rolled back, failures ignored",
       "/dev/sdb1 /media/u/A vfat rw 0 0\n/dev/sdb2 /media/u/B vfat rw 0 0\n/dev/sdb3 /media/u/C vfat rw 0 0\n",
       "/media/u/B",
       {{"fail-unmount-sdb3", "  Error unmounting /dev/sdb3: Not authorized\n\n"}, {"fail-mount-sdb1", "no\n"}},
       {u + "/dev/sdb1" + tail, u + "/dev/sdb2" + tail, u + "/dev/sdb3" + tail, m + "/dev/sdb1" + tail,
        m + "/dev/sdb2" + tail},
       "bağlantı kesilemedi (/dev/sdb3): Error unmounting /dev/sdb3: Not authorized"},
      {"first unmount fails: nothing to remount, error text made valid UTF-8", kTwoPartitions,
       "/media/user/CARD", {{"fail-unmount-sdb1", "bad \xff byte\n"}}, {u + "/dev/sdb1" + tail},
       "bağlantı kesilemedi (/dev/sdb1): bad \xEF\xBF\xBD byte"},
      {"trailing slash is not the mount point", kTwoPartitions, "/media/user/CARD/", {}, {},
       "cihaz bulunamadı: /media/user/CARD/"},
      {"a folder above a mount point", kTwoPartitions, "/media/user", {}, {},
       "cihaz bulunamadı: /media/user"},
      {"no mount table", std::nullopt, "/media/user/CARD", {}, {}, "cihaz bulunamadı: /media/user/CARD"},
      {"device without a disk name", "/dev/123 /media/u/X vfat rw 0 0\n/dev/sdb1 /media/u/Y vfat rw 0 0\n",
       "/media/u/X", {}, {}, "cihaz bulunamadı: /media/u/X"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the case with no mount table would find the table of the case before it, and
    // the log would still hold older commands. Removing a file that does not exist is not an
    // error.
    std::filesystem::remove(dir_ / "mounts");
    std::filesystem::remove(bin_ / "calls.log");
    for (const auto& entry : std::filesystem::directory_iterator(bin_))
      if (entry.path().filename().string().starts_with("fail-")) std::filesystem::remove(entry.path());
    for (const auto& [name, content] : c.fail_files) testing::write_file(bin_ / name, content);

    const Status result = eject(c.table, c.volume_path);
    // Compared before the result and without ending the test, so a wrong command sequence is
    // reported even when the outcome is wrong as well.
    EXPECT_EQ(calls(), c.calls);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

TEST_F(VolumeEjectTest, ReportsAClientThatCannotBeStarted) {
  struct Case {
    const char* what;
    std::optional<std::filesystem::perms> perms;  // none: no udisksctl on PATH
    std::string error;
  } cases[] = {
      {"missing", std::nullopt, "udisksctl çalıştırılamadı: No such file or directory"},
      {"not executable", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
       "udisksctl çalıştırılamadı: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp has already installed a working script, so each case first takes it away.
    std::filesystem::remove(bin_ / "udisksctl");
    if (c.perms) {
      install(bin_ / "udisksctl", kUdisksctlStub);
      // Replaces the whole mode set by install, which leaves a file that is found on PATH but has
      // no execute bit.
      std::filesystem::permissions(bin_ / "udisksctl", *c.perms);
    }
    const Status result = eject(kTwoPartitions, "/media/user/CARD");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The eject script is still installed here, so an empty log also shows that a client that
    // cannot start does not lead to the eject fallback.
    EXPECT_TRUE(calls().empty());
  }
}

TEST_F(VolumeEjectTest, CommandReadsTheKernelTable) {
  // This function takes neither a table nor a runner, so the test asks for a path that should not
  // be mounted on any machine; the lookup then fails before a command is run.
  const Status result = eject_volume("/nonexistent/melvora-card");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cihaz bulunamadı: /nonexistent/melvora-card");
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace melvora::volume_watcher
