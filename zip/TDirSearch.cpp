#include "zip/TDirSearch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "zip/WildcardMatcher.h"
#include "zip/ZipUtils.h"

namespace zip {

TSearchData::TSearchData(const std::string& folder)
    : folderPath_(folder.empty() || folder.back() == '/' ? folder : folder + "/") {
  // The system ends a name at its first NUL: such a name would list
  // another folder under this one's name. It names no folder.
  if (folderPath_.find('\0') != std::string::npos) {
    openError_ = ENOENT;
  } else {
    dir_ = ::opendir(folderPath_.empty() ? "." : folderPath_.c_str());
    if (!dir_) openError_ = errno;
  }
  Start();
}

TSearchData::TSearchData(const TSearchData& parent, const std::string& name)
    : folderPath_(parent.folderPath_ + name + "/") {
  const int handle = parent.dir_ ? ::openat(::dirfd(parent.dir_), name.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                 : -1;
  if (handle < 0) {
    openError_ = parent.dir_ ? errno : ENOENT;
  } else if (!(dir_ = ::fdopendir(handle))) {
    openError_ = errno;
    ::close(handle);
  }
  Start();
}

void TSearchData::Start() {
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
  levels_.push_back(std::make_unique<TSearchData>(start));
}

TDirSearch::~TDirSearch() = default;

// Opens the next level on a sub-folder of parent. The folder is compared
// with every open level by what was opened, not by what the name showed
// a moment before, so that no loop (a bind mount of a parent, say) is
// entered. A folder that is gone, or is no folder any more, is passed
// over; one that cannot be read counts as empty.
bool TDirSearch::EnterFolder(TSearchData& parent, const std::string& name) {
  auto level = std::make_unique<TSearchData>(parent, name);
  const int error = level->OpenError();
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) return false;
  if (!level->FindFailed())
    for (const auto& open : levels_)
      if (!open->FindFailed() && open->Device() == level->Device() &&
          open->Inode() == level->Inode())
        return false;
  levels_.push_back(std::move(level));
  return true;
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
      if (!(enterable && MatchesWildcard(dirPatterns_[level], name) && EnterFolder(data, name)))
        data.Advance();
      continue;
    }

    if (data.Kind() == TSearchData::EntryKind::Folder) {
      // The parent stays on this entry and is advanced when the folder is
      // finished.
      if (recurseFolders_ && enterable && EnterFolder(data, name)) {
        fileName = levels_.back()->FolderPath();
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
