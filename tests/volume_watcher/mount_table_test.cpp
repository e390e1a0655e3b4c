/*
 * Checks the steps from the kernel's mount table to a list of removable volumes. Text is split
 * into device, mount point and file system type and unescaped; entries are then filtered by place
 * and type. A mount point gives the volume's name, and a device gives its parent disk, whose
 * removable flag is read from a sysfs-like folder. Input that can't be used leads to a skipped
 * line, an empty result or false. Apart from one test that reads the real kernel table, the inputs
 * are literals or files in a temporary folder.
 */
#include "volume_watcher/mount_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "volume_watcher/test_support.h"

namespace melvora::volume_watcher {
namespace {

using melvora::testing::TempDir;

// An escape is a backslash and exactly three octal digits, the first at most 3; anything else is
// kept as it stands. \134 is 1*64 + 3*8 + 4 = 92, a backslash, and \377 is 255, while \400 would
// be 256 and no longer fit a byte. In "\\040" with two backslashes the first is copied and the
// second starts the escape, giving a backslash and a space.
TEST(VolumeMountTableTest, UnescapesOctalSequencesInsideTheField) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"CANON\\040EOS", "CANON EOS"},
      {"a\\011b\\012c", "a\tb\nc"},
      {"back\\134slash", "back\\slash"},
      {"\\\\040", "\\ "},          // the first backslash is not followed by digits
      {"\\0401", " 1"},            // only three digits belong to the escape
      {"end\\13", "end\\13"},      // two digits at the end stay as they are
      {"end\\", "end\\"},
      {"\\400", "\\400"},          // first digit above 3
      {"\\048", "\\048"},          // 8 is not octal
      {"\\377", "\xff"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_mount_field(c.in), c.out) << c.in;
}

// Lines are split at spaces before they are unescaped, so an escaped space stays inside its field.
// A line needs three fields, and those three must be UTF-8 after unescaping; a bad line is dropped
// without affecting its neighbours.
TEST(VolumeMountTableTest, ParsesLinesAndSkipsUnusableOnes) {
  struct Case {
    const char* what;
    std::string text;
    // Compared as a whole list, so order and duplicates count. In the UTF-8 row the expected
    // literal is split before "EK" because a hex escape takes in every hex digit that follows, and
    // E is one.
    std::vector<MountEntry> expected;
  } cases[] = {
      {"escaped mount point",
       "/dev/sdb1 /media/user/CANON\\040EOS vfat rw,nosuid 0 0\n",
       {{"/dev/sdb1", "/media/user/CANON EOS", "vfat"}}},
      {"runs of spaces are one separator, no final newline",
       "/dev/sdb1   /media/u/A  exfat",
       {{"/dev/sdb1", "/media/u/A", "exfat"}}},
      {"tab is not a separator",
       "/dev/sdb1 /media/u/A\tB vfat rw 0 0\n",
       {{"/dev/sdb1", "/media/u/A\tB", "vfat"}}},
      {"short and empty lines skipped",
       "\n/dev/sdb1 /media/u/A\n \n/dev/sdc1 /media/u/B vfat rw 0 0\n",
       {{"/dev/sdc1", "/media/u/B", "vfat"}}},
      {"field not UTF-8 after unescaping skips only that line",
       "/dev/sdb1 /media/u/\\377 vfat rw 0 0\n/dev/sdc1 /media/u/B vfat rw 0 0\n",
       {{"/dev/sdc1", "/media/u/B", "vfat"}}},
      {"escaped UTF-8 is kept",
       "/dev/sdb1 /media/u/\\303\\207EK vfat rw 0 0\n",
       {{"/dev/sdb1", "/media/u/\xc3\x87" "EK", "vfat"}}},
      {"a raw byte that is not UTF-8 skips only its line, wherever it stands",
       "/dev/sdb1 /media/u/A vfat rw 0 0\n/dev/sdc1 /media/u/\xff vfat rw 0 0\n"
       "/dev/sd\xe9 /media/u/B vfat rw 0 0\n/dev/sdd1 /media/u/C vfat\xc3 rw 0 0\n"
       "/dev/sde1 /media/u/D vfat rw 0 0\n",
       {{"/dev/sdb1", "/media/u/A", "vfat"}, {"/dev/sde1", "/media/u/D", "vfat"}}},
      {"a byte that is not UTF-8 in a field after the third does not matter",
       "/dev/sdb1 /media/u/A vfat rw,iocharset=\xff 0 0\n",
       {{"/dev/sdb1", "/media/u/A", "vfat"}}},
      {"duplicates and order kept",
       "/dev/sdc1 /media/u/B vfat rw 0 0\n/dev/sdb1 /media/u/A vfat rw 0 0\n"
       "/dev/sdc1 /media/u/B vfat rw 0 0\n",
       {{"/dev/sdc1", "/media/u/B", "vfat"},
        {"/dev/sdb1", "/media/u/A", "vfat"},
        {"/dev/sdc1", "/media/u/B", "vfat"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mount_table(c.text), c.expected) << c.what;
}

// A table that can't be read gives an empty list, the same as a table without entries, so callers
// can't tell the two apart.
TEST(VolumeMountTableTest, ReadsTheFileAndTreatsAMissingOneAsEmpty) {
  TempDir dir;
  testing::write_file(dir / "mounts", "proc /proc proc rw 0 0\n/dev/sdb1 /media/u/A vfat rw 0 0\n");
  EXPECT_EQ(read_mount_table(dir / "mounts"),
            (std::vector<MountEntry>{{"proc", "/proc", "proc"}, {"/dev/sdb1", "/media/u/A", "vfat"}}));
  EXPECT_TRUE(read_mount_table(dir / "missing").empty());
  EXPECT_TRUE(read_mount_table(dir.path()).empty());  // a folder can't be read as a table
}

TEST(VolumeMountTableTest, ReadsTheRealKernelTable) {
  // /proc files report size 0; the reader must still get the whole text.
  const auto entries = read_mount_table();
  // Stops here if nothing was read, so that an empty list isn't reported as a missing root mount.
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const MountEntry& e) { return e.mount_point == "/"; }));
}

// A candidate lies below /media/ or /run/media/, not at those folders themselves, and a similar
// prefix such as /mediax doesn't count. Network shares are refused even in the right place. Types
// compare exactly, so "Tmpfs" passes although "tmpfs" is excluded.
TEST(VolumeMountTableTest, SelectsVolumeCandidates) {
  struct Case {
    MountEntry entry;
    bool candidate;
  } cases[] = {
      {{"/dev/sdb1", "/media/user/CARD", "vfat"}, true},
      {{"/dev/sdb1", "/run/media/user/CARD", "exfat"}, true},
      {{"/dev/sdb1", "/media/user/CARD", "ntfs3"}, true},
      {{"/dev/sdb1", "/media/user/CARD", "fuseblk"}, true},
      {{"/dev/sdb1", "/mnt/card", "vfat"}, false},
      {{"/dev/sdb1", "/media", "vfat"}, false},
      {{"/dev/sdb1", "/mediax/card", "vfat"}, false},
      {{"/dev/sdb1", "/run/media", "vfat"}, false},
      {{"/dev/sdb1", "/home/u/media/x", "vfat"}, false},
      {{"/dev/loop3", "/media/user/snap", "squashfs"}, false},
      {{"gvfsd-fuse", "/media/user/gvfs", "fuse.gvfsd-fuse"}, false},
      {{"/dev/sdb1", "/media/user/CARD", "fuse.gvfsd-fuse"}, false},
      {{"//server/share", "/media/user/share", "cifs"}, false},
      {{"server:/export", "/run/media/user/nfs", "nfs4"}, false},
      {{"/dev/sdb1", "/media/user/CARD", "VFAT"}, true},
      {{"/dev/sdb1", "/media/user/CARD", "Tmpfs"}, true},  // exact, case-sensitive comparison
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_volume_candidate(c.entry), c.candidate)
        << c.entry.device << " " << c.entry.mount_point << " " << c.entry.fs_type;

  // Each type is tested alone and then in an entry whose device and mount point are otherwise
  // accepted, so the type must be the reason for the refusal.
  const char* excluded[] = {"tmpfs",     "devtmpfs", "sysfs",        "proc",          "cgroup",
                            "cgroup2",   "debugfs",  "pstore",       "securityfs",    "configfs",
                            "ramfs",     "hugetlbfs", "none",        "fuse.gvfsd-fuse", "squashfs",
                            "fuse.snapfuse", "overlay", "autofs",    "devpts",        "mqueue",
                            "fusectl",   "binfmt_misc", "tracefs",   "efivarfs",      "bpf",
                            "nsfs",      "fuse.portal"};
  for (const char* type : excluded) {
    EXPECT_TRUE(is_excluded_fs_type(type)) << type;
    EXPECT_FALSE(is_volume_candidate({"/dev/sdb1", "/media/u/X", type})) << type;
  }
  // The whole type has to match: plain "fuse" is allowed although several types that begin with
  // "fuse." are not.
  EXPECT_FALSE(is_excluded_fs_type("fuse"));
  EXPECT_FALSE(is_excluded_fs_type(""));
}

// Trailing slashes and a trailing "." are skipped, so "/media/user/./" gives "user". A path that
// ends in ".." or has no component gives nullopt, which volume_name() turns into "". The raw
// component keeps a byte that isn't UTF-8, while the name gets the replacement character U+FFFD,
// bytes ef bf bd.
TEST(VolumeMountTableTest, TakesTheLastPathComponentLikeAPathLibrary) {
  struct Case {
    std::string path;
    std::optional<std::string> last;
    std::string name;
  } cases[] = {
      {"/media/user/CARD", "CARD", "CARD"},
      {"/media/user/CARD/", "CARD", "CARD"},
      {"/media/user/CARD//", "CARD", "CARD"},
      {"/media/user/CANON EOS", "CANON EOS", "CANON EOS"},
      {"/media/user/./", "user", "user"},
      {"/media/user/..", std::nullopt, ""},
      {"/", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"/media/u/A\xff", "A\xff", "A\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_path_component(c.path), c.last) << c.path;
    EXPECT_EQ(volume_name(c.path), c.name) << c.path;
  }
}

// Names of the mmcblk and nvme kind lose a "p" with the digits after it, and keep the digits that
// belong to the disk: mmcblk10p2 gives mmcblk10. Other names lose all trailing digits, so sdb12
// gives sdb and 123 gives an empty name. A device with no last component, or one that isn't UTF-8,
// has no disk.
TEST(VolumeMountTableTest, FindsTheParentDisk) {
  struct Case {
    std::string device;
    std::optional<std::string> disk;
  } cases[] = {
      {"/dev/sdb1", "sdb"},
      {"/dev/sdb12", "sdb"},
      {"/dev/sdc", "sdc"},
      {"/dev/mmcblk0p1", "mmcblk0"},
      {"/dev/mmcblk0", "mmcblk0"},
      {"/dev/mmcblk10p2", "mmcblk10"},
      {"/dev/nvme0n1p3", "nvme0n1"},
      {"/dev/nvme0n1", "nvme0n1"},
      {"/dev/nvme0n1p", "nvme0n1p"},          // nothing after the p
      {"/dev/mmcblk0p1a", "mmcblk0p1a"},      // not only digits after the p
      {"/dev/mapper/luks-1", "luks-"},
      {"/dev/123", ""},
      {"/dev/sdb1/", "sdb"},
      {"sdb1", "sdb"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/dev/sd\xff" "1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_disk_name(c.device), c.disk) << c.device;
}

// The flag counts when the file's text without surrounding whitespace is exactly "1", so "11" and
// "1 0" are false. A missing or empty file is false too.
TEST(VolumeMountTableTest, ReadsTheRemovableFlagOfTheParentDisk) {
  TempDir sys;
  testing::write_file(sys / "sdb/removable", "1\n");
  testing::write_file(sys / "sdc/removable", "0\n");
  testing::write_file(sys / "mmcblk0/removable", " \t1 \n");
  testing::write_file(sys / "nvme0n1/removable", "11\n");
  testing::write_file(sys / "sdd/removable", "");
  testing::write_file(sys / "sde/removable", "1 0");
  testing::write_file(sys / "removable", "1\n");  // what a digits-only device would point at
  // A folder where the flag file should be: reading it fails, and the device must count as not
  // removable.
  std::filesystem::create_directories(sys / "sdf/removable");

  struct Case {
    std::string device;
    bool removable;
  } cases[] = {
      {"/dev/sdb1", true},      {"/dev/sdb", true},        {"/dev/sdc1", false},
      {"/dev/mmcblk0p1", true}, {"/dev/nvme0n1p3", false}, {"/dev/sdd1", false},
      {"/dev/sde1", false},     {"/dev/sdf1", false},      {"/dev/sdz1", false},
      {"/dev/mapper/luks-1", false}, {"/dev/123", false},  {"/", false},
  };
  // Each device goes through its parent disk first, so /dev/sdb1 reads sdb/removable. /dev/123 has
  // an empty disk name and must not pick up the file at the top of the folder.
  for (const auto& c : cases) EXPECT_EQ(is_removable_device(c.device, sys.path()), c.removable) << c.device;
}

}  // namespace
}  // namespace melvora::volume_watcher
