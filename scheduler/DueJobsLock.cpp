/*
 * Takes and drops an exclusive flock on a file beside the job database, so that only one scheduler
 * reads and runs its due jobs. Links in the database's name are resolved first, so that different
 * names for one file share one lock file. The open handle and the resolved name are kept together:
 * Take fills both only once the lock is held, and Release clears both.
 */
#include "scheduler/DueJobsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"

namespace pendrick {

namespace {

[[noreturn]] void ThrowLockFileError(const std::filesystem::path& lockFile, const char* what,
                                     int error) {
  throw platform::EInOutError("The lock file \"" + lockFile.string() + "\" could not be " + what +
                              " (" + std::strerror(error) + ")");
}

}  // namespace

bool TDueJobsLock::Take(const std::filesystem::path& database) {
  const std::filesystem::path file = platform::FollowLinks(database);
  // A second Take for the same resolved file keeps the lock already held rather than locking the
  // file again.
  if (file_.Valid() && file == database_) return true;
  Release();
  const std::filesystem::path lockFile = DueJobsLockPath(file);
  struct stat info {};
  // The database's read and write bits plus the owner's: for example, 0640 gives 0640, and a
  // database that cannot be stat'ed gives 0600.
  const mode_t mode = (stat(database.c_str(), &info) == 0 ? info.st_mode & 0666 : 0) | 0600;
  // Never through a link, and never waiting on a pipe someone left there.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  platform::TFileHandle lock(open(lockFile.c_str(), O_RDWR | O_CREAT | kFlags, mode));
  if (!lock.Valid()) {
    // The first error is kept, so a failed read-only open reports why the file could not be made.
    const int error = errno;
    // Made by another user, or on a disk that cannot be written: a lock
    // needs no writing.
    lock = platform::TFileHandle(open(lockFile.c_str(), O_RDONLY | kFlags));
    if (!lock.Valid()) ThrowLockFileError(lockFile, "made", error);
  }
  if (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    // Another process holds the lock, which is the ordinary busy case.
    if (errno == EWOULDBLOCK) return false;
    ThrowLockFileError(lockFile, "locked", errno);
  }
  // Only a locked handle is kept; an error above leaves the object released.
  file_ = std::move(lock);
  database_ = file;
  return true;
}

void TDueJobsLock::Release() noexcept {
  file_.Reset();
  database_.clear();
}

std::filesystem::path DueJobsLockPath(const std::filesystem::path& database) {
  std::filesystem::path lockFile = platform::FollowLinks(database);
  lockFile += ".scheduler-lock";
  return lockFile;
}

}  // namespace pendrick
