// Entry names are outside input. Whatever an archive holds, extracting it
// below a folder must create nothing outside that folder and no symbolic
// link inside it, and must end in verdicts or the engine's own exceptions.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "tests/fuzz/FuzzSupport.h"
#include "zip/TUnzarvo.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Check;

// The destination lies a few folders deep in a folder of this process's
// own, so that names climbing out of it land where they can be seen.
struct Workspace {
  Workspace() : own("harnet-fuzz-extract-"), folder(own.Path()) {
    destination = folder / "a" / "b" / "c" / "out";
    Check(fs::create_directories(destination));
    archive = folder / "archive.zip";
  }
  fuzz::ProcessFolder own;
  fs::path folder, destination, archive;
};

// Every path below the folder, apart from the destination's contents.
std::vector<std::string> Outside(const Workspace& work) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(work.folder); it != fs::end(it); ++it) {
    if (it->path() == work.destination) {
      it.disable_recursion_pending();
      continue;
    }
    found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// An open folder, closed when it goes.
class Folder {
 public:
  explicit Folder(int handle) : handle_(handle) { Check(handle_ >= 0); }
  ~Folder() {
    if (handle_ >= 0) ::close(handle_);
  }
  Folder(Folder&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  Folder& operator=(Folder&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int Handle() const { return handle_; }

  // The names in the folder, without "." and "..".
  std::vector<std::string> Names() const {
    const int copy = ::dup(handle_);
    Check(copy >= 0);
    DIR* opened = ::fdopendir(copy);
    if (opened == nullptr) ::close(copy);
    Check(opened != nullptr);
    const std::unique_ptr<DIR, decltype(&::closedir)> listing(opened, &::closedir);
    // The copy shares its position with a listing made before.
    ::rewinddir(listing.get());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
  }

  Folder Open(const std::string& name) const {
    return Folder(::openat(handle_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }

 private:
  int handle_;
};

// Removes what the folder holds apart from folders, checking that none of
// it is a symbolic link, and answers one folder in it (made searchable, as
// extracted folders may have lost their permissions), or none when it
// holds no folder.
std::optional<std::string> RemoveFilesOf(const Folder& folder) {
  std::optional<std::string> inner;
  for (const std::string& name : folder.Names()) {
    struct stat info {};
    Check(::fstatat(folder.Handle(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0);
    Check(!S_ISLNK(info.st_mode));
    if (!S_ISDIR(info.st_mode)) {
      Check(::unlinkat(folder.Handle(), name.c_str(), 0) == 0);
    } else if (!inner) {
      Check(::fchmodat(folder.Handle(), name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0) == 0);
      inner = name;
    }
  }
  return inner;
}

// Checks that no path below the folder is a symbolic link, then empties it.
// The extractor writes paths longer than the system takes whole (PATH_MAX),
// each folder relative to the one above: the tree is cleared the same way,
// one open folder at a time, however deep it goes.
void ClearAndCheck(const fs::path& top) {
  std::error_code error;
  fs::permissions(top, fs::perms::owner_all, fs::perm_options::add, error);
  Check(!error);
  Folder current(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> path;  // the folders from top down to current
  for (;;) {
    if (const std::optional<std::string> inner = RemoveFilesOf(current)) {
      current = current.Open(*inner);
      path.push_back(*inner);
      continue;
    }
    if (path.empty()) return;
    // Emptied: up again and remove it. No link was followed on the way
    // down, so ".." is the folder above.
    Folder above = current.Open("..");
    Check(::unlinkat(above.Handle(), path.back().c_str(), AT_REMOVEDIR) == 0);
    path.pop_back();
    current = std::move(above);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace work;
  static const std::vector<std::string> before = [] {
    std::ofstream(work.archive, std::ios::binary).put('\0');
    return Outside(work);
  }();
  {
    std::ofstream out(work.archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    zip::TUnzarvo reader;
    reader.DoProcessMessages = false;
    reader.IncompleteZipMode = zip::izAssumeBad;
    reader.ZipPassword = "test";
    reader.SetZipName(work.archive.string());
    reader.SetDestDir(work.destination.string());
    reader.RecreateDirs = true;
    reader.OverwriteMode = zip::Always;
    reader.DoAll = true;
    reader.ExtractFiles();
  } catch (const platform::Exception&) {
  }
  Check(Outside(work) == before);
  // Nothing inside is a symbolic link; then the next input starts from an
  // empty destination (extracted folders may have lost their permissions).
  ClearAndCheck(work.destination);
  return 0;
}
