#pragma once

#include <string_view>

namespace core {

// The drive type (platform::DriveType numbering) of the file system that holds
// path, which need not exist yet: a path under a mount point that is not
// mounted now is 1, so that a backup never lands on the root file system in
// place of an unplugged disk. Any failure, an empty path included, gives 0.
int GetPathDriveType(std::string_view path);

}  // namespace core
