#pragma once

#include <cerrno>
#include <string>

#include "platform/Exception.h"
#include "zip/ClassLib.h"

namespace zip {

// The engine's texts, kept as the user sees them (typos included: callers
// and logs compare them).
namespace texts {
inline constexpr const char* OpenZipFile = "Open a Zip File";
inline constexpr const char* ZipFilter =
    "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*";
inline constexpr const char* CanceledDestDir = "User canceled Set Desination Directory";
inline constexpr const char* IndexOutOfRange = "Index %d is out of range";
inline constexpr const char* UserAborted = "User Aborted Operation";
inline constexpr const char* IncompleteZipFile = "Incomplete Zip File";
inline constexpr const char* NotValidZip = "Not a valid zip file!";
inline constexpr const char* InsertDisk = "Please insert disk ";
inline constexpr const char* OfMultiDiskSet = " of the multi-disk set.";
inline constexpr const char* CanceledZipName = "User canceled setting zip file name.";
inline constexpr const char* CanceledZipOperation = "User canceled Zip operation";
inline constexpr const char* CanceledNewDisk = "User canceled loading new disk.";
inline constexpr const char* SelectFixedName = "Select a new name for the fixed file.";
inline constexpr const char* FixedZipFilter = "Zip Files (*.ZIP)";
inline constexpr const char* InflateOutOfMemory = "*** inflate out of memory ***";
inline constexpr const char* PrematureEnd = "Premature end of file reached";
inline constexpr const char* ReplaceExisting = "Replace existing file ";
inline constexpr const char* FileExistsAlert = "File Exists Alert";
inline constexpr const char* UnknownMethod = "Unknown Compression Method";
inline constexpr const char* ZipError = "Zip Error";
inline constexpr const char* LargerThanUncompressed = "File is larger than uncompressed size!";
inline constexpr const char* Error = "Error";
inline constexpr const char* NotEnoughRoom = "Not enough room to write archive";
inline constexpr const char* CantWriteUncompressed = "Cant write uncompressed file";
// The class library's words for a write that failed.
inline constexpr const char* StreamWriteError = "Stream write error";
// Not among the classic texts: the classic format has no words for these.
inline constexpr const char* Zip64NotSupported =
    "ZIP64 archives are not supported: the archive uses ZIP64 records";
inline constexpr const char* NoEntryLeft =
    "Every entry of the archive is damaged: none is left to rebuild it from";
inline constexpr const char* EntriesOverlap = "Entries of the archive overlap: ";
inline constexpr const char* CannotUpdatePart =
    "The archive is one part of a multi-part set: it cannot be updated in place";
inline constexpr const char* CannotRepairPart =
    "The archive is one part of a multi-part set: it cannot be repaired";
// Why one entry of an extraction failed (TUnzarvo::MessageText).
inline constexpr const char* WrongPassword = "The password does not open the entry";
inline constexpr const char* WrongPasswordOrDamage = " (a wrong password, or damaged data)";
inline constexpr const char* ExistingFileKept = "The file exists and is kept";
inline constexpr const char* ReadOnlyKept = "The existing file is read-only and is kept";
inline constexpr const char* NoFileName = "No file name is left to write";
inline constexpr const char* EntryNotWhole = "Its local header or data are not all in the file";
inline constexpr const char* LocalHeaderMissing =
    "The entry's local header is not where the directory says";
}  // namespace texts

// Each class carries only its message, as the reader's callers expect.
class EBadZipFile : public platform::Exception {
 public:
  EBadZipFile() : platform::Exception(texts::NotValidZip) {}
  using platform::Exception::Exception;
};

class EIncompleteZip : public platform::Exception {
 public:
  EIncompleteZip() : platform::Exception(texts::IncompleteZipFile) {}
};

class ENotAZipFile : public platform::Exception {
 public:
  ENotAZipFile() : platform::Exception(texts::NotValidZip) {}
};

class EFatalUnzipError : public platform::Exception {
 public:
  EFatalUnzipError() : platform::Exception(texts::PrematureEnd) {}
  using platform::Exception::Exception;
};

class EUserCanceled : public platform::Exception {
 public:
  EUserCanceled() : platform::Exception(texts::UserAborted) {}
  using platform::Exception::Exception;
};

class EBiggerThanUncompressed : public platform::Exception {
 public:
  EBiggerThanUncompressed() : platform::Exception(texts::LargerThanUncompressed) {}
};

class ENotEnoughRoom : public platform::Exception {
 public:
  ENotEnoughRoom() : platform::Exception(texts::NotEnoughRoom) {}
  // With the system's reason (a full disk, ...) after the text.
  explicit ENotEnoughRoom(const std::string& reason)
      : platform::Exception(reason.empty()
                                ? std::string(texts::NotEnoughRoom)
                                : std::string(texts::NotEnoughRoom) + " (" + reason + ")") {}
};

// A write of the archive that the system refused for another reason than
// room: a file grown past the size limit, a disk that went away, a file
// system that turned read-only. Room is not the cure, so the class
// library's words for a failed write stand before the reason.
class EArchiveWriteError : public EWriteError {
 public:
  explicit EArchiveWriteError(const std::string& reason)
      : EWriteError(reason.empty() ? std::string(texts::StreamWriteError)
                                   : std::string(texts::StreamWriteError) + " (" + reason + ")") {}
};

// Raises the writer's words for a write of the archive that failed with the
// system's error number code: "Not enough room" only for a full disk or
// quota, or for a short write whose cause nobody knows (code 0).
[[noreturn]] inline void RaiseWriteFailure(int code, const std::string& reason) {
  if (code == 0 || code == ENOSPC || code == EDQUOT) throw ENotEnoughRoom(reason);
  throw EArchiveWriteError(reason);
}

class ECantWriteUCF : public platform::Exception {
 public:
  ECantWriteUCF() : platform::Exception(texts::CantWriteUncompressed) {}
  // With the system's reason (a full disk, ...) after the text.
  explicit ECantWriteUCF(const std::string& reason)
      : platform::Exception(reason.empty()
                                ? std::string(texts::CantWriteUncompressed)
                                : std::string(texts::CantWriteUncompressed) + " (" + reason + ")") {
  }
};

// The classic format only: an archive that needs ZIP64 would be read as a
// truncated directory, so it is refused. An EBadZipFile, so that callers that
// handle a bad archive handle this one too.
class EZip64Archive : public EBadZipFile {
 public:
  EZip64Archive() : EBadZipFile(std::string(texts::Zip64NotSupported)) {}
};

// Entries whose data share bytes of the archive: one stream would be read
// as many files, as in an archive made to fill the disk. An EBadZipFile,
// as any damaged directory; its text names the entries.
class EOverlappingEntries : public EBadZipFile {
 public:
  explicit EOverlappingEntries(const std::string& which)
      : EBadZipFile(std::string(texts::EntriesOverlap) + which) {}
};

}  // namespace zip
