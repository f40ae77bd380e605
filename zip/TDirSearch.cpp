#include "zip/TDirSearch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "zip/WildcardMatcher.h"
#include "zip/ZipUtils.h"

namespace zip {

TSearchData::TSearchData(const std::string& folder)
    : folderPath_(folder.empty() || folder.back() == '/' ? folder : folder + "/") {
  dir_ = ::opendir(folderPath_.empty() ? "." : folderPath_.c_str());
  if (!dir_) return;
  struct stat info {};
  if (::fstat(::dirfd(dir_), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  findFailed_ = false;
  findResult_ = 0;
  Advance();
}

TSearchData::~TSearchData() {
  if (dir_) ::closedir(dir_);
}

void TSearchData::Advance() {
  if (findResult_ != 0) return;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (!entry) {
      findResult_ = errno ? errno : 1;
      kind_ = EntryKind::None;
      entryName_.clear();
      return;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entryName_ = entry->d_name;
    struct stat info {};
    if (::fstatat(::dirfd(dir_), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      kind_ = EntryKind::Other;
    } else if (S_ISDIR(info.st_mode)) {
      kind_ = EntryKind::Folder;
    } else if (S_ISREG(info.st_mode)) {
      kind_ = EntryKind::File;
    } else if (S_ISLNK(info.st_mode) && ::fstatat(::dirfd(dir_), entry->d_name, &info, 0) == 0 &&
               S_ISREG(info.st_mode)) {
      kind_ = EntryKind::File;  // a link to a regular file stands for that file
    } else {
      kind_ = EntryKind::Other;  // FIFOs, sockets, devices, dangling links, links to folders
    }
    return;
  }
}

std::int64_t TSearchData::EntrySize() const {
  struct stat info {};
  if (!dir_ || ::fstatat(::dirfd(dir_), entryName_.c_str(), &info, 0) != 0) return 0;
  return info.st_size;
}

bool TSearchData::EntryIdentity(dev_t& device, ino_t& inode) const {
  struct stat info {};
  if (!dir_ || ::fstatat(::dirfd(dir_), entryName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

TDirSearch::TDirSearch(const std::string& path, bool recurseFolders, const std::string& mask)
    : mask_(mask), recurseFolders_(recurseFolders) {
  std::string start = path;
  if (!start.empty() && start.back() != '/') start += '/';
  const auto wildcard = start.find_first_of("*<>?|");
  if (wildcard != std::string::npos) {
    const auto slash = start.rfind('/', wildcard);
    const std::size_t patternStart = slash == std::string::npos ? 0 : slash + 1;
    std::string rest = start.substr(patternStart);
    start.resize(patternStart);
    std::size_t from = 0;
    while (from < rest.size()) {
      const auto next = rest.find('/', from);
      const std::string part = rest.substr(from, next - from);
      if (!part.empty()) dirPatterns_.push_back(part);
      if (next == std::string::npos) break;
      from = next + 1;
    }
  }
  OpenLevel(start);
}

TDirSearch::~TDirSearch() = default;

void TDirSearch::OpenLevel(const std::string& folder) {
  levels_.push_back(std::make_unique<TSearchData>(folder));
}

bool TDirSearch::AlreadyOpen(dev_t device, ino_t inode) const {
  for (const auto& level : levels_)
    if (!level->FindFailed() && level->Device() == device && level->Inode() == inode) return true;
  return false;
}

void TDirSearch::Next(TSearchRec& rec, std::string& fileName) {
  fileName.clear();
  while (!levels_.empty()) {
    TSearchData& data = *levels_.back();
    const std::size_t level = levels_.size() - 1;
    if (data.FindResult() != 0) {
      levels_.pop_back();
      if (!levels_.empty()) levels_.back()->Advance();
      continue;
    }
    const std::string& name = data.EntryName();
    const bool enterable = data.Kind() == TSearchData::EntryKind::Folder && name[0] != '.';

    if (level < dirPatterns_.size()) {
      dev_t device = 0;
      ino_t inode = 0;
      if (enterable && MatchesWildcard(dirPatterns_[level], name) &&
          data.EntryIdentity(device, inode) && !AlreadyOpen(device, inode)) {
        OpenLevel(data.FolderPath() + name);
      } else {
        data.Advance();
      }
      continue;
    }

    if (data.Kind() == TSearchData::EntryKind::Folder) {
      dev_t device = 0;
      ino_t inode = 0;
      if (recurseFolders_ && enterable && data.EntryIdentity(device, inode) &&
          !AlreadyOpen(device, inode)) {
        fileName = data.FolderPath() + name + "/";
        OpenLevel(fileName);  // the parent is advanced when this folder is finished
        return;
      }
      data.Advance();
      continue;
    }

    if (data.Kind() == TSearchData::EntryKind::File) {
      // "*.*" must match a name without an extension, as it would on the
      // system this walk comes from; the dot is only for matching.
      const bool hasExtension = name.find('.') != std::string::npos;
      if (MatchesWildcard(mask_, hasExtension ? name : name + ".")) {
        rec.Name = name;
        rec.Size = data.EntrySize();
        fileName = data.FolderPath() + name;
        data.Advance();
        return;
      }
    }
    data.Advance();
  }
}

}  // namespace zip
