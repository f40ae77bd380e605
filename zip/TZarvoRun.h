#pragma once

// The working state of one writer run, shared by the writer's source files.
// Not part of the component's interface.

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/TemporaryFiles.h"
#include "zip/DeflatePool.h"
#include "zip/DeflateStep.h"
#include "zip/PreparedEntry.h"
#include "zip/TZarvo.h"
#include "zip/ZipUtils.h"

namespace zip {

namespace writer {
// The classic format keeps sizes and offsets in 32 bits, with all ones
// reserved as the ZIP64 marker, and the entry count in 16 bits likewise.
inline constexpr std::int64_t MaxOffset = 0xFFFFFFFELL;
inline constexpr int MaxEntries = 65534;
// Stored files move in pieces of this size.
inline constexpr std::size_t StoredPiece = 32768;
// The archive being written collects this much before it goes to the
// file: a run of small entries costs a few large writes, and a header
// mended after its data is still in memory.
inline constexpr std::size_t OutputBufferSize = 1024 * 1024;
// The archive's data is sent on to the disk in pieces of this size as the
// run goes on.
inline constexpr std::int64_t WritebackPiece = 8 * 1024 * 1024;

// The mode of a new archive file: what the user's umask allows.
mode_t NewFileMode();

// A source file failed while it was read: that file is given up, the run
// goes on. The message is the system's reason.
class ESourceReadError : public EReadError {
 public:
  using EReadError::EReadError;
};

// The writer's words for a write that stream did not take, with its reason.
[[noreturn]] inline void RaiseWriteFailure(const TStream& stream) {
  zip::RaiseWriteFailure(stream.LastErrorCode(), stream.LastErrorText());
}

[[noreturn]] inline void ThrowTooLarge() {
  throw EArchiveTooLarge(
      "The archive would exceed what the ZIP format holds (4 GB or 65,534 entries); the "
      "previous archive was kept");
}
}  // namespace writer

struct TZarvo::TRunState {
  // The current part of a multi-part run (created or truncated, never
  // through a temporary file: the parts are the archive).
  std::string outputName;
  // The archive being written, which takes its name once complete.
  std::unique_ptr<platform::TPendingFile> pending;
  std::unique_ptr<TLFNFileStream> output;
  std::unique_ptr<TSortedZip> newEntries;
  std::set<std::string> newNames;  // stored names, compared exactly
  std::unique_ptr<TEndCentral> newEnd;
  std::map<const TZipHeaderInfo*, std::vector<std::uint8_t>> centralExtras;
  std::unique_ptr<TDeflateStep> deflater;
  // The threads that deflate ahead of the writer's own; null for a run on
  // the caller's thread alone.
  TDeflatePool* pool = nullptr;
  // Files to delete once the archive is in place, with the size and CRC
  // of the bytes the archive holds for them.
  struct DisposeItem {
    std::string name;
    std::int64_t size;
    std::uint32_t crc;
  };
  std::vector<DisposeItem> disposeQueue;
  // The archive as the file list was expanded, when it was there.
  // What ListedSizes gives for each name of FilesList, index by index.
  std::vector<std::optional<std::int64_t>> listed;
  // The size each name had as the list was taken; -1 for a folder.
  std::vector<std::int64_t> sizes;
  // Where the archive's data not yet sent on to the disk begins.
  std::int64_t writebackFrom = 0;
  bool archiveFound = false;
  struct stat archive {};
  bool freshen = false;
  std::set<std::string> freshenView;
  bool updating = false;
  bool encrypt = false;
  bool tooLarge = false;
  int written = 0;
  std::int64_t fileBytesRead = 0;
  // The total percentage last reported, which never goes back.
  int totalPercent = 0;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(writer::StoredPiece);
  // The start of each file, read before deciding how it is compressed;
  // allocated once for the run.
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> packed;  // a small file's deflated form
  // Without workers: what the writer's own thread packs small files with,
  // and the entry it packs them into, both kept from file to file.
  std::unique_ptr<TWorkerSpace> space;
  TPreparedEntry inlineEntry;

  // --- Multi-part runs
  TMultiMode mode = mmNone;
  std::string baseName;       // ZipName as the caller gave it
  std::int64_t roomLeft = 0;  // byte budget of the current part
  // Every part file of this run (mmBlocks), so that a failed run leaves
  // none of them behind.
  std::vector<std::string> partsWritten;
  // The part just closed: a disk offered again with this very file on it
  // has not been changed.
  TArchiveStamp lastPart;
  // A file's encryption header and data wait here until its local header,
  // which needs their final sizes, has gone into the parts.
  std::unique_ptr<platform::TPendingFile> partTempFile;
  std::unique_ptr<TLFNFileStream> partTemp;

  bool Multi() const { return mode != mmNone; }
  // Where the bytes of the file being added go.
  TLFNFileStream& Data() { return partTemp ? *partTemp : *output; }
};

}  // namespace zip
