#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace core {

// Attribute bits as the file search reports them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;

// One regular file found on disk.
struct TCustFileRec {
  std::string Name;  // bare file name
  std::string Path;  // folder, ending with "/"
  // Last write in local time, at the two-second resolution of a DOS
  // date-time (odd seconds round down).
  platform::TDateTime Date = 0;
  // Bytes from GetFileInfo; kilobytes with fraction (bytes / 1024) from
  // ListFiles. A double holds every size below 2^53 bytes exactly.
  double Size = 0;
  int Attr = 0;  // attribute bits from GetFileInfo; 0 from ListFiles
};

using TFileArray = std::vector<TCustFileRec>;

// Whether a bare name matches a file mask as the Windows file search
// matched it: "*" any run of characters, "?" one character, letters
// without regard to case; an empty mask, "*" and "*.*" match every name.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// Describes one regular file (a symbolic link to one describes its target).
// A path whose name holds wildcards and does not exist as it stands
// describes the first matching file, but Name and Path stay the argument's.
// Raises platform::EInOutError "File not found" when nothing matches, and
// for a name holding a NUL byte.
TCustFileRec GetFileInfo(std::string_view fileName);

// Appends the names of the real sub-folders of folder that match mask
// (symbolic links to folders are not sub-folders). A folder that does not
// exist (or whose name holds a NUL byte) adds nothing; an unreadable one raises
// platform::EInOutError with the system's message.
void GetSubFolders(std::string_view folder, std::string_view mask,
                   std::vector<std::string>& folders);

// Whether a name holds a NUL byte, and so names no file at all: the system
// ends every name at its first NUL, so it would reach another file.
bool HoldsNul(std::string_view name);

// Told of one file or sub-folder that a listing leaves out because it
// cannot be read (its details, or a sub-folder's entries): its full path and
// the system's reason.
using TListFailure = std::function<void(const std::string& path, const std::string& reason)>;

// Appends one record per regular file of folder that matches mask, and
// with recurse those of every sub-folder at any depth (the folder's own
// first, then each sub-folder depth first). Names within a folder come in
// byte order. Symbolic links to folders are never followed. A folder whose
// name holds a NUL byte does not exist. Errors as GetSubFolders; with
// onFailure, a file or sub-folder below folder that cannot be read is
// reported there and left out, and the listing goes on. checkpoint, when
// given, is called before each folder is read and each of its entries looked
// at: what it raises ends the listing, so that a long one can be stopped.
// onSkipped, when given, is told of each entry matching mask that is
// neither a regular file nor a real folder (a FIFO, socket or device, a
// dangling symbolic link or one that loops, a link to a folder), with why.
void ListFiles(std::string_view folder, std::string_view mask, bool recurse, TFileArray& files,
               const TListFailure& onFailure = {}, const std::function<void()>& checkpoint = {},
               const TListFailure& onSkipped = {});

}  // namespace core
