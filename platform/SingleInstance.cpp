#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

#include "platform/Registry.h"

namespace platform {

TSingleInstance::~TSingleInstance() {
  if (fd_ >= 0) close(fd_);
}

bool TSingleInstance::Acquire(const std::filesystem::path& lockFile) {
  if (fd_ >= 0) return true;
  std::error_code error;
  std::filesystem::create_directories(lockFile.parent_path(), error);
  const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::filesystem::path InstanceLockPath(const std::string& program) {
  return RegistryStorePath().parent_path() / (program + ".lock");
}

}  // namespace platform
