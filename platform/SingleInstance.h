#pragma once

#include <filesystem>
#include <string>

namespace platform {

// One copy of a program per user: the first holds a lock on a file beside
// the user's settings for as long as it runs; a second start finds it
// taken. The lock goes with the process, also when it crashes.
class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // False when another holder has it. Raises EInOutError naming the lock
  // file and the system's reason when the file cannot be made or locked: a
  // program that cannot tell whether it runs twice must not say it does.
  bool Acquire(const std::filesystem::path& lockFile);

 private:
  int fd_ = -1;
};

// The lock file of the named program, beside the registry store, so that
// each user's settings have their own.
std::filesystem::path InstanceLockPath(const std::string& program);

}  // namespace platform
