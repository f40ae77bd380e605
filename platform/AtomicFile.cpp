#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

[[noreturn]] void RaiseSystemError(const std::string& what, const fs::path& path, int error) {
  throw EInOutError(what + " " + path.string() + ": " + std::strerror(error));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and answers the error of close, which reports delayed write
  // failures on some file systems.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    contents.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

void SyncFolder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) RaiseSystemError("Cannot open folder", folder, errno);
  if (::fsync(fd.get()) != 0 && errno != EINVAL)
    RaiseSystemError("Cannot flush folder", folder, errno);
}

fs::path FolderOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

void WriteFileAtomically(const fs::path& path, std::string_view contents, mode_t mode) {
  std::string pattern = path.string() + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) RaiseSystemError("Cannot create a temporary file beside", path, errno);
  const fs::path temporary(name.data());

  int error = 0;
  const char* step = nullptr;
  fs::path subject = temporary;
  if (::fchmod(fd.get(), mode) != 0) {
    error = errno, step = "Cannot set the mode of";
  } else if ((error = WriteAll(fd.get(), contents)) != 0) {
    step = "Cannot write";
  } else if (::fsync(fd.get()) != 0) {
    error = errno, step = "Cannot flush";
  } else if ((error = fd.Close()) != 0) {
    step = "Cannot close";
  } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno, step = "Cannot replace", subject = path;
  }
  if (step) {
    ::unlink(temporary.c_str());
    RaiseSystemError(step, subject, error);
  }
  SyncFolder(FolderOf(path));
}

fs::path FollowLinks(const fs::path& path) {
  fs::path current = path;
  // As many links as the system follows in one name.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) RaiseSystemError("Cannot read the link", current, error.value());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  RaiseSystemError("Cannot follow the link", path, ELOOP);
}

void RemoveStaleTemporaries(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".tmp-";
  std::error_code error;
  for (fs::directory_iterator it(FolderOf(path), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlink(it->path().c_str());
  }
}

void CreateFolders(const fs::path& folder, mode_t mode) {
  if (folder.empty()) return;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) RaiseSystemError("Cannot create folder", folder, ENOTDIR);
    return;
  }
  const fs::path parent = folder.parent_path();
  if (parent != folder) CreateFolders(parent, mode);
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
    RaiseSystemError("Cannot create folder", folder, errno);
}

}  // namespace platform
