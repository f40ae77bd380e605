#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Database.h"
#include "platform/DateTime.h"

namespace sorvane {

// One archived version of a file: a HistoryFiles row with its run's archive.
struct TFileVersion {
  std::string folder;  // with its trailing "/"
  std::string fileName;
  platform::TDateTime fileDate = 0;
  double fileSize = 0;
  std::string archiveFile;
};

// Every version of the file folder + fileName (compared exactly), newest
// file date first.
std::vector<TFileVersion> FindFileVersions(platform::Connection& connection,
                                           std::string_view folder, std::string_view fileName);

// What the history says about an archive's password.
struct TArchiveSecurity {
  bool enhanced = false;
  std::string scrambledPassword;  // the stored bytes, as they are
};

// From the first history row that recorded exactly this archive path;
// nullopt when none did.
std::optional<TArchiveSecurity> FindArchiveSecurity(platform::Connection& connection,
                                                    std::string_view archiveFile);

}  // namespace sorvane
