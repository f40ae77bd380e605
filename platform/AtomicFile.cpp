/*
 * Writes files through a pending file, and helps with following links, sweeping stale temporaries
 * and creating folders. WriteFileAtomically writes the contents into a TPendingFile in the
 * target's folder, sets its mode and flushes it. It then hands the file to PlaceOver under the
 * target's name and flushes the folder. Failures are raised as EInOutError carrying the step, the
 * path and the system message; folder creation raises ECreateFolderError with the errno.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Exception.h"
#include "platform/TemporaryFiles.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

[[noreturn]] void RaiseSystemError(const std::string& what, const fs::path& path, int error) {
  throw EInOutError(what + " " + path.string() + ": " + std::strerror(error));
}

int WriteAll(int fd, std::string_view contents) {
  // write may store fewer bytes than asked, so it loops; EINTR retries, and any other failure
  // returns its errno, while success returns 0.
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
  const TFileHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) RaiseSystemError("Cannot open folder", folder, errno);
  // EINVAL is passed over because some file systems cannot fsync a folder.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL)
    RaiseSystemError("Cannot flush folder", folder, errno);
}

[[noreturn]] void RaiseFolderError(const fs::path& folder, int error) {
  throw ECreateFolderError("Cannot create folder " + folder.string() + ": " + std::strerror(error),
                           error);
}

fs::path FolderOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare name like "x.txt" has an empty parent, so the current folder "." is used.
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

void WriteFileAtomically(const fs::path& path, std::string_view contents, mode_t mode) {
  TPendingFile file(FolderOf(path).string(), mode);
  const fs::path target = path.filename();
  const char* step = nullptr;
  int error = 0;
  // fchmod sets the mode exactly, whereas a mode given at creation is trimmed by the umask.
  if (::fchmod(file.Handle(), mode) != 0) {
    error = errno, step = "Cannot set the mode of";
  } else if ((error = WriteAll(file.Handle(), contents)) != 0) {
    step = "Cannot write";
  } else if (::fsync(file.Handle()) != 0) {
    error = errno, step = "Cannot flush";
  }
  // The first failing step sets the message, and the error is raised before PlaceOver, so the
  // target name is left alone.
  if (step) RaiseSystemError(step, path, error);
  file.PlaceOver(target.string());
  SyncFolder(FolderOf(path));
}

fs::path FollowLinks(const fs::path& path) {
  fs::path current = path;
  // As many links as the system follows in one name.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    // Returns the first name that is not a link, or one that lstat cannot read, such as a name
    // that does not exist.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) RaiseSystemError("Cannot read the link", current, error.value());
    // A relative target is resolved against the link's own folder: a link /a/b pointing to ../c
    // gives /a/../c.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  RaiseSystemError("Cannot follow the link", path, ELOOP);
}

void RemoveStaleTemporaries(const fs::path& path) {
  SweepTemporaryFiles(FolderOf(path).string());
}

void CreateFolders(const fs::path& folder, mode_t mode) {
  if (folder.empty()) return;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    // An existing name that is not a folder fails with ENOTDIR.
    if (!S_ISDIR(info.st_mode)) RaiseFolderError(folder, ENOTDIR);
    return;
  }
  const fs::path parent = folder.parent_path();
  // Parents are made first; the recursion stops at a parent that exists, or at the root, whose
  // parent is itself.
  if (parent != folder) CreateFolders(parent, mode);
  // EEXIST is accepted because the folder may appear between the stat and the mkdir.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) RaiseFolderError(folder, errno);
}

}  // namespace platform
