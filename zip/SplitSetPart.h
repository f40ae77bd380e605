#pragma once

#include <string>

namespace zip {

// Whether a file without an end record is one part of an archive split
// into part files (zip -s: NAME.z01, NAME.z02, ..., NAME.zip; this writer:
// NAME.001, NAME.002, ...) rather than an archive cut short. The first part
// of such a set begins with the split marker; any other is known by its
// set: the first part beside it, or the set's last part, whose end record
// counts this part among its disks. A file with an end record of its own
// is what that record says, and gets false here.
bool IsPartOfSplitSet(const std::string& fileName);

}  // namespace zip
