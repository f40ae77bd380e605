/*
 * Holds a per-user single-instance lock: Acquire makes the lock file and its folder, then takes a
 * non-blocking exclusive flock, keeping the descriptor in fd_ until destruction closes it and
 * frees the lock.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/Exception.h"
#include "platform/Registry.h"

namespace platform {

namespace {

[[noreturn]] void ThrowLockFileError(const std::filesystem::path& lockFile, const char* what,
                                     const std::string& reason) {
  throw EInOutError("The lock file \"" + lockFile.string() + "\" could not be " + what + " (" +
                    reason + ")");
}

}  // namespace

TSingleInstance::~TSingleInstance() {
  if (fd_ >= 0) close(fd_);
}

bool TSingleInstance::Acquire(const std::filesystem::path& lockFile) {
  // A holder that already has the lock answers true again without touching the file.
  if (fd_ >= 0) return true;
  std::error_code error;
  std::filesystem::create_directories(lockFile.parent_path(), error);
  if (error) ThrowLockFileError(lockFile, "made", error.message());
  // O_CLOEXEC keeps started programs from inheriting the descriptor and holding the lock after
  // this process ends.
  const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) ThrowLockFileError(lockFile, "made", std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close, which may change it; EWOULDBLOCK alone means another holder, so
    // only it answers false.
    const int lockError = errno;
    close(fd);
    if (lockError == EWOULDBLOCK) return false;
    ThrowLockFileError(lockFile, "locked", std::strerror(lockError));
  }
  fd_ = fd;
  return true;
}

std::filesystem::path InstanceLockPath(const std::string& program) {
  return RegistryStorePath().parent_path() / (program + ".lock");
}

}  // namespace platform
