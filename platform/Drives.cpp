/*
 * Classifies the file system that holds a path the way Windows numbers drive types, and finds a
 * volume's label and free space, from the Linux mount tables, sysfs and /dev/disk links. Each
 * public call first turns the path into an absolute, link-resolved form without trailing slashes,
 * parses mount-table text into device, mount point and type entries, and picks the mount with the
 * longest mount point that holds the path. GetDriveType then checks fstab and the /media folders
 * for a disk that is expected but absent, before judging by file-system type and the removable
 * flag. The tables are read afresh on each call, so no state is kept between calls.
 */
#include "platform/Drives.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// One line of a mount table: its first three fields, with device and mount point unescaped.
struct MountEntry {
  std::string device;
  std::string mountPoint;
  std::string type;
};

// The mount tables write blanks, tabs, newlines and backslashes in names as
// octal escapes ("\040").
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded; any other backslash is copied as
    // it is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        // Each digit is worth a power of eight: "\040" gives 0*64 + 4*8 + 0 = 32, a blank, so
        // "My\040Disk" reads "My Disk".
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<MountEntry> ParseTable(std::string_view text) {
  std::vector<MountEntry> entries;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // Anything after '#' is a comment; lines with fewer than three fields, blank ones included,
    // are skipped.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    // The type is kept as written, since the type names it is compared with contain no escapes.
    entries.push_back({Unescape(device), Unescape(mountPoint), type});
  }
  return entries;
}

std::string Normalize(std::string_view path) {
  // lexically_normal keeps a trailing slash ("/mnt/usb/" stays so), which the loop removes; a lone
  // "/" is kept as the root.
  std::string normal = fs::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// Whether path is folder or lies inside it, compared by whole names.
bool IsWithin(const std::string& path, const std::string& folder) {
  // The root holds every absolute path. Otherwise "/home" holds "/home" and "/home/a" but not
  // "/homes", because the character after the shared prefix must be a slash.
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// Of the mounts whose point holds path, the one with the longest normalized point wins: with "/"
// and "/home" mounted, "/home/a/b" belongs to "/home". Entries whose point is not absolute are
// ignored; nullptr when none holds path.
const MountEntry* MountOf(const std::vector<MountEntry>& mounts, const std::string& path) {
  const MountEntry* best = nullptr;
  for (const auto& entry : mounts) {
    if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') continue;
    const std::string point = Normalize(entry.mountPoint);
    // A later mount on the same point hides the earlier one.
    if (IsWithin(path, point) &&
        (best == nullptr || point.size() >= Normalize(best->mountPoint).size())) {
      best = &entry;
    }
  }
  return best;
}

bool OneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  for (auto t : types) {
    if (type == t) return true;
  }
  return false;
}

std::string CurrentUserName() {
  // The effective user's name comes from the password database; if that lookup fails or finds no
  // entry, USER is used, and an empty name when neither exists, which turns off the /media checks.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr) {
    return result->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

std::string ReadWholeFile(const char* path) {
  // A file that cannot be opened yields an empty text, which parses to no entries.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A block device is removable when its disk says so in sysfs; for a
// partition the flag sits on the disk that holds it.
bool IsRemovableDevice(std::string_view device) {
  std::error_code error;
  // canonical follows links such as /dev/disk/by-uuid entries to the real node, say /dev/sdb1; a
  // device that cannot be resolved counts as not removable.
  const fs::path real = fs::canonical(fs::path(device), error);
  if (error) return false;
  // /sys/class/block/sdb1 links into the device tree; a partition's folder has a "partition" file
  // and sits inside its disk's folder, so the parent ("sdb") holds the flag.
  fs::path block = fs::path("/sys/class/block") / real.filename();
  fs::path node = fs::canonical(block, error);
  if (error) return false;
  if (fs::exists(node / "partition", error)) node = node.parent_path();
  std::ifstream flag(node / "removable");
  int removable = 0;
  // A missing or unreadable flag counts as not removable; only the value 1 counts as removable.
  return static_cast<bool>(flag >> removable) && removable == 1;
}

MountTables SystemTables() {
  MountTables tables;
  tables.mounts = ReadWholeFile("/proc/self/mounts");
  tables.fstab = ReadWholeFile("/etc/fstab");
  tables.mediaUser = CurrentUserName();
  tables.isRemovable = &IsRemovableDevice;
  return tables;
}

// The absolute form of path with the links of its existing part resolved,
// so that it is looked up under the mount that really holds it.
std::string ResolvePath(std::string_view path) {
  // An empty text, or a path whose absolute form cannot be made, gives an empty result, which
  // callers treat as unknown.
  if (path.empty()) return {};
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) return {};
  // weakly_canonical resolves links in the part that exists and appends the rest, so a file not
  // yet created still maps to its mount; on failure the plain absolute path is used.
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  return Normalize((error ? absolute : resolved).string());
}

// The nearest folder of path that exists, for calls that need a real file.
std::string ExistingAncestor(const std::string& path) {
  fs::path p(path);
  std::error_code error;
  // Walks up until something exists; the root is its own parent, so the loop stops there even if
  // nothing exists.
  while (!p.empty() && !fs::exists(p, error)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return p.string();
}

// Labels in /dev/disk/by-label are escaped as udev writes them ("\x20").
std::string UnescapeUdev(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only "\x" with two hex digits is decoded: "\x20" is 0x20, a blank.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
      continue;
    }
    out += name[i];
  }
  return out;
}

std::optional<std::string> LabelFromFileSystem(const std::string& mountPoint) {
  // The ioctl works on an open handle of the mount point itself; O_DIRECTORY makes the open fail
  // unless it is a folder.
  const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // One byte more than the longest label, zeroed, so the label read is always terminated.
  char label[FSLABEL_MAX + 1] = {};
  const bool ok = ::ioctl(fd, FS_IOC_GETFSLABEL, label) == 0;
  ::close(fd);
  // An empty label counts as none, so VolumeLabel goes on to the device links.
  if (!ok || label[0] == '\0') return std::nullopt;
  return std::string(label);
}

std::optional<std::string> LabelFromDeviceLinks(const std::string& device) {
  std::error_code error;
  const fs::path real = fs::canonical(device, error);
  if (error) return std::nullopt;
  // A missing by-label folder sets error and ends the loop with no label; each link is resolved
  // and compared with the resolved device, and the matching link's own name is the label.
  for (fs::directory_iterator it("/dev/disk/by-label", error), end; !error && it != end;
       it.increment(error)) {
    std::error_code linkError;
    if (fs::canonical(it->path(), linkError) == real && !linkError) {
      return UnescapeUdev(it->path().filename().string());
    }
  }
  return std::nullopt;
}

// The prefix is 8 characters, so with a three-digit part number a spanned-disk label fills 11.
constexpr std::string_view kSpanLabel = "PKBACK# ";

}  // namespace

int GetDriveType(std::string_view path, const MountTables& tables) {
  // Only an absolute path can be matched against mount points; this overload resolves no links, so
  // it takes the path as given.
  if (path.empty() || path.front() != '/') return DRIVE_UNKNOWN;
  const std::string target = Normalize(path);
  const auto mounts = ParseTable(tables.mounts);
  const MountEntry* mount = MountOf(mounts, target);
  if (mount == nullptr) return DRIVE_UNKNOWN;
  const std::string mountPoint = Normalize(mount->mountPoint);

  // A place where a disk is mounted when it is there: with the disk away,
  // writing would fill the file system underneath instead.
  for (const auto& entry : ParseTable(tables.fstab)) {
    if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') continue;
    const std::string point = Normalize(entry.mountPoint);
    if (point.size() > mountPoint.size() && IsWithin(target, point)) return DRIVE_NO_ROOT_DIR;
  }
  if (!tables.mediaUser.empty()) {
    // For "/media/USER/USB/x" the disk folder is "/media/USER/USB"; if the mount found for the
    // path does not lie within it, that disk is not mounted. Paths no longer than the base plus
    // one character are skipped.
    for (const std::string& base :
         {"/media/" + tables.mediaUser, "/run/media/" + tables.mediaUser}) {
      if (target.size() <= base.size() + 1 || !IsWithin(target, base)) continue;
      // With no slash after the disk name, npos makes substr keep the whole path as the disk
      // folder.
      const auto next = target.find('/', base.size() + 1);
      const std::string disk = target.substr(0, next);
      if (!IsWithin(mountPoint, disk)) return DRIVE_NO_ROOT_DIR;
    }
  }

  const std::string& type = mount->type;
  // The type decides in this order: network file systems, optical disc formats, memory-backed
  // ones, then a removable block device; anything else is fixed.
  if (OneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs"})) {
    return DRIVE_REMOTE;
  }
  if (OneOf(type, {"iso9660", "udf"})) return DRIVE_CDROM;
  if (OneOf(type, {"tmpfs", "ramfs"})) return DRIVE_RAMDISK;
  // Only devices under /dev/ are asked about; tables without an isRemovable function make none
  // removable.
  if (mount->device.starts_with("/dev/") && tables.isRemovable != nullptr &&
      tables.isRemovable(mount->device)) {
    return DRIVE_REMOVABLE;
  }
  return DRIVE_FIXED;
}

int GetDriveType(std::string_view path) {
  const std::string resolved = ResolvePath(path);
  if (resolved.empty()) return DRIVE_UNKNOWN;
  return GetDriveType(resolved, SystemTables());
}

std::optional<std::string> VolumeLabel(std::string_view path) {
  const std::string resolved = ResolvePath(path);
  if (resolved.empty()) return std::nullopt;
  // Reads the live mount table directly; VolumeLabel takes no MountTables.
  const auto mounts = ParseTable(ReadWholeFile("/proc/self/mounts"));
  const MountEntry* mount = MountOf(mounts, resolved);
  if (mount == nullptr) return std::nullopt;
  // The file system's own label comes first; udev links are the fallback, and only for devices
  // under /dev/.
  if (auto label = LabelFromFileSystem(mount->mountPoint)) return label;
  if (mount->device.starts_with("/dev/")) return LabelFromDeviceLinks(mount->device);
  return std::nullopt;
}

bool LabelCheckPasses(std::string_view path) {
  const auto label = VolumeLabel(path);
  return !label || !label->starts_with(kSpanLabel);
}

bool LabelCheckPasses(std::string_view path, int partNumber) {
  const auto label = VolumeLabel(path);
  if (!label || !label->starts_with(kSpanLabel)) return true;
  char expected[16];
  // "%3.3d" writes at least three digits, zero-padded: part 7 gives "007", so "PKBACK# 007" passes
  // and "PKBACK# 008" fails.
  std::snprintf(expected, sizeof expected, "%3.3d", partNumber);
  return label->substr(0, 11).ends_with(expected);
}

std::int64_t DiskFree(std::string_view path) {
  const std::string resolved = ResolvePath(path);
  if (resolved.empty()) return -1;
  struct statvfs info {};
  // statvfs needs a path that exists, so a path not yet created is measured on its nearest
  // existing folder.
  if (::statvfs(ExistingAncestor(resolved).c_str(), &info) != 0) return -1;
  // f_bavail counts blocks free to unprivileged users and f_frsize is their size: 1000 blocks of
  // 4096 bytes give 4096000.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace platform
