#pragma once

#include <filesystem>

#include "platform/SingleInstance.h"

namespace pendrick {

// One scheduler per user.
using platform::TSingleInstance;

// Beside the registry store, so that each user's settings have their own.
std::filesystem::path SchedulerLockPath();

}  // namespace pendrick
