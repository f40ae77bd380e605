#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Cancellation.h"
#include "platform/DateTime.h"
#include "zip/EntryDecoder.h"
#include "zip/EntryInput.h"
#include "zip/EntryOutput.h"
#include "zip/ExtractPath.h"
#include "zip/TEndCentral.h"
#include "zip/TLFNFileStream.h"
#include "zip/TSortedZip.h"
#include "zip/TZipHeaderInfo.h"
#include "zip/ZipCipher.h"
#include "zip/ZipExceptions.h"

namespace zip {

enum TUZOverwriteMode : std::uint8_t { Prompt, Always, Never, ifNewer, ifOlder };

// What a missing end record means.
enum TIncompleteZipMode : std::uint8_t {
  izAssumeMulti,   // one part of a multi-part set: EIncompleteZip
  izAssumeBad,     // damaged: rebuild the entries from the local headers
  izAssumeNotAZip  // ENotAZipFile
};

enum TMultiMode : std::uint8_t {
  mmNone,   // one file
  mmSpan,   // spanned over removable disks
  mmBlocks  // split into numbered part files
};

enum TSkipReason : std::uint8_t {
  srBadPassword = 0,  // an encrypted entry given up
  srNoOverwrite = 1,  // an existing file was kept
  srOpenError = 2,    // the writer could not open a source file
  srCreateError = 3,  // the output file could not be created
  srTooLarge = 4,     // the writer met a file of 4 GB or more, beyond the classic format
  srFileChanged = 5,  // the file kept changing while the writer read it
  srReadError = 6     // the writer could not read a source file to its end
};

class TUnzarvo;

// For as long as it lives, the runs of a reader keep the folder the last
// file went to for the next run, as one run keeps it for its next entry: a
// caller that extracts many files one run each (a restore of a list, file
// by file) walks and opens each folder once. When it ends no folder stays
// open, so that none is held while the caller waits.
class TFolderBatch {
 public:
  explicit TFolderBatch(TUnzarvo& reader);
  ~TFolderBatch();
  TFolderBatch(const TFolderBatch&) = delete;
  TFolderBatch& operator=(const TFolderBatch&) = delete;

 private:
  TUnzarvo& reader_;
};

// Events. The sender is always the component; FileIndex is a position in
// the current entry view (the writer passes -1).
using TStartUnzipInfo =
    std::function<void(TUnzarvo& sender, int numFiles, std::int64_t totalBytes, bool& stopNow)>;
using TFilePercentDone = std::function<void(TUnzarvo& sender, int percent)>;
using TTotalPercentDone = std::function<void(TUnzarvo& sender, int percent)>;
using TStartUnZipEvent =
    std::function<void(TUnzarvo& sender, int fileIndex, std::string& fName, bool& skip)>;
using TEndUnZipEvent =
    std::function<void(TUnzarvo& sender, int fileIndex, const std::string& fName)>;
using TPromptForOverwrite =
    std::function<void(TUnzarvo& sender, bool& overWriteIt, int fileIndex, std::string& fName)>;
using TSkippingFile = std::function<void(TUnzarvo& sender, TSkipReason reason,
                                         const std::string& fName, int fileIndex, bool& retry)>;
using TBadPassword = std::function<void(TUnzarvo& sender, int fileIndex, std::string& newPassword)>;
using TBadCRC = std::function<void(TUnzarvo& sender, std::uint32_t calcCRC, std::uint32_t storedCRC,
                                   int fileIndex)>;
using TIncompleteZip = std::function<void(TUnzarvo& sender, TIncompleteZipMode& incompleteMode)>;
using TGetNextDisk = std::function<void(TUnzarvo& sender, int nextDisk, std::string& fName)>;
using TUnZipComplete = std::function<void(TUnzarvo& sender, int fileCount)>;
using TGetNextBuffer = std::function<void(TUnzarvo& sender, char*& buffer, const std::string& fName,
                                          int amountUsed, int bufferNum, bool& quit)>;

// The reader component: one archive at a time. The caller names the archive
// (SetZipName), loads its central directory (LoadDirectory), asks about the
// entries and decodes chosen entries into memory or only checks them.
//
// Runs on the caller's thread. RequestCancel may be called from any thread;
// the running operation notices it at its next message-pump point (each
// 32 KB of input, each stored piece, every 10,240 bytes of a header scan).
class TUnzarvo {
 public:
  TUnzarvo();
  virtual ~TUnzarvo();
  TUnzarvo(const TUnzarvo&) = delete;
  TUnzarvo& operator=(const TUnzarvo&) = delete;

  // Copies the settings and event handlers of another reader (not the
  // password, FlushFilesOnClose or the loaded directory).
  virtual void Assign(const TUnzarvo& source);

  // --- Properties
  const std::string& GetZipName() const { return FZipName; }
  // A name ending in "?" asks the user for the archive; another name resets
  // the component unless it is the current one.
  virtual void SetZipName(const std::string& value);
  const std::string& GetDestDir() const { return FDestDir; }
  void SetDestDir(const std::string& value);
  const std::string& GetRootDir() const { return FRootDir; }
  void SetRootDir(const std::string& value);
  const std::vector<std::string>& GetFilesList() const { return FFilesList; }
  void SetFilesList(const std::vector<std::string>& value) { FFilesList = value; }
  void SetFilesList(std::vector<std::string>&& value) { FFilesList = std::move(value); }

  TZipSortMode SortMode = ByNone;  // takes effect at the next directory load
  bool RecreateDirs = false;
  TUZOverwriteMode OverwriteMode = Prompt;
  bool DoAll = false;
  TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
  bool KeepZipOpen = false;
  bool DoProcessMessages = true;
  bool RetainAttributes = true;
  bool ReplaceReadOnly = false;
  bool FlushFilesOnClose = false;
  std::string ZipPassword;

  // --- Events
  TStartUnzipInfo OnStartUnZipInfo;
  TFilePercentDone OnFilePercentDone;
  TTotalPercentDone OnTotalPercentDone;
  TStartUnZipEvent OnStartUnZip;
  TEndUnZipEvent OnEndUnZip;
  TPromptForOverwrite OnPromptForOverwrite;
  TSkippingFile OnSkippingFile;
  TBadPassword OnBadPassword;
  TBadCRC OnBadCRC;
  TIncompleteZip OnInCompleteZip;
  TGetNextDisk OnGetNextDisk;
  TUnZipComplete OnUnZipComplete;
  TGetNextBuffer OnGetNextBuffer;  // never fired: no operation enables chunked output

  virtual bool GetCheckDiskLabels() const { return FCheckDiskLabels; }
  virtual void SetCheckDiskLabels(bool value) { FCheckDiskLabels = value; }
  virtual TMultiMode GetMultiMode() const { return FMultiMode; }
  virtual void SetMultiMode(TMultiMode value) { FMultiMode = value; }

  // --- Directory
  void LoadDirectory();
  int GetEntryCount() const;
  std::string GetEntryFileName(int index) const;
  // Folder (with its trailing "/") and file name, as stored.
  std::string GetEntryFullName(int index) const;
  // The entry's date-time; now when the stored one is no valid date.
  platform::TDateTime GetEntryDateTime(int index) const;
  bool EntryIsEncrypted(int index) const;
  // The entry record itself, for callers that need more than the queries.
  const TZipHeaderInfo& GetEntry(int index) const;
  // The position in the view of the first entry stored under exactly this
  // folder and name (no wildcard, no case folding); -1 when there is none.
  // Asking for one name after another costs what asking for one does.
  int FindEntry(const std::string& fullName) const;
  // The position in the view of the entry whose local header is at offset
  // on disk diskNumber (counted from 0) and whose folder and name are
  // fullName: one entry, even where two share a name. -1 when no such
  // entry is there (the archive changed since the place was taken).
  int FindEntryAt(int diskNumber, std::int64_t offset, const std::string& fullName) const;
  // Whether more than one entry is stored under exactly this folder and name.
  bool EntryNameIsShared(const std::string& fullName) const;
  std::string GetEntryComment(int index);
  void SetEntryComment(int index, const std::string& text);
  std::string GetArchiveComment();
  void SetArchiveComment(const std::string& text);
  void SetEntrySelected(int index, bool selected);
  int MarkedCount() const { return FMarkedCount; }
  // One formatted line per entry of the view, in view order.
  void ListEntries(std::vector<std::string>& list) const;
  void ApplySortMode(TZipSortMode mode);

  // --- Extraction
  // Loads the directory and extracts the chosen entries (the FilesList
  // patterns, or every entry with DoAll) to files; returns the number
  // extracted. Where each goes: DestDir, RootDir and RecreateDirs; an
  // existing file: OverwriteMode and ReplaceReadOnly. A file is replaced
  // only by an entry that passed its CRC check, and a stored name never
  // leads outside the destination folder (such an entry is skipped as not
  // creatable). Outcomes per entry come through the events; a failure of
  // the whole run (cancel, a missing part, a write error) raises, after
  // OnUnZipComplete.
  int ExtractFiles();
  // The same run for the one entry at index of the view, whatever is
  // marked, without visiting the other entries: a caller that takes an
  // archive one file at a time pays for the file, not for the archive.
  // A directory that changed on disk since index was found extracts
  // nothing. Returns the number extracted (0 or 1).
  int ExtractEntry(int index);

  // Decodes the marked entries (index >= 0 marks that one first), or every
  // entry with DoAll, into buffer, each from its start; the buffer grows to
  // the entry's size when it is smaller, and an empty buffer that received
  // no good entry stays empty. Returns the number of entries whose CRC
  // matched.
  int ExtractToMemory(std::vector<std::uint8_t>& buffer, int index);
  // Decodes without keeping the output and checks the CRC; index -1 checks
  // every chosen entry. A tested entry remembers its result.
  bool VerifyEntry(int index);
  bool VerifySelected(int index);
  void RequestCancel() { FCancel.store(true); }
  // A caller's own stop request, looked at at the same points as
  // RequestCancel; unlike it, the flag is only read, never cleared.
  platform::CancelFlagPtr CancelFlag;

  // --- Archive access (also the writer's)
  void OpenArchiveFile();
  void CloseArchiveFile();
  void ResetArchive();
  void ReadCentralDirectory(TStream& stream);
  void SetDiskCount(int value) { FDiskCount = value; }
  int GetDiskCount() const { return FDiskCount; }
  // Obtains disk or part number diskNumber (counted from 1) through
  // OnGetNextDisk and opens it as the archive stream.
  TStream& LoadDisk(int diskNumber);
  // A part file that does not exist ends the run with "User canceled
  // loading new disk."; a spanned disk is asked for again.
  void SwitchToDisk(int diskNumber) { LoadDisk(diskNumber); }
  // The built-in OnGetNextDisk: a disk prompt when spanning, else the part
  // file name NAME.00n.
  void DefaultGetNextDisk(TUnzarvo& sender, int nextDisk, std::string& fName);

  // The text of the last message the component showed (or would have shown
  // while testing). During and after an extraction run it says why the
  // last entry failed: its sizes or CRCs, or why its file could not be made
  // (the system's reason); empty for an entry that went well.
  const std::string& MessageText() const { return FMessageText; }
  const TEndCentral& EndRecord() const { return *FEndRecord; }
  bool Scanned() const { return FScanned; }

 protected:
  // What identifies the archive file's contents at the time of a load: a
  // change of any of them means the directory must be read again.
  struct TArchiveStamp {
    std::int64_t modifiedNs = 0;
    std::int64_t size = -1;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const TArchiveStamp&) const = default;
  };
  static TArchiveStamp StampOf(const std::string& fileName);

  // The message-pump and cancel point of long operations.
  void PumpMessages();
  bool DiskLabelPasses(const std::string& name, int diskNumber) const;
  bool ScanLocalHeaders(TStream& stream);
  class TPartsStream;
  void CheckClassicFormat(TStream& stream);
  // Sets up the part count, the mode and the archive comment of a
  // multi-part archive from the stream that holds its end record.
  void StartMultiPart(TStream& endStream, bool fromConfiguration);
  void ReadCentralHeaders(TStream& stream, bool readComments);
  // Notes a stretch of the archive file where central headers were read.
  void NoteDirectoryRun(std::int64_t start, std::int64_t end);
  // Where the directory of the current load lies in the archive's own file,
  // as far as it is known, once its headers are read.
  void PlaceDirectory(bool fromConfiguration);
  // Whether another central header stands at the stream's position inside
  // the directory's stated size (the stream is left where it was).
  bool MoreHeadersInDirectory(TStream& stream) const;
  void ReadMultiPartHeaders(TPartsStream& parts);
  // Finds the entries whose data, by the directory's lengths, reach into
  // the next entry on their disk or into the central directory or end
  // record (where they are known to lie in the archive's own file), and
  // keeps where each entry's room ends for the check of its local header;
  // refuses the archive unless it is being loaded for a repair. Reads
  // nothing from the archive.
  void CheckOverlaps();
  // The length of the local header at the offset by its own name and extra
  // lengths, as extraction skips it to reach the data; none when no local
  // header's fixed part with its signature stands there.
  static std::optional<std::int64_t> LocalHeaderLength(TStream& stream, std::int64_t offset);
  // Why the entry's data, placed by its local header's length (as they are
  // read), reach into what follows it in the archive; empty when they
  // do not.
  std::string LocalOverlap(const TZipHeaderInfo& entry, std::int64_t localHeaderLength) const;
  // Refuses the entry whose data, placed by its local header's length,
  // reach into what follows it.
  void CheckLocalOverlap(const TZipHeaderInfo& entry, std::int64_t localHeaderLength) const;
  void FreeEntries();
  // Builds FindEntry's index of the view's names when the view changed.
  void IndexNames() const;
  TZipHeaderInfo& EntryAt(int index) const;
  [[noreturn]] void IndexError(int index) const;

  // The work of one decoding run, and the tools it decodes with.
  struct TRunWork;
  struct TRunTools;
  int Run(TStream& stream);
  void MatchEntries(int& numFiles);
  void ExtractOne(TRunWork& work, int index);
  void ExtractFolderEntry(TRunWork& work);
  // Positions the archive at the work header's data; false when no local
  // header stands where the directory says.
  bool ReadLocalHeader();
  bool CheckPassword(TRunWork& work, int index);
  TExtractTarget DestinationOf(const TZipHeaderInfo& entry) const;
  // The overwrite decision for an existing file of the given DOS date-time.
  bool OverwriteAllowed(int index, std::string& fName, std::int64_t fileDosTime);
  // Reaches the target's folder and opens the output file, or skips the
  // entry (OnSkippingFile) and answers false. overwriteDecided: an existing
  // file may be replaced without asking (the prompt chose this name).
  bool OpenOutputFile(TRunWork& work, int index, std::string& fName, const TExtractTarget& target,
                      bool overwriteDecided);
  void PrepareFileOutput(TRunWork& work);
  void PrepareMemoryOutput(TRunWork& work);
  // False when the entry produced more than its stated size.
  bool DecodeEntry(TRunWork& work);
  // The CRC verdict: puts a good file in place, or runs the bad-password
  // or bad-CRC events.
  void JudgeEntry(TRunWork& work, int index, const std::string& fName);
  // Fires OnSkippingFile and takes the entry out of the run's total; cause,
  // in words, is MessageText() from then on.
  void SkipEntry(TSkipReason reason, const std::string& fName, int index, const std::string& cause);
  // What is wrong with an entry whose data failed the verdict.
  std::string DamageText(const TRunWork& work, std::uint32_t calculated) const;
  // Reads archive bytes, going on into the next part of a multi-part archive.
  std::size_t ReadArchive(std::uint8_t* into, std::size_t count);
  void SkipArchive(std::int64_t count);
  std::uint8_t ReadEncryptionHeader(const std::string& password, TStream& stream);

  std::string FZipName;
  std::string FDestDir;
  std::string FRootDir;
  std::vector<std::string> FFilesList;

  int FDiskCount = 1;
  int FMarkedCount = 0;
  bool FTestMode = false;
  std::size_t FBufferSize = 8192;
  bool FCheckDiskLabels = true;
  TMultiMode FMultiMode = mmNone;
  std::unique_ptr<TZipHeaderInfo> FWorkHeader;
  std::unique_ptr<TSortedZip> FEntries;  // owns the entries, physical order
  TSortedZip* FSortedEntries = nullptr;  // the view: FEntries or FSortedView
  std::unique_ptr<TSortedZip> FSortedView;
  platform::TDateTime FArchiveDate = 0;
  TArchiveStamp FArchiveStamp;
  bool FScanned = false;
  int FCurrentDisk = 0;
  std::unique_ptr<TLFNFileStream> FArchiveStream;
  std::uint32_t FCrc = CrcInitial;
  std::array<std::uint8_t, 30> FLocalHeader{};
  std::unique_ptr<TEndCentral> FEndRecord;
  bool FUseMarks = false;
  std::string FMessageText;
  TZipCipher FKeys;
  std::atomic<bool> FCancel{false};
  bool FToMemory = false;
  std::vector<std::uint8_t>* FMemoryBuffer = nullptr;
  bool FRepairScan = false;
  // After a load for a repair: why each entry whose data reach into another
  // entry or into the central directory is not to be kept. Any other load
  // refuses such an archive (EOverlappingEntries).
  std::map<const TZipHeaderInfo*, std::string> FOverlapping;
  // What lies where in the loaded archive, by disk and then offset: each
  // entry, by the directory's lengths, and the central directory and end
  // record where they are known to lie in the archive's own file. Tells
  // where an entry's room ends when its local header is read.
  struct TPlace {
    enum class TKind : std::uint8_t { Entry, Directory, EndRecord };
    int disk = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    const TZipHeaderInfo* entry = nullptr;  // the entry's, when kind is Entry
    TKind kind = TKind::Entry;
  };
  std::vector<TPlace> FPlaces;
  // The disk of an entry or record as the places count it: a one-file
  // archive is read whatever disk they claim.
  int PlaceDisk(int disk) const { return FDiskCount <= 1 ? 0 : disk; }
  // Of the current load, known before it reads the entries: the end record
  // found in the archive's own file, and the stretches where central headers
  // were read from it (the directory of entries rebuilt from their local
  // headers is not always where the end record says).
  std::optional<TPlace> FEndRecordPlace;
  std::vector<TPlace> FDirectoryPlaces;
  // The password of the entry last decoded passed its check byte, so a CRC
  // that then fails may be damage rather than a wrong password.
  bool FCheckBytePassed = false;
  std::int64_t FTotalBytes = 0;
  std::int64_t FBytesDone = 0;
  // The run works on this entry of the view alone (ExtractEntry); -1: on
  // every entry that matches.
  int FOnlyEntry = -1;
  // Counts every change of the view (a load, a new sort order), so that
  // what was worked out from one view is never used with another.
  std::uint64_t FViewGeneration = 0;
  // FindEntry's index of full names, and the view it was made from.
  mutable std::unordered_map<std::string, int> FNameIndex;
  // The full names that more than one entry of that view carries.
  mutable std::unordered_set<std::string> FSharedNames;
  mutable std::uint64_t FNameIndexGeneration = ~std::uint64_t{0};
  // The tools of the last run, for the next one.
  std::unique_ptr<TRunTools> FSpareTools;
  // The folders kept from one run to the next while a TFolderBatch lives.
  std::unique_ptr<TTargetFolderCache> FBatchFolders;
  friend class TFolderBatch;
  // The folders whose leftover temporary files this reader's runs have
  // swept: each once, however many runs write there.
  std::shared_ptr<TTargetFolderCache::TSwept> FSweptFolders =
      std::make_shared<TTargetFolderCache::TSwept>();
};

}  // namespace zip
