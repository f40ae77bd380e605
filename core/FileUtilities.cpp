#include "core/FileUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

namespace core {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct FolderEntry {
  std::string name;
  unsigned char type;  // d_type; DT_UNKNOWN when the file system does not say
};

// A failure of the system on one path; the listing reports the two parts
// apart when it goes on past the failure.
class EPathError : public platform::EInOutError {
 public:
  EPathError(std::string path, std::string reason)
      : platform::EInOutError(path + ": " + reason),
        path_(std::move(path)),
        reason_(std::move(reason)) {}
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

[[noreturn]] void RaiseSystemError(const std::string& path, int error) {
  throw EPathError(path, std::system_category().message(error));
}

// The position after the UTF-8 character that starts at i, so that "?"
// stands for one character, not one byte of it.
std::size_t NextCharacter(std::string_view text, std::size_t i) {
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

bool IsUniversalMask(std::string_view mask) {
  return mask.empty() || mask == "*" || mask == "*.*";
}

// Opens a folder for reading; null when it does not exist, which is no
// error for a listing.
DirHandle OpenFolder(const std::string& folder) {
  if (HoldsNul(folder)) return nullptr;
  DirHandle dir(opendir(folder.c_str()));
  if (!dir && errno != ENOENT && errno != ENOTDIR) RaiseSystemError(folder, errno);
  return dir;
}

// The folder's entries without "." and "..", in byte order of their names:
// readdir's own order depends on the file system's hashing, and backups
// should not list the same folder differently from one disk to another.
std::vector<FolderEntry> ReadEntries(DIR* dir, const std::string& folder) {
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0) RaiseSystemError(folder, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

// A mask as the file search applies it within one folder: a mask that
// names an existing entry as it stands matches that entry only, so that a
// file called "a*b" can be found by its own name.
class FolderMask {
 public:
  FolderMask(const std::string& folder, std::string_view mask)
      : mask_(mask), universal_(IsUniversalMask(mask)) {
    struct stat info;
    literal_ = !universal_ && lstat((folder + mask_).c_str(), &info) == 0;
  }

  bool Matches(std::string_view name) const {
    if (universal_) return true;
    if (literal_) return name == mask_;
    return MatchesFileMask(name, mask_);
  }

 private:
  std::string mask_;
  bool universal_;
  bool literal_ = false;
};

// Whether an entry may be a regular file, without a stat where the
// directory entry already tells that it is something else.
bool MayBeRegularFile(unsigned char type) {
  return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN;
}

// Looks up an entry through symbolic links. False for entries that are not
// there to describe: gone since the folder was read, a dangling link or a
// link loop. Other failures raise.
bool StatEntry(DIR* dir, const std::string& folder, const std::string& name, struct stat& info) {
  if (fstatat(dirfd(dir), name.c_str(), &info, 0) == 0) return true;
  if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return false;
  RaiseSystemError(folder + name, errno);
}

// A DOS date-time counts seconds in steps of two.
platform::TDateTime DosFileDate(std::time_t modified) {
  const std::time_t odd = ((modified % 2) + 2) % 2;
  return platform::FromTimeT(modified - odd);
}

bool IsRealFolder(DIR* dir, const FolderEntry& entry) {
  if (entry.type == DT_DIR) return true;
  if (entry.type != DT_UNKNOWN) return false;
  struct stat info;
  return fstatat(dirfd(dir), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

}  // namespace

bool HoldsNul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  if (IsUniversalMask(mask)) return true;
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t starMask = std::string_view::npos;  // mask position after the last "*"
  std::size_t starName = 0;                       // name position that "*" reaches so far
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = ++m;
      starName = n;
    } else if (m < mask.size() && mask[m] == '?') {
      n = NextCharacter(name, n);
      ++m;
    } else if (m < mask.size() && platform::LowerAscii(mask[m]) == platform::LowerAscii(name[n])) {
      ++n;
      ++m;
    } else if (starMask != std::string_view::npos) {
      // Let the last "*" swallow one more character and try again from there.
      starName = NextCharacter(name, starName);
      n = starName;
      m = starMask;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

TCustFileRec GetFileInfo(std::string_view fileName) {
  const std::string path(fileName);
  TCustFileRec result;
  result.Name = platform::ExtractFileName(path);
  result.Path = platform::ExtractFilePath(path);

  if (HoldsNul(path)) throw platform::EInOutError("File not found");
  std::string foundName = result.Name;
  struct stat info;
  bool found = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  const bool isPattern = result.Name.find_first_of("*?") != std::string::npos;
  if (!found && isPattern && lstat(path.c_str(), &info) != 0) {
    const std::string folder = result.Path.empty() ? std::string("./") : result.Path;
    if (DirHandle dir{opendir(folder.c_str())}) {
      try {
        for (const FolderEntry& entry : ReadEntries(dir.get(), folder)) {
          if (!MayBeRegularFile(entry.type) || !MatchesFileMask(entry.name, result.Name)) continue;
          if (StatEntry(dir.get(), folder, entry.name, info) && S_ISREG(info.st_mode)) {
            foundName = entry.name;
            found = true;
            break;
          }
        }
      } catch (const platform::EInOutError&) {
        found = false;  // the search failed: nothing matches
      }
    }
  }
  if (!found) throw platform::EInOutError("File not found");

  result.Date = DosFileDate(info.st_mtim.tv_sec);
  result.Size = static_cast<double>(info.st_size);
  result.Attr = faArchive;
  if ((info.st_mode & S_IWUSR) == 0) result.Attr |= faReadOnly;
  if (!foundName.empty() && foundName.front() == '.') result.Attr |= faHidden;
  return result;
}

void GetSubFolders(std::string_view folder, std::string_view mask,
                   std::vector<std::string>& folders) {
  const std::string base = platform::IncludeTrailingPathDelimiter(folder);
  const DirHandle dir = OpenFolder(base);
  if (!dir) return;
  const FolderMask folderMask(base, mask);
  for (const FolderEntry& entry : ReadEntries(dir.get(), base)) {
    if (folderMask.Matches(entry.name) && IsRealFolder(dir.get(), entry))
      folders.push_back(entry.name);
  }
}

namespace {

// What an item that is no regular file and no folder is, as a listing names
// it when it leaves the item out.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "no regular file";
}

// Why an entry of dir that is no regular file is left out; empty for a real
// folder, which is no item of its own. followed: what stat said through
// links, or its errno when it failed.
std::string SkipReason(DIR* dir, const std::string& name, const struct stat* followed, int error) {
  struct stat own;
  if (fstatat(dirfd(dir), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
    return "it no longer exists";
  if (!S_ISLNK(own.st_mode)) return S_ISDIR(own.st_mode) ? "" : "it is " + KindOf(own.st_mode);
  if (followed) {
    if (S_ISDIR(followed->st_mode))
      return "it is a symbolic link to a folder, which is not followed";
    return "it is a symbolic link to " + KindOf(followed->st_mode);
  }
  if (error == ENOENT) return "it is a symbolic link whose target does not exist";
  if (error == ELOOP)
    return "it is a symbolic link that leads round in a loop (" +
           std::system_category().message(error) + ")";
  return "it is a symbolic link that cannot be followed: " + std::system_category().message(error);
}

void ListFolder(const std::string& base, std::string_view mask, bool recurse, TFileArray& files,
                const TListFailure& onFailure, const std::function<void()>& checkpoint,
                const TListFailure& onSkipped) {
  {
    if (checkpoint) checkpoint();
    const DirHandle dir = OpenFolder(base);
    if (!dir) return;
    const FolderMask folderMask(base, mask);
    for (const FolderEntry& entry : ReadEntries(dir.get(), base)) {
      if (checkpoint) checkpoint();
      if (entry.type == DT_DIR || !folderMask.Matches(entry.name)) continue;
      auto skip = [&](const struct stat* followed, int error) {
        if (!onSkipped) return;
        const std::string reason = SkipReason(dir.get(), entry.name, followed, error);
        if (!reason.empty()) onSkipped(base + entry.name, reason);
      };
      if (!MayBeRegularFile(entry.type)) {
        skip(nullptr, 0);
        continue;
      }
      struct stat info;
      try {
        if (!StatEntry(dir.get(), base, entry.name, info)) {
          skip(nullptr, errno);
          continue;
        }
        if (!S_ISREG(info.st_mode)) {
          skip(&info, 0);
          continue;
        }
      } catch (const EPathError& error) {
        if (!onFailure) throw;
        onFailure(error.Path(), error.Reason());
        continue;
      }
      TCustFileRec record;
      record.Name = entry.name;
      record.Path = base;
      record.Date = DosFileDate(info.st_mtim.tv_sec);
      record.Size = static_cast<double>(info.st_size) / 1024.0;
      files.push_back(std::move(record));
    }
  }  // the folder is closed before descending, so deep trees hold no handles
  if (!recurse) return;
  std::vector<std::string> subFolders;
  GetSubFolders(base, "*.*", subFolders);
  for (const std::string& sub : subFolders) {
    const std::string folder = base + sub + "/";
    try {
      ListFolder(folder, mask, true, files, onFailure, checkpoint, onSkipped);
    } catch (const EPathError& error) {
      if (!onFailure) throw;
      onFailure(error.Path(), error.Reason());
    }
  }
}

}  // namespace

void ListFiles(std::string_view folder, std::string_view mask, bool recurse, TFileArray& files,
               const TListFailure& onFailure, const std::function<void()>& checkpoint,
               const TListFailure& onSkipped) {
  ListFolder(platform::IncludeTrailingPathDelimiter(folder), mask, recurse, files, onFailure,
             checkpoint, onSkipped);
}

}  // namespace core
