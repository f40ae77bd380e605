#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace sorvane {

// A recorded size as the versions list shows it: kilobytes rounded to a
// whole number ("1 Kb" at least), or megabytes to two decimals once the size
// reaches 1 MB ("1.5 Mb"). Halves round to the even neighbour.
std::string FileSizeText(double bytes);

// A date and time in the short date and long time format in force, the time
// written also at midnight.
std::string DateTimeText(platform::TDateTime value);

// Writes the dates and times of a whole list as DateTimeText does, with the
// format in force when it was made: the format is looked up once, and a
// value written just before is not written again.
class TDateTimeWriter {
 public:
  TDateTimeWriter();
  const std::string& Text(platform::TDateTime value);

 private:
  platform::FormatSettings settings_;
  std::string format_;
  bool written_ = false;
  platform::TDateTime last_ = 0;
  std::string text_;
};

// One entry of an archive as the files list shows it.
struct TArchiveEntry {
  std::string folder;  // as stored, "" or ending in its separator
  std::string fileName;
  platform::TDateTime date = 0;
  bool backslashSeparates = false;  // made by a host whose names use "\\"
  // Where its local header stands: what tells it from another entry of
  // the same name.
  int diskNumber = 0;
  std::int64_t offset = 0;
  std::string FullName() const { return folder + fileName; }
};

struct TArchiveContents {
  std::vector<TArchiveEntry> entries;  // in the archive's directory order
  bool firstEntryEncrypted = false;
};

// Reads the directory of an archive with a reader of its own. Raises the
// "does not appear to be a valid  backup file" message when it cannot be
// read and "No files were found in the backup file" when it holds nothing.
TArchiveContents ReadArchiveContents(const std::string& archiveFile);

}  // namespace sorvane
