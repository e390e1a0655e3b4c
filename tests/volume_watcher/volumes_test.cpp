/*
 * Checks how a mount table and a directory of per-disk "removable" files become a list of Volume
 * records, and how those records are written as JSON. Both inputs are temporary files passed by
 * path, so the results do not depend on the disks of the machine.
 */
#include "volume_watcher/volumes.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"
#include "volume_watcher/test_support.h"

namespace melvora::volume_watcher {
namespace {

using melvora::testing::TempDir;

TEST(VolumeListTest, ListsUserVolumesInTableOrderWithTheirFlags) {
  TempDir dir;
  testing::write_file(dir / "mounts",
                   "sysfs /sys sysfs rw 0 0\n"
                   "/dev/nvme0n1p2 / ext4 rw 0 0\n"
                   "/dev/sdb1 /media/user/CANON\\040EOS vfat rw,nosuid 0 0\n"
                   "/dev/mmcblk0p1 /run/media/user/SD/ exfat rw 0 0\n"
                   "/dev/sdc /media/user/Backup ntfs3 rw 0 0\n"
                   "/dev/sdb1 /mnt/card vfat rw 0 0\n"
                   "/dev/loop0 /media/user/snap squashfs ro 0 0\n"
                   "//nas/share /media/user/nas cifs rw 0 0\n"
                   "/dev/mapper/luks-1 /media/user/Secure ext4 rw 0 0\n"
                   "/dev/sdb1 /media/user/CANON\\040EOS vfat rw,nosuid 0 0\n");
  // The flag is kept per disk, not per partition: sdb answers for sdb1 and mmcblk0 for mmcblk0p1.
  // The mapper device has no such file and is expected as not removable.
  testing::write_file(dir / "sys/sdb/removable", "1\n");
  testing::write_file(dir / "sys/mmcblk0/removable", "1\n");
  testing::write_file(dir / "sys/sdc/removable", "0\n");

  // Five of the ten lines remain: sysfs, the root, /mnt/card, the loop device and the network
  // share are left out. A trailing slash stays in the path but not in the name.
  const std::vector<Volume> expected = {
      {"CANON EOS", "CANON EOS", "/media/user/CANON EOS", true},
      {"SD", "SD", "/run/media/user/SD/", true},
      {"Backup", "Backup", "/media/user/Backup", false},
      {"Secure", "Secure", "/media/user/Secure", false},
      {"CANON EOS", "CANON EOS", "/media/user/CANON EOS", true},  // duplicates stay
  };
  EXPECT_EQ(list_volumes_at(dir / "mounts", dir / "sys"), expected);
}

TEST(VolumeListTest, IsEmptyForAnUnreadableTableAndLosesOnlyTheLineThatIsNotUtf8) {
  TempDir dir;
  // The byte \xfe can't occur in UTF-8, so the second line is dropped.
  testing::write_file(dir / "bad", "/dev/sdb1 /media/u/A vfat rw 0 0\n/dev/sdc1 /media/u/\xfe vfat rw 0 0\n");
  EXPECT_TRUE(list_volumes_at(dir / "missing", dir / "sys").empty());
  // One oddly named mount must not hide the other cards.
  EXPECT_EQ(list_volumes_at(dir / "bad", dir / "sys"),
            (std::vector<Volume>{{"A", "A", "/media/u/A", false}}));
}

TEST(VolumeListTest, SerialisesRecordsWithKeysInOrder) {
  // Comparing the dumped text rather than the parsed values also fixes the order of the keys.
  EXPECT_EQ(Json(Volume{"CARD", "CARD", "/media/u/CARD", true}).dump(),
            R"({"name":"CARD","label":"CARD","path":"/media/u/CARD","is_removable":true})");
  EXPECT_EQ(Json(std::vector<Volume>{}).dump(), "[]");
  EXPECT_EQ(Json(VolumePayload{"CARD", "/media/u/CARD"}).dump(),
            R"({"name":"CARD","path":"/media/u/CARD"})");
}

}  // namespace
}  // namespace melvora::volume_watcher
