/*
 * Names the scheduler's per-user lock file through the platform's instance-lock path.
 */
#include "scheduler/SingleInstance.h"

namespace pendrick {

std::filesystem::path SchedulerLockPath() {
  return platform::InstanceLockPath("Pendrick");
}

}  // namespace pendrick
