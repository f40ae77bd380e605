#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/TemporaryFiles.h"
#include "zip/DeflateStep.h"
#include "zip/TUnzarvo.h"

namespace zip {

// How files meet entries already in the archive.
enum TZipAction : std::uint8_t {
  zaUpdate,   // replace an entry only by a newer file; add the others
  zaReplace,  // replace every matching entry; add the others
  zaFreshen   // replace entries by newer files; add nothing new
};

enum TUpdateAction : std::uint8_t { uaReplacing = 0, uaKeeping = 1 };

// Spanning and part-file settings: how one archive is spread over removable
// disks (mmSpan, every part under ZipName on the next disk) or over numbered
// part files NAME.001, NAME.002, ... beside ZipName (mmBlocks).
struct TMultiZipInfo {
  std::int64_t BlockSize = 1457600;       // budget of every part after the first (mmBlocks)
  std::int64_t FirstBlockSize = 1457600;  // budget of the first part (mmBlocks)
  // Bytes kept free on the first disk (mmSpan); every run that saves the
  // configuration file adds its reserve for it to this value.
  std::int64_t SaveOnFirstDisk = 0;
  // Writes a copy of the directory, NAME.zfc, beside the first part when the
  // archive has more than one part, so that it lists without the last part.
  bool SaveZipInfoOnFirstDisk = false;
  TMultiMode MultiMode = mmNone;
  bool CheckDiskLabels = true;
  // Labels are read but never written on this system: no effect.
  bool WriteDiskLabels = true;
};

// The archive would pass what the classic ZIP format can hold (4 GB of
// offsets and sizes, 65,535 entries). The previous archive is kept.
class EArchiveTooLarge : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

class TZarvo;
struct TPreparedEntry;
class TPrepareWindow;
class TPrefetch;
class TStreamSource;

using TStartZipEvent = std::function<void(TZarvo& sender, const std::string& fName,
                                          TZipHeaderInfo& zipHeader, bool& skip)>;
using TStartZipInfo = std::function<void(TZarvo& sender, int numFiles, std::int64_t totalBytes,
                                         TEndCentral& endCentralRecord, bool& stopNow)>;
using TEndZipFileEvent =
    std::function<void(TZarvo& sender, const std::string& fName, std::int64_t uncompressedSize,
                       std::int64_t compressedSize, std::int64_t currentZipSize)>;
using TDisposeEvent = std::function<void(TZarvo& sender, const std::string& fName, bool& skip)>;
using TDeleteEvent = std::function<void(TZarvo& sender, const std::string& fName, bool& skip)>;
using TNoSuchFileEvent = std::function<void(TZarvo& sender, const std::string& fName)>;
using TZipComplete = std::function<void(TZarvo& sender, int fileCount)>;
using TUpdateEvent = std::function<void(TZarvo& sender, TUpdateAction action, int fileIndex)>;
using TPrepareNextDisk = std::function<void(TZarvo& sender, int diskNum)>;
using TOnRecursingFile = std::function<void(TZarvo& sender, const std::string& fName)>;
using TFileChangedEvent = std::function<void(TZarvo& sender, const std::string& fName)>;

// The writer: creates an archive from FilesList, or rewrites the archive
// ZipName with files added, replaced or freshened. Each file is deflated at
// PackLevel (0 stores it) and, with ZipPassword, encrypted with the
// traditional PKWARE method.
//
// The new archive is always written as a temporary file in the archive's
// own folder (platform::TPendingFile) and put in place of ZipName only when
// it is complete and on disk, so a failed or cancelled run leaves the
// previous archive exactly as it was and no temporary file behind. After a run the written archive
// is the loaded one, as if its directory had been read.
class TZarvo : public TUnzarvo {
 public:
  TZarvo();
  ~TZarvo() override;

  // From another writer also the writer's settings and most of its events;
  // from a reader only the reader's part.
  void Assign(const TUnzarvo& source) override;

  // Rewrites a loaded archive whose comments were changed before moving on
  // to another name.
  void SetZipName(const std::string& value) override;
  bool GetCheckDiskLabels() const override { return MultiZipInfo.CheckDiskLabels; }
  void SetCheckDiskLabels(bool value) override;
  TMultiMode GetMultiMode() const override { return MultiZipInfo.MultiMode; }
  void SetMultiMode(TMultiMode value) override;

  // Writes the archive; answers the number of files written into it (added
  // or replaced; entries carried over unchanged do not count). Failures and
  // cancellation raise; OnZipComplete follows only a normal return.
  int CompressFiles();

  // Lets the workers read and pack files while the caller is still
  // choosing them. BeginPrefetch once PackLevel, ZipPassword,
  // NoCompressList and Workers are as the run will have them, then
  // Prefetch each file chosen, with its size (-1 when unknown), in the
  // order FilesList will list them. The next CompressFiles takes what was
  // packed for the names of its FilesList (which may leave some out) and
  // packs anew when its list or its settings are not those; nothing is
  // written or reported before it. Without workers both do nothing.
  void BeginPrefetch();
  void Prefetch(const std::string& name, std::int64_t size);

  // Rebuilds a damaged archive from what is still readable in it: the
  // directory is read (from the local headers when the end record or the
  // central directory is gone), every entry is tested, and the entries
  // that decoded to a wrong CRC, or whose data is not all there, are left
  // out of a fresh archive written under fixedArchiveName. An entry that
  // could not be tested for want of its password or its method is kept.
  // The fresh archive takes the place of an existing file of that name by
  // one rename, only once it is complete; on any failure both files stay as
  // they were. An empty badArchiveName asks the user for the damaged
  // archive (unless one rebuilt from its local headers is loaded), an empty
  // fixedArchiveName for the target; cancelling either returns 0. Answers
  // the rebuild's count of files added, which is 0 for a repair. FilesList
  // is kept.
  int RepairArchive(const std::string& badArchiveName, const std::string& fixedArchiveName);

  // An entry that the last repair's tests found damaged and left out.
  struct TLeftOut {
    std::string name;   // the entry's folder and name
    std::string cause;  // why its test failed, in words
  };
  // The entries left out by the last repair that tested its archive.
  const std::vector<TLeftOut>& RepairLeftOut() const { return FRepairLeftOut; }
  // Whether the last repair that read its archive found no end record and
  // rebuilt the directory from the local headers: the archive was cut
  // short, and what it held after the cut is gone without a trace.
  bool RepairEndMissing() const { return FRepairEndMissing; }

  // --- Properties
  int PackLevel = 6;  // 0 to 9; values outside are brought into that range
  bool Recurse = false;
  bool Dispose = false;
  bool StorePaths() const { return FStorePaths; }
  // False also clears StoreVolumes and RelativePaths.
  void SetStorePaths(bool value);
  bool RelativePaths() const { return FRelativePaths; }
  // True also sets StorePaths and Recurse.
  void SetRelativePaths(bool value);
  // Keeps the leading "/" of absolute folders; true also sets StorePaths.
  bool StoreVolumes() const { return FStoreVolumes; }
  void SetStoreVolumes(bool value);
  TZipAction ZipAction = zaUpdate;
  TMultiZipInfo MultiZipInfo;
  bool Store83Names = false;  // there are no short names here: no effect
  std::string TempPath;       // unused: the temporary archive lives beside the archive
  // There is no archive attribute on this system: every file counts as
  // having it, and clearing it does nothing.
  bool SkipIfArchiveBitNotSet = false;
  bool ResetArchiveBitOnZip = false;
  std::vector<std::string> ExcludeList;
  std::vector<std::string> NoCompressList;
  bool AddDirEntriesOnRecurse = false;
  // Threads that deflate entries side by side; the archive is still written
  // in the order of FilesList, with its events in that order. 1 compresses
  // every file on the caller's thread, as it reads it; 0 (the default)
  // means one per core.
  int Workers = 0;
  // The number of threads a run with Workers uses: at least 1.
  int WorkerThreads() const;
  // Sizes in bytes of files of FilesList, by their full names, that the
  // caller has just seen to be plain files: taking the list does not look
  // at them once more. Whether one is still a plain file, and not the
  // archive itself, is then found when its turn comes (OnNoSuchFile as
  // before). Names with pattern characters are not taken from here.
  // Emptied at the end of each run, like FilesList.
  std::unordered_map<std::string, std::int64_t> ListedSizes;

  // --- Events
  TStartZipEvent OnStartZip;
  TStartZipInfo OnStartZipInfo;
  TEndZipFileEvent OnEndZip;
  TDisposeEvent OnDisposeFile;
  TDeleteEvent OnDeleteEntry;  // never fired
  TNoSuchFileEvent OnNoSuchFile;
  TZipComplete OnZipComplete;
  TUpdateEvent OnUpdate;
  TPrepareNextDisk OnPrepareNextDisk;
  TOnRecursingFile OnRecursingFile;
  // A file changed while it was read, and again while it was read once
  // more: its entry holds what the second reading saw.
  TFileChangedEvent OnFileChanged;
  // When set, a run always makes a new archive, which takes the name
  // ZipName only when nothing stands there at the moment it is complete: a
  // file of that name is neither updated nor replaced. When the name is
  // taken, the handler answers the name to try next (in the same folder),
  // or raises to give up, which fails the run and leaves nothing behind;
  // ZipName becomes the name the archive took.
  std::function<std::string(TZarvo& sender, const std::string& takenName)> OnNameTaken;
  // When set (a name in the folder of ZipName) and OnNameTaken is not, a
  // single-file run puts its finished archive under this name, over what
  // stands there, instead of over ZipName, which stays as it was for the
  // caller to replace once it may; ZipName becomes this name.
  std::string SuccessorName;
  // Fired once the new archive of a single-file run is complete, before it
  // takes any name, with its descriptor (the caller may read what the file
  // is, not keep the descriptor). Raising gives the run up and leaves
  // nothing behind.
  std::function<void(TZarvo& sender, int archive)> OnArchiveComplete;
  // Fired once the new archive of a single-file run stands under ZipName,
  // with a descriptor of it that keeps it locked against the sweep of
  // temporary files while the handler keeps it. It must not raise.
  std::function<void(TZarvo& sender, platform::TFileHandle archive)> OnArchivePlaced;

  // The folder part under which a file is stored ("" or ending in "/").
  std::string StoredFolder(const std::string& fileName) const;

  // Writes the central headers and the end record of the loaded archive,
  // exactly as they stand in it, to name. A failure is shown to the user,
  // never raised: the archive itself is whole without this copy.
  void SaveConfigurationFile(const std::string& name);

 protected:
  // Free bytes on the file system that holds the part partName, which the
  // spanning run fills up to; -1 when unknown.
  virtual std::int64_t DiskFreeForArchive(const std::string& partName) const;

 private:
  struct TRunState;

  int Build();
  void ExpandFilesList(TRunState& run);
  void ExpandWildcard(TRunState& run, std::string entry);
  bool Excluded(const std::string& fileName) const;
  bool NoCompress(const std::string& namePart) const;
  // known: the file's details when already at hand.
  bool IsArchiveItself(const TRunState& run, const std::string& fileName,
                       const struct stat* known = nullptr) const;
  std::string StoredName(const std::string& fileName) const;

  void MergeOldArchive(TRunState& run);
  int FindMatchingFile(const TZipHeaderInfo& entry) const;
  void CopyEntry(TRunState& run, const TZipHeaderInfo& entry);
  void ListEntry(TRunState& run, std::unique_ptr<TZipHeaderInfo> record);

  // listed: the size the caller gave for the file in ListedSizes, if any;
  // prepared: the file as a worker read and packed it ahead, when it did.
  bool CompressOneFile(TRunState& run, const std::string& name, std::optional<std::int64_t> listed,
                       TZipHeaderInfo& record, TPreparedEntry* prepared = nullptr);
  bool AddPreparedFile(TRunState& run, const std::string& name, TZipHeaderInfo& record,
                       TPreparedEntry& prepared);
  bool AddStreamedFile(TRunState& run, const std::string& name, std::optional<std::int64_t> listed,
                       TZipHeaderInfo& record, TPrepareWindow& window, std::size_t index,
                       const TStreamSource& source);
  bool AddFolderEntry(TRunState& run, const std::string& name, TZipHeaderInfo& record);
  // Without workers: reads and packs a small file whole into the run's
  // entry; false for a name not to be packed ahead (a folder, a large file).
  bool PrepareInline(TRunState& run, const std::string& name, std::optional<std::int64_t> listed,
                     int level);
  // The entry of a file opened as input (info: how it stood then; expected:
  // the size it counted in the total), reading it once more when it moves
  // while read. dataStart: the entry's local header went out and its data
  // starts there, after a first reading given up (firstAttempt 1).
  bool WriteFileEntry(TRunState& run, const std::string& name, TZipHeaderInfo& record,
                      TLFNFileStream& input, struct stat info, std::int64_t expected,
                      int firstAttempt, std::optional<std::int64_t> dataStart);
  // Leaves a file out: what it has not yet counted goes from the total, and
  // reason (when there is one) is reported.
  bool GiveUp(TRunState& run, const std::string& name, std::int64_t expected,
              std::optional<TSkipReason> reason, const std::string& detail = {});
  enum class DataOutcome { Written, Changed, TooLarge };
  DataOutcome WriteFileData(TRunState& run, TLFNFileStream& input, TZipHeaderInfo& record,
                            std::uint32_t passwordCrc, std::int64_t passwordSize);
  void ComputeCrc(TLFNFileStream& input, std::uint32_t& crc, std::int64_t& size);
  // Whether the file's size or modification time moved while it was read,
  // or it did not give as many bytes as its size said.
  // The new entry of file name as the file stood when it was opened, before
  // OnStartZip may change it.
  void DescribeEntry(TZipHeaderInfo& record, const std::string& name,
                     const struct stat& info) const;
  // The size ListedSizes gives name, if any.
  std::optional<std::int64_t> ListedSize(const std::string& name) const;
  // The file opened for reading and described in info when it opens and is
  // a plain file; none otherwise (the caller then finds out why).
  std::unique_ptr<TLFNFileStream> OpenPlainFile(const std::string& name, struct stat& info) const;
  static bool ChangedWhileRead(TLFNFileStream& input, const struct stat& before,
                               std::int64_t bytesRead);
  void WriteEncryptionHeader(TRunState& run, std::uint32_t crc);
  std::size_t ReadInput(TRunState& run, TLFNFileStream& input, std::uint8_t* buffer,
                        std::size_t count, std::int64_t expectedSize);
  // The progress events and counts of got bytes of the file just read.
  void ReportRead(TRunState& run, std::size_t got, std::int64_t expectedSize);
  void WriteOutput(TRunState& run, std::uint8_t* bytes, std::size_t count);
  void RewindEntry(TRunState& run, std::int64_t position);
  void CheckRoom(TRunState& run, std::int64_t moreBytes) const;
  // Fires OnSkippingFile; detail, the cause in words, is MessageText()
  // while the handler runs.
  void Skip(TSkipReason reason, const std::string& name, const std::string& detail = {});

  // Parts of a multi-part run (TZarvoParts.cpp).
  void ReserveFirstDisk(TRunState& run);
  void OpenFirstPart(TRunState& run);
  void OpenPart(TRunState& run);
  void ClosePart(TRunState& run);
  std::int64_t RoomLeftInPart(const TRunState& run) const;
  void StartNextPart(TRunState& run);
  std::string AskForNextDisk(const std::string& written, const TArchiveStamp& writtenStamp);
  static bool IsPartJustWritten(const TArchiveStamp& found, const TArchiveStamp& written);
  bool FitHeader(TRunState& run, std::int64_t headerSize, bool localHeader);
  void BeginEntry(TRunState& run, TZipHeaderInfo& record, bool folder);
  // rewriteHeader false: the local header went out with its final values.
  std::int64_t EndEntry(TRunState& run, TZipHeaderInfo& record, bool rewriteHeader = true);
  void AbandonEntry(TRunState& run, TZipHeaderInfo& record);
  void CopyPartTemp(TRunState& run, const TZipHeaderInfo& record);
  void ClosePartTemp(TRunState& run);
  void InstallParts(TRunState& run);
  void FinishParts(TRunState& run);
  void DiscardParts(TRunState& run);

  void LoadForRepair();
  std::vector<TLeftOut> FRepairLeftOut;
  bool FRepairEndMissing = false;
  void AdoptUnixNames();
  void TestForRepair();
  // Why the entry cannot be copied as it lies (its local header is not
  // where the directory says, its data are not all in the file, or they
  // reach into what follows them); empty when it can.
  std::string CopyRefusal(const TZipHeaderInfo& entry);

  void WriteCentralDirectory(TRunState& run);
  // Sends what the archive has written so far on to the disk, a large
  // piece at a time, without waiting for it.
  void StartWriteback(TRunState& run);
  void FinishOutput(TRunState& run);
  void InstallNewArchive(TRunState& run);
  // The written archive, now in place under FZipName, becomes the loaded one.
  void AdoptWrittenArchive(TRunState& run, int diskCount);
  void DisposeFiles(TRunState& run);
  static bool FileHolds(const std::string& name, std::int64_t size, std::uint32_t crc);

  // Files packed ahead for the next run; null when none are.
  std::unique_ptr<TPrefetch> FPrefetch;
  // Where a repair puts the rebuilt archive; empty outside a repair.
  std::string FFixedZipName;
  bool FStorePaths = false;
  bool FRelativePaths = false;
  bool FStoreVolumes = false;
};

}  // namespace zip
