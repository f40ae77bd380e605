// The writer's multi-part runs: an archive spread over removable disks that
// the user changes in one drive (mmSpan), or over numbered part files
// (mmBlocks). Each part has a byte budget; a file's data may go on in the
// next part, but every header stays whole in one part.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/Paths.h"
#include "platform/UiHook.h"
#include "zip/TZarvoRun.h"
#include "zip/ZipUtils.h"

namespace zip {

namespace writer {

mode_t NewFileMode() {
  // Read where the kernel shows it: setting the umask to read it would
  // leave it at 0, for a moment, for every thread of the process (the
  // watcher copies on several), and two such readers can leave it there.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    const mode_t mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0666 & ~mask & 0777;
  }
  // Not shown (an old kernel): readable by the owner only.
  return 0600;
}

}  // namespace writer

namespace {

using writer::MaxOffset;
using writer::NewFileMode;

// The configuration file's reserve on the first disk: per name its central
// header, a little more with a folder in it, then the end record and room
// to spare.
constexpr std::int64_t ReservePerName = 58;
constexpr std::int64_t ReservePerPath = 25;
constexpr std::int64_t ReserveSpare = 2048;
// Progress is reported after each piece of this size while data is copied
// into the parts.
constexpr std::size_t CopyPiece = 16384;
// A part never takes offsets past what the format holds, leaving room for
// the largest header that may still be put at its end.
constexpr std::int64_t MaxPartBudget = MaxOffset - 3 * 65536;
// Disk numbers are 16-bit fields.
constexpr int MaxDisk = 0xFFFE;

constexpr const char* CannotCreateConfiguration = "Unable to create Zip Configuration File to disk";
constexpr const char* CannotSaveConfiguration = "Unable to save Zip Configuration File to disk";

// NAME.001, NAME.002, ...: the part files of a split archive.
std::string PartFileName(const std::string& zipName, int partNumber) {
  char extension[16];
  std::snprintf(extension, sizeof extension, ".%03d", partNumber);
  return platform::ChangeFileExt(zipName, extension);
}

}  // namespace

std::int64_t TZarvo::DiskFreeForArchive(const std::string& partName) const {
  return platform::DiskFree(partName);
}

void TZarvo::ReserveFirstDisk(TRunState& run) {
  TMultiZipInfo& info = MultiZipInfo;
  if (info.SaveZipInfoOnFirstDisk) {
    const auto names = static_cast<std::int64_t>(FFilesList.size());
    info.SaveOnFirstDisk += names * ReservePerName;
    if (FStorePaths) info.SaveOnFirstDisk += names * ReservePerPath;
    info.SaveOnFirstDisk += EndRecordFixedSize + FEndRecord->CommentLength + ReserveSpare;
  }
  run.roomLeft = run.mode == mmBlocks ? info.FirstBlockSize : 0;  // spanning: once the part exists
}

void TZarvo::OpenFirstPart(TRunState& run) {
  // A configuration file left by an earlier run describes parts that are
  // about to be overwritten.
  const std::string configuration = platform::ChangeFileExt(run.baseName, ".zfc");
  if (configuration != run.baseName) ::unlink(configuration.c_str());
  run.outputName = run.mode == mmBlocks ? PartFileName(run.baseName, 1) : run.baseName;
  OpenPart(run);
  if (run.mode == mmSpan)
    run.roomLeft = DiskFreeForArchive(run.outputName) - MultiZipInfo.SaveOnFirstDisk;
}

void TZarvo::OpenPart(TRunState& run) {
  run.output = std::make_unique<TLFNFileStream>(run.outputName, FBufferSize, true, fmCreate);
  ::fchmod(run.output->GetHandle(), NewFileMode());
  if (run.mode == mmBlocks) run.partsWritten.push_back(run.outputName);
  // Later disks give all their room; measured once the part exists, so an
  // old file of that name no longer counts against it.
  if (run.mode == mmSpan && FCurrentDisk > 0) run.roomLeft = DiskFreeForArchive(run.outputName);
}

void TZarvo::ClosePart(TRunState& run) {
  try {
    run.output->Close();  // forces the part to the disk before the disk is changed
  } catch (const EWriteError&) {
    writer::RaiseWriteFailure(*run.output);
  }
  run.output.reset();
  run.lastPart = StampOf(run.outputName);
}

std::int64_t TZarvo::RoomLeftInPart(const TRunState& run) const {
  return std::min(run.roomLeft, MaxPartBudget) - run.output->Position();
}

void TZarvo::StartNextPart(TRunState& run) {
  if (FCurrentDisk >= MaxDisk) {
    throw EArchiveTooLarge("The archive would need more than 65,535 parts");
  }
  ClosePart(run);
  if (run.mode == mmBlocks) {
    ++FCurrentDisk;
    run.outputName = PartFileName(run.baseName, FCurrentDisk + 1);
    run.roomLeft = MultiZipInfo.BlockSize;
  } else {
    // Labels are never written here, so the disk just filled keeps its own.
    // Until the next disk is in, no part is in hand that a failure could
    // delete.
    const std::string written = std::exchange(run.outputName, std::string());
    run.outputName = AskForNextDisk(written, run.lastPart);
    ++FCurrentDisk;
    ::unlink(run.outputName.c_str());
    if (OnPrepareNextDisk) OnPrepareNextDisk(*this, FCurrentDisk + 1);
  }
  OpenPart(run);
}

std::string TZarvo::AskForNextDisk(const std::string& written, const TArchiveStamp& writtenStamp) {
  for (;;) {
    std::string name = written;
    if (OnGetNextDisk) OnGetNextDisk(*this, FCurrentDisk + 2, name);
    // Without a handler nobody can change the disk.
    if (!OnGetNextDisk || name.empty()) throw EUserCanceled(texts::CanceledZipOperation);
    // The disk just written, offered again, holds the part just written
    // under that name: it must not be deleted, so the user is asked again.
    if (!IsPartJustWritten(StampOf(name), writtenStamp)) return name;
  }
}

// Whether a file found on the disk in the drive is the part just written
// there. Device and inode alone do not tell: a FAT file system hands out
// inode numbers afresh at every mount, so another disk's file may get the
// number the part had, and the same disk taken out and put back may give
// the part a new one. Its size and modification time, both unchanged since
// it was closed, do tell.
bool TZarvo::IsPartJustWritten(const TArchiveStamp& found, const TArchiveStamp& written) {
  return found.size >= 0 && found.size == written.size && found.modifiedNs == written.modifiedNs;
}

bool TZarvo::FitHeader(TRunState& run, std::int64_t headerSize, bool localHeader) {
  const std::int64_t room = RoomLeftInPart(run);
  const bool full = localHeader ? headerSize >= room : room < headerSize;
  if (full) StartNextPart(run);
  return full;
}

// ------------------------------------------------------------ one entry

void TZarvo::BeginEntry(TRunState& run, TZipHeaderInfo& record, bool folder) {
  if (!run.Multi()) {
    CheckRoom(run, record.LocalHeaderSize());
    record.WriteLocalHeader(*run.output);
    return;
  }
  const std::int64_t headerSize =
      LocalHeaderFixedSize + static_cast<std::int64_t>(record.EncodedName().size());
  FitHeader(run, headerSize, true);
  CheckRoom(run, headerSize);
  record.DiskNumberStart = static_cast<std::uint16_t>(FCurrentDisk);
  record.RelativeOffset = run.output->Position();
  if (folder) {
    record.WriteLocalHeader(*run.output);
    return;
  }
  // The data waits in the writer's temporary folder, not on the disk whose
  // room is being shared out.
  const std::string folderName =
      !TempPath.empty() && FolderIsPresent(TempPath)
          ? platform::IncludeTrailingPathDelimiter(TempPath)
          : platform::IncludeTrailingPathDelimiter(std::filesystem::temp_directory_path().string());
  run.partTempFile = std::make_unique<platform::TPendingFile>(folderName, 0600);
  run.partTemp = std::make_unique<TLFNFileStream>(
      std::make_unique<TFileStream>(run.partTempFile->Hold().Release(), folderName), FBufferSize);
}

std::int64_t TZarvo::EndEntry(TRunState& run, TZipHeaderInfo& record, bool rewriteHeader) {
  if (!run.Multi()) {
    const std::int64_t end = run.output->Position();
    if (end > MaxOffset) writer::ThrowTooLarge();
    if (!rewriteHeader) return end;
    // A small entry's header is mostly still in the output's buffer: it is
    // mended there, rather than by a seek back that writes the buffer out.
    if (!run.output->RewritePending(record.RelativeOffset, record.LocalHeaderBytes())) {
      run.output->Seek(record.RelativeOffset, soFromBeginning);
      record.WriteLocalHeader(*run.output);
      run.output->Seek(end, soFromBeginning);
    }
    return end;
  }
  record.WriteLocalHeader(*run.output);
  CopyPartTemp(run, record);
  ClosePartTemp(run);
  return run.output->Position();
}

void TZarvo::AbandonEntry(TRunState& run, TZipHeaderInfo& record) {
  if (run.Multi()) {
    ClosePartTemp(run);  // nothing of the entry reached the parts yet
  } else {
    RewindEntry(run, record.RelativeOffset);
  }
}

void TZarvo::CopyPartTemp(TRunState& run, const TZipHeaderInfo& record) {
  TLFNFileStream& temp = *run.partTemp;
  if (!temp.FlushBuffer()) writer::RaiseWriteFailure(temp);
  std::int64_t left = record.CompressedSize;
  temp.Seek(0, soFromBeginning);

  // The second half of a file's way: its percentage goes on from the bytes
  // read, and the doubled total now counts compressed bytes.
  const bool progress = OnFilePercentDone || OnTotalPercentDone;
  std::int64_t fileDone = record.UncompressedSize;
  const std::int64_t fileTotal = record.UncompressedSize + left;
  if (OnTotalPercentDone) FTotalBytes -= record.UncompressedSize - left;

  if (left > 0 && RoomLeftInPart(run) <= 0) StartNextPart(run);
  while (left > 0) {
    const std::int64_t chunk = std::min(left, RoomLeftInPart(run));
    // Only a part that has no room at all when it starts gets here.
    if (chunk <= 0) throw ENotEnoughRoom();
    const std::size_t piece = progress ? CopyPiece : run.buffer.size();
    for (std::int64_t copied = 0; copied < chunk;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(chunk - copied, piece));
      temp.ReadBuffer(run.buffer.data(), n);
      try {
        run.output->WriteBuffer(run.buffer.data(), n);
      } catch (const EWriteError&) {
        writer::RaiseWriteFailure(*run.output);
      }
      copied += static_cast<std::int64_t>(n);
      if (progress) {
        fileDone += static_cast<std::int64_t>(n);
        FBytesDone += static_cast<std::int64_t>(n);
        if (OnFilePercentDone) OnFilePercentDone(*this, PercentOf(fileTotal, fileDone));
        if (OnTotalPercentDone) {
          run.totalPercent = std::max(run.totalPercent, PercentOf(FTotalBytes, FBytesDone));
          OnTotalPercentDone(*this, run.totalPercent);
        }
      }
      PumpMessages();
    }
    left -= chunk;
    if (left > 0 || RoomLeftInPart(run) <= 0) StartNextPart(run);
  }
}

void TZarvo::ClosePartTemp(TRunState& run) {
  run.partTemp.reset();
  run.partTempFile.reset();
}

// ------------------------------------------------------------ finishing

void TZarvo::InstallParts(TRunState& run) {
  FArchiveStream.reset();
  if (run.mode == mmBlocks) {
    if (FCurrentDisk == 0) {
      // One part is a plain archive under the name the caller gave.
      MoveFileOver(run.outputName, run.baseName);
      FZipName = run.baseName;
    } else {
      FZipName = run.outputName;  // the part that holds the end record
    }
  }
  run.partsWritten.clear();
  run.outputName.clear();
  AdoptWrittenArchive(run, FCurrentDisk + 1);
}

void TZarvo::FinishParts(TRunState& run) {
  if (OnTotalPercentDone) OnTotalPercentDone(*this, 100);
  if (!MultiZipInfo.SaveZipInfoOnFirstDisk || FEndRecord->ThisDiskNumber == 0) return;
  if (run.mode == mmBlocks) {
    SaveConfigurationFile(platform::ChangeFileExt(run.baseName, ".zfc"));
    return;
  }
  // The copy goes on the first disk, which the user puts back.
  try {
    SwitchToDisk(1);
  } catch (const EUserCanceled&) {
    return;  // the archive is whole without it
  }
  FArchiveStream.reset();
  platform::BusyCursor busy;
  SaveConfigurationFile(platform::ChangeFileExt(FZipName, ".zfc"));
}

void TZarvo::SaveConfigurationFile(const std::string& name) {
  std::unique_ptr<TLFNFileStream> file;
  try {
    file = std::make_unique<TLFNFileStream>(name, FBufferSize, true, fmCreate);
  } catch (const EStreamError&) {
    platform::Ui().MessageBox(CannotCreateConfiguration, "", platform::MB_OK);
    return;
  }
  try {
    for (std::int32_t i = 0; FEntries && i < FEntries->Count(); ++i) {
      FEntries->Item(i)->WriteCentralHeader(*file);
    }
    FEndRecord->WriteEndRecord(*file);
    file->Close();
  } catch (const platform::Exception&) {
    file.reset();
    // A cut-off copy would mislead a reader; the archive needs none.
    ::unlink(name.c_str());
    platform::Ui().MessageBox(CannotSaveConfiguration, "", platform::MB_OK);
  }
}

void TZarvo::DiscardParts(TRunState& run) {
  ClosePartTemp(run);
  run.output.reset();
  // A split archive that failed half way is of no use: none of its parts
  // stay. A spanned run loses only the part in hand; on a cancel its name
  // was emptied, and the disks written so far keep their parts.
  if (run.mode == mmBlocks) {
    for (const std::string& part : run.partsWritten) ::unlink(part.c_str());
  } else if (!run.outputName.empty()) {
    ::unlink(run.outputName.c_str());
  }
  run.partsWritten.clear();
  run.outputName.clear();
}

}  // namespace zip
