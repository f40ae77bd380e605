#pragma once

#include <string>

namespace zip {
class TZarvo;
}

namespace core {

// Sets every property of the writer that a backup run relies on: each file
// stored under its full path (leading "/" kept), deflated at level 6,
// replacing an entry of the same name when the archive already exists, and
// encrypted with password when it is not empty. The temporary files of an
// updated archive live in the archive's own folder, so that the finished
// archive replaces the old one by a rename. Raises only what the writer's
// setters raise.
void PrepareZipForBackup(zip::TZarvo& zip, const std::string& zipName, const std::string& password);

}  // namespace core
