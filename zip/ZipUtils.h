#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/Drives.h"

namespace zip {

// Small routines that the zip components share: names, numbers, DOS
// date-times, and the file-system steps of replacing an archive.

// The characters that make a path a pattern: the matcher's "*", "?" and set
// brackets, and the writer's "<" and ">" recursion marks (plus "|").
bool HasWildcards(std::string_view text);

// The last / first count characters (the whole text when it is shorter,
// empty for a count of 0 or less).
std::string TailOf(std::string_view text, int count);
std::string HeadOf(std::string_view text, int count);

// part * 100 / total to the nearest integer (halves to the even neighbour),
// at most 100; 0 when total is below 1. 64-bit throughout.
int PercentOf(std::int64_t total, std::int64_t part);

// DOS date-times: time in the low 16 bits (hour 11-15, minute 5-10,
// second / 2 in 0-4), date in the high 16 (year - 1980 in 9-15, month 5-8,
// day 0-4).
//
// Clamps each field into its range (hour 23, minute 59, second 59, year
// 1980..2099, month 1..12, day 1..31); a value needing no change comes back
// bit for bit.
std::uint32_t RepairDosDateTime(std::uint32_t dosDateTime);
// The calendar date-time of a DOS value; nullopt when it is no valid date
// (such as 30 February).
std::optional<platform::TDateTime> DosDateTimeToDateTime(std::uint32_t dosDateTime);
// A DOS date-time taken as local time, as a time stamp (out-of-range
// fields roll over as the C library's mktime rolls them).
std::time_t DosDateTimeToUnixTime(std::uint32_t dosDateTime);
// A time stamp as a local DOS date-time, clamped to what the form holds.
std::uint32_t UnixTimeToDosDateTime(std::time_t seconds);
// A file's modification time through its repaired DOS form; a missing file
// gives 31 December 2099 23:59:58, an invalid date the current time.
platform::TDateTime FileDateTime(const std::string& fileName);

// Creates the folder and every missing parent; false when that failed.
bool ForceFolders(const std::string& folder);
bool FileIsPresent(const std::string& name);
bool FolderIsPresent(const std::string& name);
// The current folder (there are no drives: the number is ignored).
std::string GetCurrentFolder(int drive = 0);

// Puts source under the destination name in one atomic rename, replacing
// the destination; false (nothing changed) when they are on different file
// systems or the rename fails otherwise.
bool RenameOnSameDrive(const std::string& source, const std::string& destination);
// Renames when possible, else copies into a temporary file beside the
// destination (platform::TPendingFile) and puts that in its place once
// complete and on disk, so the old destination stays whole when the copy
// fails. Raises
// platform::EInOutError "Could not copy from SRC -> DEST (reason)". The
// source is not deleted.
void MoveOrCopyFile(const std::string& source, const std::string& destination);
// Moves source over destination: renamed when possible, else copied as
// MoveOrCopyFile copies (and raises) and the source removed afterwards.
void MoveFileOver(const std::string& source, const std::string& destination);

// Labels are read where the file system has one and never written.
inline std::string ReadVolumeLabel(const std::string& driveRoot) {
  return platform::VolumeLabel(driveRoot).value_or("");
}
inline bool WriteVolumeLabel(const std::string&, const std::string&) {
  return false;
}

// Creates a new empty file "WRB" + a unique suffix in folder and answers its
// full name; raises EFCreateError when it cannot. The suite's own temporary
// files are platform::TPendingFile: a name of this form may be a user's.
std::string GetTempFile(const std::string& folder);

// Replaces text by what it becomes after going into an archive header and
// back (unchanged for a name stored in UTF-8).
inline void OemRoundTrip(std::string& text) {
  text = platform::OemRoundTrip(text);
}

// This system has no short (8.3) names, so both modes give the path as it is.
std::string ConvertPathNames(const std::string& path, int mode);

}  // namespace zip
