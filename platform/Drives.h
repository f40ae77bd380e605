#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Drive types as Windows numbers them.
enum DriveType : int {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,  // the path lies under a mount point that is not mounted now
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// The type of the file system that holds path (which need not exist yet).
int GetDriveType(std::string_view path);

// The same decision from given texts, so that tests can feed their own.
// mounts: /proc/self/mounts form; fstab: /etc/fstab form; removable: tells
// whether a block device (for example "/dev/sdb1") is removable.
struct MountTables {
  std::string mounts;
  std::string fstab;
  std::string mediaUser;  // user name for /media/USER and /run/media/USER
  bool (*isRemovable)(std::string_view device) = nullptr;
};
int GetDriveType(std::string_view path, const MountTables& tables);

// The label of the file system holding path, where it has one.
std::optional<std::string> VolumeLabel(std::string_view path);
// Labels are never written; a check of a label passes unless the disk's
// label begins "PKBACK# ".
bool LabelCheckPasses(std::string_view path);
// The same for a given part of a spanned archive: a "PKBACK# " label must
// then, cut to 11 characters, end in the part number written "%3.3d".
bool LabelCheckPasses(std::string_view path, int partNumber);

// Free bytes for an unprivileged writer on the file system of path; -1 when unknown.
std::int64_t DiskFree(std::string_view path);

}  // namespace platform
