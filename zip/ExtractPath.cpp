#include "zip/ExtractPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/Paths.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextUtils.h"
#include "zip/ZipUtils.h"

namespace zip {

namespace {

std::string Slashed(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Adds the components of a "/"-separated path; "." and empty ones say
// nothing and are dropped, ".." and a NUL byte refuse the target.
void AddParts(TExtractTarget& target, std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (target.refusal.empty()) target.refusal = ComponentRefusal(part);
    target.parts.emplace_back(part);
  }
}

void AddFileName(TExtractTarget& target, const std::string& name) {
  if (name.empty()) return;
  if (target.refusal.empty()) target.refusal = ComponentRefusal(name);
  target.parts.push_back(name);
  target.hasFile = true;
}

std::string Joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += parts[i];
    text += '/';
  }
  return text;
}

std::string SystemReason() {
  return std::strerror(errno);
}

}  // namespace

std::string ComponentRefusal(std::string_view part) {
  if (part == "..")
    return "holds a \"..\" component, which could lead outside the destination folder";
  if (part == ".") return "holds a \".\" component, which names no file of its own";
  // Every other byte, a newline or an escape character too, is a byte a
  // Linux name may hold.
  if (part.find('\0') != std::string_view::npos)
    return "holds a NUL byte, which ends a name where the system reads it";
  return {};
}

std::string StoredNameRefusal(std::string_view storedName) {
  if (storedName.empty()) return "is empty, which names no file";
  return {};
}

std::string TExtractTarget::FolderName() const {
  const std::size_t folders = parts.size() - (hasFile ? 1 : 0);
  std::string start;
  if (absolute) {
    start = "/";
  } else if (!base.empty()) {
    start = platform::IncludeTrailingPathDelimiter(base);
  }
  return start + Joined(parts, folders);
}

std::string TExtractTarget::FullName() const {
  return hasFile ? FolderName() + parts.back() : FolderName();
}

const std::string& TExtractTarget::FileName() const {
  static const std::string none;
  return hasFile ? parts.back() : none;
}

TExtractTarget ExtractTargetFor(const std::string& destDir, const std::string& rootDir,
                                bool recreateDirs, const std::string& folder,
                                const std::string& fileName, bool backslashSeparates) {
  // Where a backslash separates, the name is joined and split again.
  const std::string full = backslashSeparates ? Slashed(folder + fileName) : folder + fileName;
  const auto slash = full.rfind('/');
  const std::string storedFolder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);

  TExtractTarget target;
  target.base = destDir;
  if (recreateDirs && !storedFolder.empty()) {
    std::string rest = storedFolder;
    const std::string root = Slashed(rootDir);
    if (!root.empty() && StartsWithIgnoringCase(rest, root)) rest.erase(0, root.size());
    const bool drive = rest.size() > 1 && rest[1] == ':';
    if (drive) rest.erase(0, 2);
    const bool rooted = !rest.empty() && rest[0] == '/';
    if ((drive || rooted) && destDir.empty()) {
      // Restoring to where the files came from: the folders there are the
      // user's own and are used as they stand.
      target.absolute = true;
      target.followExisting = true;
    }
    AddParts(target, rest);
  }
  AddFileName(target, name);
  return target;
}

bool HostUsesBackslashes(int hostSystem) {
  // MS-DOS (FAT), OS/2 (HPFS), Windows NT (NTFS) and VFAT.
  return hostSystem == 0 || hostSystem == 6 || hostSystem == 11 || hostSystem == 14;
}

TExtractTarget TargetForChosenName(const std::string& destDir, const std::string& path) {
  TExtractTarget target;
  std::string rest = path;
  const std::string below = destDir.empty() ? "" : platform::IncludeTrailingPathDelimiter(destDir);
  if (!below.empty() && path.compare(0, below.size(), below) == 0) {
    target.base = destDir;
    rest = path.substr(below.size());
  } else {
    target.absolute = !path.empty() && path[0] == '/';
    target.followExisting = true;
  }
  const auto slash = rest.rfind('/');
  AddParts(target, slash == std::string::npos ? "" : std::string_view(rest).substr(0, slash));
  AddFileName(target, slash == std::string::npos ? rest : rest.substr(slash + 1));
  return target;
}

TTargetFolder::~TTargetFolder() {
  if (handle_ >= 0) ::close(handle_);
}

TTargetFolder& TTargetFolder::operator=(TTargetFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

TTargetFolder OpenTargetFolder(const TExtractTarget& target, bool create) {
  // Shown printable: a NUL byte in a message would end it before its reason.
  if (!target.refusal.empty()) {
    throw ETargetRefused("The stored name " + platform::PrintableText(target.FullName()) + " " +
                         target.refusal);
  }
  const std::string start = target.absolute ? "/" : target.base.empty() ? "." : target.base;
  TTargetFolder folder(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen() && create && errno == ENOENT) {
    // Why the folder could not be made, not the "no such file" of the open
    // before it.
    std::error_code error;
    std::filesystem::create_directories(platform::ExcludeTrailingPathDelimiter(start), error);
    if (error) throw ETargetRefused("Cannot create folder " + start + " (" + error.message() + ")");
    folder = TTargetFolder(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder.IsOpen()) {
    throw ETargetRefused("Cannot open folder " + start + " (" + SystemReason() + ")");
  }

  bool follow = target.followExisting;
  const std::size_t folders = target.parts.size() - (target.hasFile ? 1 : 0);
  for (std::size_t i = 0; i < folders; ++i) {
    const char* part = target.parts[i].c_str();
    TTargetFolder next;
    if (follow) {
      next = TTargetFolder(::openat(folder.Handle(), part, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      // Past the folders that exist, everything is made by the run itself.
      if (!next.IsOpen() && errno == ENOENT) follow = false;
    }
    if (!next.IsOpen()) {
      if (create && ::mkdirat(folder.Handle(), part, 0777) != 0 && errno != EEXIST) {
        const std::string reason = SystemReason();
        throw ETargetRefused("Cannot create folder " +
                             platform::IncludeTrailingPathDelimiter(start) +
                             platform::ExcludeTrailingPathDelimiter(Joined(target.parts, i + 1)) +
                             " (" + reason + ")");
      }
      next = TTargetFolder(
          ::openat(folder.Handle(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next.IsOpen()) {
      const std::string reason = SystemReason();
      const std::string path = platform::IncludeTrailingPathDelimiter(start) +
                               platform::ExcludeTrailingPathDelimiter(Joined(target.parts, i + 1));
      // Opened as a folder, a link fails as "not a folder": only a look at
      // the name itself tells a link from a file.
      struct stat status {};
      if (::fstatat(folder.Handle(), part, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        throw ELinkInTheWay("A symbolic link stands in the way: " + path, path);
      }
      throw ETargetRefused("Cannot open folder " + path + " (" + reason + ")");
    }
    folder = std::move(next);
  }
  return folder;
}

namespace {

// Every field of a target that decides which folder it opens; parts never
// hold a NUL byte, so NULs keep the fields apart.
std::string FolderKey(const TExtractTarget& target) {
  std::string key;
  key += target.absolute ? 'a' : 'r';
  key += target.followExisting ? 'f' : 'n';
  key += target.base;
  const std::size_t folders = target.parts.size() - (target.hasFile ? 1 : 0);
  for (std::size_t i = 0; i < folders; ++i) {
    key += '\0';
    key += target.parts[i];
  }
  return key;
}

// Whether an open folder still has a name: one deleted since it was opened
// takes no new files.
bool StillLinked(const TTargetFolder& folder) {
  struct stat info {};
  return ::fstat(folder.Handle(), &info) == 0 && info.st_nlink > 0;
}

}  // namespace

std::shared_ptr<const TTargetFolder> TTargetFolderCache::Open(const TExtractTarget& target) {
  if (!target.refusal.empty())
    return std::make_shared<TTargetFolder>(OpenTargetFolder(target, true));
  std::string key = FolderKey(target);
  if (folder_ && key == key_ && StillLinked(*folder_)) return folder_;
  folder_.reset();
  auto folder = std::make_shared<const TTargetFolder>(OpenTargetFolder(target, true));
  SweepOnce(*folder, target);
  key_ = std::move(key);
  folder_ = folder;
  return folder;
}

void TTargetFolderCache::SweepOnce(const TTargetFolder& folder, const TExtractTarget& target) {
  struct stat info {};
  if (::fstat(folder.Handle(), &info) != 0 || !swept_->emplace(info.st_dev, info.st_ino).second)
    return;
  platform::SweepTemporaryFiles(folder.Handle(), target.FolderName());
}

}  // namespace zip
