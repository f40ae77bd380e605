#include <gtest/gtest.h>

#include "platform/Drives.h"
#include "support/TestSupport.h"

namespace platform {
namespace {

constexpr const char* kMounts = R"(/dev/vda / ext4 rw,relatime 0 0
proc /proc proc rw 0 0
tmpfs /dev/shm tmpfs rw,relatime 0 0
ramfs /mnt/ram ramfs rw 0 0
server:/export /mnt/nfs nfs4 rw 0 0
//host/share /mnt/smb cifs rw 0 0
ann@host:/ /home/ann/remote fuse.sshfs rw 0 0
/dev/sr0 /media/ann/CDROM iso9660 ro 0 0
/dev/sr1 /mnt/dvd udf ro 0 0
/dev/sdb1 /media/ann/USB\040STICK vfat rw 0 0
/dev/sdc1 /run/media/ann/BIGDISK ext4 rw 0 0
/dev/sdd1 /mnt/data ext4 rw 0 0
/dev/sde1 /mnt/data xfs rw 0 0
)";

constexpr const char* kFstab = R"(# <file system> <mount point> <type> <options> <dump> <pass>
UUID=1111 / ext4 defaults 0 1
UUID=2222 /mnt/backup ext4 noauto,nofail 0 2
/dev/sdd1 /mnt/data ext4 defaults 0 2
/swapfile none swap sw 0 0
)";

bool RemovableSticks(std::string_view device) {
  return device == "/dev/sdb1" || device == "/dev/sde1";
}

MountTables Tables() {
  MountTables tables;
  tables.mounts = kMounts;
  tables.fstab = kFstab;
  tables.mediaUser = "ann";
  tables.isRemovable = &RemovableSticks;
  return tables;
}

TEST(Drives, TypesFromTheMountTable) {
  const struct {
    const char* path;
    int type;
  } cases[] = {
      {"/", DRIVE_FIXED},
      {"/home/ann/Backups/", DRIVE_FIXED},
      {"/dev/shm/harnet", DRIVE_RAMDISK},
      {"/mnt/ram", DRIVE_RAMDISK},
      {"/mnt/nfs/a/b", DRIVE_REMOTE},
      {"/mnt/smb", DRIVE_REMOTE},
      {"/home/ann/remote/x", DRIVE_REMOTE},
      {"/home/ann/remotely/x", DRIVE_FIXED},  // a longer name, not the mount point
      {"/media/ann/CDROM/x", DRIVE_CDROM},
      {"/mnt/dvd", DRIVE_CDROM},
      {"/media/ann/USB STICK/backup", DRIVE_REMOVABLE},
      {"/run/media/ann/BIGDISK/x", DRIVE_FIXED},
      // The later of two mounts on one place is the one in use.
      {"/mnt/data/x", DRIVE_REMOVABLE},
      // Places of disks that are not plugged in now.
      {"/media/ann/USB STICKS/backup", DRIVE_NO_ROOT_DIR},
      {"/media/ann/OTHER", DRIVE_NO_ROOT_DIR},
      {"/run/media/ann/GONE/x/y", DRIVE_NO_ROOT_DIR},
      {"/mnt/backup/daily", DRIVE_NO_ROOT_DIR},
      {"/mnt/backup", DRIVE_NO_ROOT_DIR},
      {"/mnt/backups", DRIVE_FIXED},
      {"/media/ann", DRIVE_FIXED},
      {"/mnt/nfs/../backup/x", DRIVE_NO_ROOT_DIR},
      {"/mnt/smb//share/", DRIVE_REMOTE},
      {"relative/path", DRIVE_UNKNOWN},
      {"", DRIVE_UNKNOWN},
  };
  const MountTables tables = Tables();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetDriveType(c.path, tables), c.type);
  }
}

TEST(Drives, WithoutMountsOrHelpers) {
  MountTables none;
  EXPECT_EQ(GetDriveType("/home", none), DRIVE_UNKNOWN);
  // Without a way to ask about removable devices, a block device is fixed.
  MountTables noProbe = Tables();
  noProbe.isRemovable = nullptr;
  EXPECT_EQ(GetDriveType("/media/ann/USB STICK", noProbe), DRIVE_FIXED);
  // Without a user name, /media places are judged by the mounts alone.
  MountTables noUser = Tables();
  noUser.mediaUser.clear();
  EXPECT_EQ(GetDriveType("/media/ann/OTHER", noUser), DRIVE_FIXED);
}

TEST(Drives, ThisMachine) {
  EXPECT_EQ(GetDriveType("/dev/shm"), DRIVE_RAMDISK);
  EXPECT_EQ(GetDriveType("/dev/shm/no/such/folder/"), DRIVE_RAMDISK);
  const int root = GetDriveType("/");
  EXPECT_TRUE(root == DRIVE_FIXED || root == DRIVE_REMOVABLE) << root;
  EXPECT_EQ(GetDriveType(""), DRIVE_UNKNOWN);
  EXPECT_EQ(VolumeLabel("/dev/shm"), std::nullopt);
  EXPECT_TRUE(LabelCheckPasses("/dev/shm"));
  EXPECT_TRUE(LabelCheckPasses("/dev/shm", 3));
}

TEST(Drives, FreeSpace) {
  testsupport::TempDir dir;
  const std::int64_t free = DiskFree(dir.path().string());
  EXPECT_GT(free, 0);
  // A folder that does not exist yet counts on the file system that will hold it.
  const std::int64_t later = DiskFree((dir / "not/yet/made").string());
  EXPECT_GT(later, 0);
  EXPECT_LT(std::abs(later - free), std::int64_t{1} << 30);
  EXPECT_GT(DiskFree("/dev/shm"), 0);
  EXPECT_EQ(DiskFree(""), -1);
}

}  // namespace
}  // namespace platform
