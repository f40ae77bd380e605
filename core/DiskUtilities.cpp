/*
 * Asks the platform for the drive type of path, and answers DRIVE_UNKNOWN for an empty path and
 * for any std::exception the lookup raises.
 */
#include "core/DiskUtilities.h"

#include <exception>

#include "platform/Drives.h"

namespace core {

int GetPathDriveType(std::string_view path) {
  if (path.empty()) return platform::DRIVE_UNKNOWN;
  try {
    return platform::GetDriveType(path);
  } catch (const std::exception&) {
    return platform::DRIVE_UNKNOWN;
  }
}

}  // namespace core
