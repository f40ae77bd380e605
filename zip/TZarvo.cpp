#include "zip/TZarvo.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include "platform/Paths.h"
#include "platform/UiHook.h"
#include "zip/BlockDeflate.h"
#include "zip/DeflatePool.h"
#include "zip/LittleEndian.h"
#include "zip/Prefetch.h"
#include "zip/PrepareWindow.h"
#include "zip/PreparedBlock.h"
#include "zip/PreparedEntry.h"
#include "zip/SplitSetPart.h"
#include "zip/TDirSearch.h"
#include "zip/TZarvoRun.h"
#include "zip/WildcardMatcher.h"
#include "zip/ZipSignatures.h"
#include "zip/ZipUtils.h"

namespace zip {

namespace {

using writer::MaxEntries;
using writer::MaxOffset;
using writer::NewFileMode;
using writer::StoredPiece;
using writer::ThrowTooLarge;
constexpr std::uint32_t DataDescriptorSignature = 0x08074b50;
// Files up to this size are compressed in memory, so that one whose
// deflated form is no smaller can be stored instead.
constexpr std::size_t WholeFileLimit = 64 * 1024;
constexpr std::size_t CrcPiece = 8192;
// A file up to this size is read and packed whole by a worker, ahead of its
// turn; a larger one is read by the writer's thread and deflated in blocks.
constexpr std::size_t PreparedLimit = 1024 * 1024;
// What the workers may prepare ahead of the file being written: pieces
// (files packed whole and blocks of large files) per worker, and bytes of
// the files those pieces read, which bounds the memory they hold. Many small
// files keep every worker busy past one slow piece at the head.
constexpr std::size_t PiecesPerWorker = 256;
constexpr std::int64_t BytesAhead = 64 * 1024 * 1024;

TPrepareWindow::Limits WindowLimits(int threads) {
  return {PiecesPerWorker * static_cast<std::size_t>(threads), BytesAhead};
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& namePart) {
  for (const std::string& pattern : patterns)
    if (MatchesWildcard(pattern, namePart)) return true;
  return false;
}

// What packing a file depends on, as the writer stands now.
TPrefetch::Settings PackingOf(const TZarvo& writer) {
  return {std::clamp(writer.PackLevel, 0, 9), writer.ZipPassword, writer.NoCompressList,
          writer.WorkerThreads()};
}

// DOS attribute bits kept in the low byte of the external attributes.
constexpr std::uint32_t DosReadOnly = 0x01;
constexpr std::uint32_t DosFolder = 0x10;
constexpr std::uint32_t DosArchive = 0x20;
constexpr std::uint16_t HostUnix = 3;

std::uint32_t ExternalAttributesOf(const struct stat& info) {
  std::uint32_t dos = DosArchive;
  if (!(info.st_mode & S_IWUSR)) dos |= DosReadOnly;
  if (S_ISDIR(info.st_mode)) dos |= DosFolder;
  return static_cast<std::uint32_t>(info.st_mode & 0xFFFF) << 16 | dos;
}

bool EndsWithSlash(const std::string& name) {
  return !name.empty() && name.back() == '/';
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

TZarvo::TZarvo() = default;
TZarvo::~TZarvo() = default;

void TZarvo::Assign(const TUnzarvo& source) {
  TUnzarvo::Assign(source);
  const auto* writer = dynamic_cast<const TZarvo*>(&source);
  if (!writer) return;
  PackLevel = writer->PackLevel;
  Recurse = writer->Recurse;
  Dispose = writer->Dispose;
  FStorePaths = writer->FStorePaths;
  FRelativePaths = writer->FRelativePaths;
  FStoreVolumes = writer->FStoreVolumes;
  ZipAction = writer->ZipAction;
  MultiZipInfo = writer->MultiZipInfo;
  Store83Names = writer->Store83Names;
  TempPath = writer->TempPath;
  SkipIfArchiveBitNotSet = writer->SkipIfArchiveBitNotSet;
  ResetArchiveBitOnZip = writer->ResetArchiveBitOnZip;
  ExcludeList = writer->ExcludeList;
  NoCompressList = writer->NoCompressList;
  AddDirEntriesOnRecurse = writer->AddDirEntriesOnRecurse;
  Workers = writer->Workers;
  OnStartZip = writer->OnStartZip;
  OnStartZipInfo = writer->OnStartZipInfo;
  OnEndZip = writer->OnEndZip;
  OnDisposeFile = writer->OnDisposeFile;
  OnDeleteEntry = writer->OnDeleteEntry;
  OnNoSuchFile = writer->OnNoSuchFile;
  OnZipComplete = writer->OnZipComplete;
  OnUpdate = writer->OnUpdate;
  OnFileChanged = writer->OnFileChanged;
}

int TZarvo::WorkerThreads() const {
  if (Workers > 0) return Workers;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void TZarvo::SetStorePaths(bool value) {
  if (value == FStorePaths) return;
  FStorePaths = value;
  if (!value) FStoreVolumes = FRelativePaths = false;
}

void TZarvo::SetRelativePaths(bool value) {
  if (value == FRelativePaths) return;
  FRelativePaths = value;
  if (value) FStorePaths = Recurse = true;
}

void TZarvo::SetStoreVolumes(bool value) {
  if (value == FStoreVolumes) return;
  FStoreVolumes = value;
  if (value) FStorePaths = true;
}

void TZarvo::SetCheckDiskLabels(bool value) {
  MultiZipInfo.CheckDiskLabels = value;
  TUnzarvo::SetCheckDiskLabels(value);
}

void TZarvo::SetMultiMode(TMultiMode value) {
  MultiZipInfo.MultiMode = value;
  TUnzarvo::SetMultiMode(value);
}

void TZarvo::SetZipName(const std::string& value) {
  if (value == FZipName) return;
  // Changed comments live only in memory until the archive is rewritten.
  if (FEntries && FEndRecord->CommentsChanged && !FZipName.empty() && FileIsPresent(FZipName)) {
    FFilesList.clear();
    Build();
    FEndRecord->CommentsChanged = false;
  }
  TUnzarvo::SetZipName(value);
}

int TZarvo::CompressFiles() {
  const int count = Build();
  if (OnZipComplete) OnZipComplete(*this, count);
  return count;
}

// ------------------------------------------------------------ names

std::string TZarvo::StoredFolder(const std::string& fileName) const {
  if (!FStorePaths) return {};
  std::string folder = platform::ExtractFilePath(fileName);
  if (FRelativePaths && !FRootDir.empty() && folder.rfind(FRootDir, 0) == 0)
    folder.erase(0, FRootDir.size());
  // An absolute folder keeps its leading "/" only with StoreVolumes.
  if (!FStoreVolumes && !folder.empty() && folder.front() == '/') folder.erase(0, 1);
  return folder;
}

std::string TZarvo::StoredName(const std::string& fileName) const {
  std::string name = StoredFolder(fileName) + platform::ExtractFileName(fileName);
  OemRoundTrip(name);
  return name;
}

bool TZarvo::Excluded(const std::string& fileName) const {
  const std::string namePart = platform::ExtractFileName(fileName);
  for (const std::string& pattern : ExcludeList) {
    // A pattern with a folder in it is matched against the whole name.
    const bool whole = pattern.find('/') != std::string::npos;
    if (MatchesWildcard(pattern, whole ? fileName : namePart)) return true;
  }
  return false;
}

bool TZarvo::NoCompress(const std::string& namePart) const {
  return MatchesAny(NoCompressList, namePart);
}

void TZarvo::BeginPrefetch() {
  FPrefetch.reset();
  const TPrefetch::Settings settings = PackingOf(*this);
  if (settings.threads <= 1) return;
  FPrefetch = std::make_unique<TPrefetch>(
      settings, WindowLimits(settings.threads), PreparedLimit,
      [level = settings.level, patterns = settings.noCompress](const std::string& name) {
        return level == 0 || MatchesAny(patterns, platform::ExtractFileName(name));
      });
}

void TZarvo::Prefetch(const std::string& name, std::int64_t size) {
  if (FPrefetch) FPrefetch->Add(name, size);
}

bool TZarvo::IsArchiveItself(const TRunState& run, const std::string& fileName,
                             const struct stat* known) const {
  if (fileName == FZipName) return true;
  if (!run.archiveFound) return false;
  struct stat info {};
  if (!known) {
    if (::stat(fileName.c_str(), &info) != 0) return false;
    known = &info;
  }
  return known->st_dev == run.archive.st_dev && known->st_ino == run.archive.st_ino;
}

void TZarvo::Skip(TSkipReason reason, const std::string& name, const std::string& detail) {
  FMessageText = detail;
  bool retry = false;
  if (OnSkippingFile) OnSkippingFile(*this, reason, name, -1, retry);
}

// ------------------------------------------------------------ the file list

void TZarvo::ExpandFilesList(TRunState& run) {
  // The archive is looked up once: no file of the list may be it.
  run.archiveFound = ::stat(FZipName.c_str(), &run.archive) == 0;
  std::vector<std::string> wildcards;
  // What the caller listed of each name kept, looked up once here.
  run.listed.clear();
  run.listed.reserve(FFilesList.size());
  run.sizes.clear();
  run.sizes.reserve(FFilesList.size());
  std::size_t i = 0;
  while (i < FFilesList.size()) {
    std::string& name = FFilesList[i];
    if (EndsWithSlash(name)) {
      run.listed.emplace_back();
      run.sizes.push_back(-1);
      ++i;
      continue;
    }
    // A name without a folder is one of RootDir's.
    std::string prefixed;
    if (name.find('/') == std::string::npos) prefixed = FRootDir + name;
    const std::string& full = prefixed.empty() ? name : prefixed;
    // The system ends a name at its first NUL: such a name would reach
    // another file, and it names none.
    if (full.find('\0') != std::string::npos) {
      if (OnNoSuchFile) OnNoSuchFile(*this, full);
      FFilesList.erase(FFilesList.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    struct stat info {};
    const std::optional<std::int64_t> listed = ListedSize(full);
    // A name that exists as it stands is that file, even when it holds
    // pattern characters.
    if (!listed && HasWildcards(name) && ::lstat(full.c_str(), &info) != 0) {
      wildcards.push_back(std::move(name));
      FFilesList.erase(FFilesList.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!prefixed.empty()) name = std::move(prefixed);
    bool keep = !Excluded(name);
    if (keep && !listed && (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
      if (OnNoSuchFile) OnNoSuchFile(*this, name);
      keep = false;
    }
    // The old archive stored inside the new one would double it at every
    // run of a backup whose archive lies among its own files. A listed file
    // is compared by name here and by what it is when it is opened.
    if (keep && (listed ? name == FZipName : IsArchiveItself(run, name, &info))) keep = false;
    if (keep && run.freshen && !run.freshenView.count(StoredName(name))) keep = false;
    if (!keep) {
      FFilesList.erase(FFilesList.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    FTotalBytes += listed ? *listed : info.st_size;
    run.listed.push_back(listed);
    run.sizes.push_back(listed ? *listed : info.st_size);
    ++i;
  }
  for (std::string& entry : wildcards) ExpandWildcard(run, entry);
}

void TZarvo::ExpandWildcard(TRunState& run, std::string entry) {
  bool recurse = Recurse;
  if (!entry.empty() && (entry.front() == '|' || entry.front() == '>')) {
    recurse = entry.front() == '>';
    entry.erase(0, 1);
  }
  std::string folder = platform::ExtractFilePath(entry);
  if (folder.empty()) folder = FRootDir;
  if (!folder.empty() && !HasWildcards(folder) && !FolderIsPresent(folder)) return;
  std::string mask = platform::ExtractFileName(entry);
  if (mask == "*.*") mask = "*";

  TDirSearch search(folder, recurse, mask);
  TSearchRec rec;
  std::string name;
  for (search.Next(rec, name); !name.empty(); search.Next(rec, name)) {
    if (OnRecursingFile) OnRecursingFile(*this, name);
    if (EndsWithSlash(name)) {
      if (recurse && AddDirEntriesOnRecurse) {
        FFilesList.push_back(name);
        run.listed.emplace_back();
        run.sizes.push_back(-1);
      }
      continue;
    }
    if (Excluded(name)) continue;
    PumpMessages();
    if (IsArchiveItself(run, name)) continue;
    if (run.freshen && !run.freshenView.count(StoredName(name))) continue;
    FFilesList.push_back(name);
    run.listed.push_back(ListedSize(name));
    run.sizes.push_back(rec.Size);
    FTotalBytes += rec.Size;
  }
}

// ------------------------------------------------------------ the run

int TZarvo::Build() {
  FCancel.store(false);
  if (IsBlank(FZipName)) {
    FFilesList.clear();
    return 0;
  }
  const TZipSortMode savedSort = SortMode;
  const bool savedKeepOpen = KeepZipOpen;
  KeepZipOpen = true;
  FCurrentDisk = 0;
  FTotalBytes = 0;
  FBytesDone = 0;
  TRunState run;
  run.encrypt = !ZipPassword.empty();
  // A repair rebuilds one plain archive from the loaded one.
  run.mode = FFixedZipName.empty() ? GetMultiMode() : mmNone;
  run.baseName = FZipName;

  auto restore = [&] {
    KeepZipOpen = savedKeepOpen;
    if (FEntries) ApplySortMode(savedSort);
    SortMode = savedSort;
    CloseArchiveFile();
    FFilesList.clear();
    ListedSizes.clear();
  };

  try {
    // An empty file is a name reserved for a new archive, not an archive.
    // Parts are always written anew, never as an update of what is there.
    struct stat present {};
    run.updating = !run.Multi() && !OnNameTaken && ::stat(FZipName.c_str(), &present) == 0 &&
                   !S_ISDIR(present.st_mode) && present.st_size > 0;
    if (ZipAction == zaFreshen) {
      run.freshen = true;
      if (FEntries)
        for (std::int32_t i = 0; i < FEntries->Count(); ++i)
          run.freshenView.insert(FEntries->Item(i)->FullName());
    }
    if (!FFilesList.empty()) ExpandFilesList(run);
    run.listed.resize(FFilesList.size());
    run.sizes.resize(FFilesList.size(), -1);
    if (run.Multi()) ReserveFirstDisk(run);

    const int level = std::clamp(PackLevel, 0, 9);
    if (level > 0) run.deflater = std::make_unique<TDeflateStep>(level);
    // Destroyed before the run's state whatever the outcome: a cancelled
    // run waits here for its workers, which write nothing anywhere. Files
    // packed ahead with other settings are of no use.
    std::unique_ptr<TPrefetch> prefetch = std::move(FPrefetch);
    if (prefetch && !(prefetch->Packing() == PackingOf(*this))) prefetch.reset();
    std::unique_ptr<TDeflatePool> ownPool;
    TDeflatePool* pool = nullptr;
    if (prefetch) {
      pool = &prefetch->Pool();
    } else if (const int threads = WorkerThreads(); threads > 1) {
      ownPool = std::make_unique<TDeflatePool>(threads, level);
      pool = ownPool.get();
    }
    run.pool = pool;

    if (run.Multi()) {
      OpenFirstPart(run);
    } else {
      // The new archive grows beside the file it will replace, without a
      // name of its own, and takes the archive's name once it is complete.
      const std::string target = FFixedZipName.empty() ? FZipName : FFixedZipName;
      run.pending =
          std::make_unique<platform::TPendingFile>(platform::ExtractFilePath(target), 0600);
      run.output = std::make_unique<TLFNFileStream>(
          std::make_unique<TFileStream>(run.pending->Hold().Release(), target),
          writer::OutputBufferSize, true);
      const int handle = run.output->GetHandle();
      struct stat old {};
      if (run.updating && ::stat(FZipName.c_str(), &old) == 0) {
        // An update run as root must not hand the user's archive to root.
        // Where the caller may not give it away, it stays the caller's.
        [[maybe_unused]] const int owned = ::fchown(handle, old.st_uid, old.st_gid);
        ::fchmod(handle, old.st_mode & 07777);
      } else {
        ::fchmod(handle, NewFileMode());
      }
    }
    run.newEntries = std::make_unique<TSortedZip>(dupError);
    run.newEnd = std::make_unique<TEndCentral>();

    if (run.updating) {
      OpenArchiveFile();
      // Entries on other parts cannot be carried into one file, and a
      // single file written with the part's disk numbers would be unreadable.
      if (FEndRecord->ThisDiskNumber != 0) throw EBadZipFile(texts::CannotUpdatePart);
      ApplySortMode(ByNone);
    }
    if (run.updating || FEndRecord->CommentsChanged) {
      if (run.updating) GetArchiveComment();
      run.newEnd->Assign(*FEndRecord);
      run.newEnd->TotalEntries = run.newEnd->EntriesOnDisk = 0;
      run.newEnd->CommentsChanged = false;
    }
    if (run.updating) MergeOldArchive(run);

    if (!FFilesList.empty() && OnStartZipInfo) {
      bool stopNow = false;
      OnStartZipInfo(*this, static_cast<int>(FFilesList.size()), FTotalBytes, *run.newEnd, stopNow);
      if (stopNow) throw EUserCanceled(texts::CanceledZipOperation);
    }
    // Every byte of a multi-part run is counted twice: read into the
    // temporary file, then copied into the parts.
    if (run.Multi()) FTotalBytes *= 2;

    // Each file's item in the window: the files packed ahead, when the
    // list is theirs, else a window of this run's own.
    TPrepareWindow* window = nullptr;
    std::vector<std::size_t> items;
    if (prefetch) {
      if (auto matched = prefetch->Match(FFilesList)) {
        window = &prefetch->Window();
        items = std::move(*matched);
      }
    }
    std::optional<TPrepareWindow> ownWindow;
    if (pool && !window) {
      ownWindow.emplace(*pool, FFilesList.size(), WindowLimits(pool->Threads()),
                        [&](std::size_t index) -> std::optional<TPrepareRequest> {
                          const std::string& name = FFilesList[index];
                          if (EndsWithSlash(name)) return std::nullopt;
                          return TPrepareRequest{
                              name, level == 0 || NoCompress(platform::ExtractFileName(name)),
                              ZipPassword, PreparedLimit, run.sizes[index]};
                        });
      window = &*ownWindow;
      items.resize(FFilesList.size());
      std::iota(items.begin(), items.end(), std::size_t{0});
    }
    // Without workers a small file is still read and packed whole before
    // its header goes out, in buffers kept for the run.
    if (!pool) run.space = std::make_unique<TWorkerSpace>(level);
    for (std::size_t index = 0; index < FFilesList.size(); ++index) {
      const std::string& name = FFilesList[index];
      const std::optional<std::int64_t> listed = run.listed[index];
      auto record = std::make_unique<TZipHeaderInfo>();
      bool added = false;
      if (window) {
        const std::size_t item = items[index];
        TPrepareWindow::Taken taken = window->Take(item);
        if (taken.stream) {
          added = AddStreamedFile(run, name, listed, *record, *window, item, *taken.stream);
        } else {
          added =
              CompressOneFile(run, name, listed, *record, taken.whole ? &*taken.whole : nullptr);
        }
      } else {
        const bool inlined = PrepareInline(run, name, listed, level);
        added = CompressOneFile(run, name, listed, *record, inlined ? &run.inlineEntry : nullptr);
      }
      if (!added) continue;
      ++run.written;
      if (Dispose) run.disposeQueue.push_back({name, record->UncompressedSize, record->CRC});
      ListEntry(run, std::move(record));
      StartWriteback(run);
    }

    window = nullptr;
    ownWindow.reset();
    run.pool = nullptr;
    prefetch.reset();
    ownPool.reset();
    WriteCentralDirectory(run);
    FinishOutput(run);
    if (run.Multi())
      InstallParts(run);
    else
      InstallNewArchive(run);
  } catch (...) {
    // Every write the output did not take is said in the writer's own
    // words, with the system's reason, wherever it failed.
    const std::string reason = run.output ? run.Data().LastErrorText() : std::string();
    const int code = run.output ? run.Data().LastErrorCode() : 0;
    if (run.Multi()) {
      DiscardParts(run);
    } else {
      run.output.reset();
      run.pending.reset();
    }
    restore();
    try {
      throw;
    } catch (const EArchiveWriteError&) {
      throw;
    } catch (const EWriteError&) {
      RaiseWriteFailure(code, reason);
    }
  }
  restore();
  if (run.Multi()) FinishParts(run);
  DisposeFiles(run);
  return run.written;
}

void TZarvo::ListEntry(TRunState& run, std::unique_ptr<TZipHeaderInfo> record) {
  run.newNames.insert(record->FullName());
  ++run.newEnd->TotalEntries;
  ++run.newEnd->EntriesOnDisk;
  run.newEntries->AddOwned(record);
}

// Refuses an entry that would take the archive past the format's limits.
void TZarvo::CheckRoom(TRunState& run, std::int64_t moreBytes) const {
  if (run.newEnd->TotalEntries >= MaxEntries) ThrowTooLarge();
  if (run.output->Position() + moreBytes > MaxOffset) ThrowTooLarge();
}

// ------------------------------------------------------------ merging

int TZarvo::FindMatchingFile(const TZipHeaderInfo& entry) const {
  const std::string entryName = entry.FullName();
  for (std::size_t i = 0; i < FFilesList.size(); ++i) {
    const std::string& name = FFilesList[i];
    const std::string stored = EndsWithSlash(name) ? StoredFolder(name) : StoredName(name);
    if (stored == entryName) return static_cast<int>(i);
  }
  return -1;
}

void TZarvo::MergeOldArchive(TRunState& run) {
  for (int index = 0; index < GetEntryCount(); ++index) {
    // A repair leaves out the entries that failed its test. Elsewhere a
    // failed test (a wrong password, say) is no reason to lose the entry.
    if (!FFixedZipName.empty() && EntryAt(index).PasswordState == 2) continue;
    if (EntryAt(index).HasFileComment()) GetEntryComment(index);
    const TZipHeaderInfo& entry = EntryAt(index);
    const int match = FindMatchingFile(entry);
    if (match < 0) {
      CopyEntry(run, entry);
      continue;
    }
    const std::string name = FFilesList[static_cast<std::size_t>(match)];
    const std::optional<std::int64_t> listed = run.listed[static_cast<std::size_t>(match)];
    FFilesList.erase(FFilesList.begin() + match);
    run.listed.erase(run.listed.begin() + match);
    run.sizes.erase(run.sizes.begin() + match);
    if (ZipAction != zaReplace) {
      struct stat info {};
      const std::uint32_t fileDate =
          ::stat(name.c_str(), &info) == 0 ? UnixTimeToDosDateTime(info.st_mtime) : 0;
      if (fileDate <= entry.DosDateTime) {
        if (Dispose) run.disposeQueue.push_back({name, entry.UncompressedSize, entry.CRC});
        if (OnUpdate) OnUpdate(*this, uaKeeping, index);
        CopyEntry(run, entry);
        continue;
      }
    }
    if (OnUpdate) OnUpdate(*this, uaReplacing, index);
    auto record = std::make_unique<TZipHeaderInfo>();
    if (CompressOneFile(run, name, listed, *record)) {
      ++run.written;
      if (Dispose) run.disposeQueue.push_back({name, record->UncompressedSize, record->CRC});
      ListEntry(run, std::move(record));
    } else {
      // The replacement could not be written: the old entry is kept, so
      // nothing the archive held is lost.
      CopyEntry(run, entry);
    }
  }
}

void TZarvo::CopyEntry(TRunState& run, const TZipHeaderInfo& entry) {
  TStream& old = *FArchiveStream;
  std::uint8_t header[LocalHeaderFixedSize];
  old.Seek(entry.RelativeOffset, soFromBeginning);
  if (old.Read(header, sizeof header) != sizeof header || GetLE32(header) != LocalSignature())
    throw EBadZipFile();
  // Copied from where the local header says, the data must be this
  // entry's alone.
  CheckLocalOverlap(entry, LocalHeaderFixedSize + GetLE16(header + 26) + GetLE16(header + 28));
  old.Seek(GetLE16(header + 26), soFromCurrent);
  std::vector<std::uint8_t> localExtra(GetLE16(header + 28));
  old.ReadBuffer(localExtra.data(), localExtra.size());

  auto copy = std::make_unique<TZipHeaderInfo>(entry);
  copy->Matched = copy->Selected = 0;
  CheckRoom(run, copy->LocalHeaderSize() + localExtra.size() + copy->CompressedSize + 16);
  copy->WriteLocalHeader(*run.output, localExtra);

  // The entry's data moves as raw bytes, with its data descriptor.
  std::int64_t left = entry.CompressedSize;
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, run.buffer.size()));
    old.ReadBuffer(run.buffer.data(), n);
    run.output->WriteBuffer(run.buffer.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  if (entry.HasDataDescriptor()) {
    std::uint8_t descriptor[16];
    old.ReadBuffer(descriptor, 12);
    std::size_t size = 12;
    if (GetLE32(descriptor) == DataDescriptorSignature) {
      old.ReadBuffer(descriptor + 12, 4);
      size = 16;
    }
    run.output->WriteBuffer(descriptor, size);
  }
  if (entry.CentralExtraLength != 0 && entry.CentralOffset != 0 && !FScanned) {
    std::vector<std::uint8_t> extra(entry.CentralExtraLength);
    old.Seek(entry.CentralOffset + CentralHeaderFixedSize + entry.FileNameLength, soFromBeginning);
    if (old.Read(extra.data(), extra.size()) == extra.size()) run.centralExtras[copy.get()] = extra;
  }
  ListEntry(run, std::move(copy));
}

// ------------------------------------------------------------ one file

bool TZarvo::AddFolderEntry(TRunState& run, const std::string& name, TZipHeaderInfo& record) {
  struct stat info {};
  const std::string folder = platform::ExcludeTrailingPathDelimiter(name);
  if (::stat(folder.c_str(), &info) == 0) {
    record.DosDateTime = UnixTimeToDosDateTime(info.st_mtime);
    record.ExternalAttributes = ExternalAttributesOf(info);
  } else {
    record.DosDateTime = UnixTimeToDosDateTime(std::time(nullptr));
    record.ExternalAttributes = DosArchive | DosFolder;
  }
  record.CompressedSize = record.UncompressedSize = 0;
  record.CompressionMethod = 0;
  record.CRC = 0;
  record.InternalAttributes = 2;
  record.SetDirectory(StoredFolder(name));
  // Without stored paths a folder has no name to be stored under.
  if (record.FullName().empty() || run.newNames.count(record.FullName())) {
    if (!record.FullName().empty()) Skip(srNoOverwrite, name);
    return false;
  }
  bool skip = false;
  if (OnStartZip) OnStartZip(*this, name, record, skip);
  if (skip) return false;
  BeginEntry(run, record, true);
  if (OnEndZip) OnEndZip(*this, name, 0, 0, 0);
  return true;
}

bool TZarvo::CompressOneFile(TRunState& run, const std::string& name,
                             std::optional<std::int64_t> listed, TZipHeaderInfo& record,
                             TPreparedEntry* prepared) {
  if (EndsWithSlash(name)) return AddFolderEntry(run, name, record);
  // A listed file was counted at the size the caller saw: from its turn on
  // it counts by what it holds now, or not at all when it is left out.
  auto leaveOut = [&](bool report) {
    if (listed) FTotalBytes -= *listed;
    if (report && OnNoSuchFile) OnNoSuchFile(*this, name);
    return false;
  };
  if (prepared && prepared->ready) {
    if (listed && IsArchiveItself(run, name, &prepared->opened)) return leaveOut(false);
    if (listed) FTotalBytes += prepared->opened.st_size - *listed;
    return AddPreparedFile(run, name, record, *prepared);
  }
  struct stat info {};
  std::unique_ptr<TLFNFileStream> input = OpenPlainFile(name, info);
  if (!input) {
    // Not opened at once: the file is asked about first, so that what it is
    // decides what is said, and a file that will not open may be retried.
    if (::stat(name.c_str(), &info) != 0) {
      const int error = errno;
      // A file gone since the list was made is no failure of the writer's;
      // one whose details cannot be read is.
      const bool gone = error == ENOENT || error == ENOTDIR;
      if (!gone) Skip(srOpenError, name, std::strerror(error));
      return leaveOut(gone && listed);
    }
    if (!S_ISREG(info.st_mode)) return leaveOut(listed.has_value());
  }
  if (listed && IsArchiveItself(run, name, &info)) return leaveOut(false);
  if (listed) FTotalBytes += info.st_size - *listed;
  const std::int64_t expected = info.st_size;
  auto giveUp = [&](std::optional<TSkipReason> reason, const std::string& detail = {}) {
    return GiveUp(run, name, expected, reason, detail);
  };
  run.fileBytesRead = 0;
  if (expected > MaxOffset) return giveUp(srTooLarge);

  while (!input) {
    try {
      input =
          std::make_unique<TLFNFileStream>(name, FBufferSize, false, fmOpenRead | fmShareDenyNone);
    } catch (const EStreamError& error) {
      FMessageText = error.Message();
      bool retry = false;
      if (OnSkippingFile) OnSkippingFile(*this, srOpenError, name, -1, retry);
      if (!retry) {
        FTotalBytes -= expected;
        return false;
      }
    }
    if (input && ::fstat(input->GetHandle(), &info) != 0)
      return giveUp(srOpenError, std::strerror(errno));
  }
  DescribeEntry(record, name, info);

  if (run.newNames.count(record.FullName())) return giveUp(srNoOverwrite);
  bool skip = false;
  if (OnStartZip) OnStartZip(*this, name, record, skip);
  if (skip) return giveUp(std::nullopt);

  return WriteFileEntry(run, name, record, *input, info, expected,
                        prepared && prepared->changedOnce ? 1 : 0, std::nullopt);
}

// From the local header on, or, for a reading already given up, from the
// start of the entry's data: a file that changes while it is read would be
// stored torn, matching neither its old nor its new content, so it is read
// once more. With a password the CRC goes into the encryption header before
// the data: a file whose two passes differ then cannot be stored at all.
bool TZarvo::WriteFileEntry(TRunState& run, const std::string& name, TZipHeaderInfo& record,
                            TLFNFileStream& input, struct stat info, std::int64_t expected,
                            int firstAttempt, std::optional<std::int64_t> dataStartGiven) {
  auto giveUp = [&](std::optional<TSkipReason> reason, const std::string& detail = {}) {
    return GiveUp(run, name, expected, reason, detail);
  };
  if (!dataStartGiven) BeginEntry(run, record, false);
  const std::int64_t dataStart = dataStartGiven ? *dataStartGiven : run.Data().Position();

  DataOutcome outcome = DataOutcome::Changed;
  bool changedTwice = false;
  for (int attempt = firstAttempt; attempt < 2 && outcome == DataOutcome::Changed; ++attempt) {
    if (attempt > 0) {
      RewindEntry(run, dataStart);
      input.Seek(0, soFromBeginning);
      // The second reading does the same work again; the percentage shown
      // stays where it is until it passes the first.
      FBytesDone -= run.fileBytesRead;
      if (::fstat(input.GetHandle(), &info) != 0) {
        AbandonEntry(run, record);
        return giveUp(srReadError, std::strerror(errno));
      }
      record.ExternalAttributes = ExternalAttributesOf(info);
      record.DosDateTime = UnixTimeToDosDateTime(info.st_mtime);
      record.UncompressedSize = info.st_size;
    }
    const struct stat before = info;
    try {
      std::uint32_t crc = 0;
      std::int64_t size = 0;
      if (run.encrypt) {
        ComputeCrc(input, crc, size);
        WriteEncryptionHeader(run, crc);
      }
      outcome = WriteFileData(run, input, record, crc, size);
    } catch (const writer::ESourceReadError& error) {
      AbandonEntry(run, record);
      return giveUp(srReadError, error.Message());
    }
    if (outcome == DataOutcome::Written && ChangedWhileRead(input, before, run.fileBytesRead)) {
      if (attempt == 0)
        outcome = DataOutcome::Changed;
      else
        changedTwice = true;
    }
  }
  if (outcome != DataOutcome::Written) {
    AbandonEntry(run, record);
    return giveUp(outcome == DataOutcome::TooLarge ? srTooLarge : srFileChanged);
  }

  if (run.encrypt) {
    record.GeneralFlags |= FlagEncrypted;
    record.CompressedSize += TZipCipher::HeaderSize;
  }
  const std::int64_t end = EndEntry(run, record);
  if (changedTwice && OnFileChanged) OnFileChanged(*this, name);
  if (OnEndZip) OnEndZip(*this, name, record.UncompressedSize, record.CompressedSize, end);
  return true;
}

bool TZarvo::GiveUp(TRunState& run, const std::string& name, std::int64_t expected,
                    std::optional<TSkipReason> reason, const std::string& detail) {
  // What is left of the file's share of the total: the bytes read so far
  // stay counted, so the percentage never goes back.
  FTotalBytes -= std::max<std::int64_t>(0, expected - run.fileBytesRead);
  if (reason) Skip(*reason, name, detail);
  return false;
}

bool TZarvo::PrepareInline(TRunState& run, const std::string& name,
                           std::optional<std::int64_t> listed, int level) {
  if (EndsWithSlash(name)) return false;
  // A file known to be larger is streamed: opening it here would be wasted.
  if (listed && *listed > static_cast<std::int64_t>(WholeFileLimit)) return false;
  const TPrepareRequest request{name, level == 0 || NoCompress(platform::ExtractFileName(name)),
                                ZipPassword, WholeFileLimit};
  PrepareEntryInto(request, *run.space, nullptr, run.inlineEntry);
  return true;
}

// The same steps and events as for a file read here, in the same order: the
// start of the file, its progress as its data goes out, its end.
bool TZarvo::AddPreparedFile(TRunState& run, const std::string& name, TZipHeaderInfo& record,
                             TPreparedEntry& prepared) {
  const std::int64_t expected = prepared.opened.st_size;
  auto giveUp = [&](std::optional<TSkipReason> reason) {
    FTotalBytes -= std::max<std::int64_t>(0, expected - run.fileBytesRead);
    if (reason) Skip(*reason, name);
    return false;
  };
  run.fileBytesRead = 0;
  DescribeEntry(record, name, prepared.opened);

  if (run.newNames.count(record.FullName())) return giveUp(srNoOverwrite);
  bool skip = false;
  if (OnStartZip) OnStartZip(*this, name, record, skip);
  if (skip) return giveUp(std::nullopt);

  // Everything the local header holds is known: it is written once, final.
  const int level = std::clamp(PackLevel, 0, 9);
  record.GeneralFlags &= static_cast<std::uint16_t>(~0x0006);
  if (level > 0 && !NoCompress(platform::ExtractFileName(name))) {
    if (level <= 2) record.GeneralFlags |= 0x0004;
    if (level >= 8) record.GeneralFlags |= 0x0002;
  }
  record.CompressionMethod = prepared.deflated ? 8 : 0;
  record.InternalAttributes = static_cast<std::uint16_t>(prepared.dataType);
  record.ExternalAttributes = ExternalAttributesOf(prepared.read);
  record.DosDateTime = UnixTimeToDosDateTime(prepared.read.st_mtime);
  record.CRC = prepared.crc;
  record.UncompressedSize = prepared.size;
  record.CompressedSize = static_cast<std::int64_t>(prepared.data.size());
  if (prepared.header > 0) record.GeneralFlags |= FlagEncrypted;

  BeginEntry(run, record, false);
  auto put = [&](std::size_t from, std::size_t to) {
    if (to <= from) return;
    try {
      run.Data().WriteBuffer(prepared.data.data() + from, to - from);
    } catch (const EWriteError&) {
      writer::RaiseWriteFailure(run.Data());
    }
    PumpMessages();
  };
  put(0, prepared.header);
  std::size_t written = prepared.header;
  for (const TPreparedEntry::Step& step : prepared.steps) {
    const auto got = static_cast<std::size_t>(step.read - run.fileBytesRead);
    if (got > 0) {
      run.fileBytesRead = step.read;
      ReportRead(run, got, prepared.read.st_size);
    }
    put(written, step.written);
    written = std::max(written, step.written);
  }
  put(written, prepared.data.size());

  const std::int64_t end = EndEntry(run, record, false);
  if (prepared.changedTwice && OnFileChanged) OnFileChanged(*this, name);
  if (OnEndZip) OnEndZip(*this, name, record.UncompressedSize, record.CompressedSize, end);
  return true;
}

// A large file the workers read and deflate in blocks ahead of its turn:
// its events come as for a file read here, its blocks go out as they are
// taken. When the file moved while the blocks were read (it ended early,
// or its size or date changed by the time the last block was in), the
// writer reads it once more itself, as it does a file it reads.
bool TZarvo::AddStreamedFile(TRunState& run, const std::string& name,
                             std::optional<std::int64_t> listed, TZipHeaderInfo& record,
                             TPrepareWindow& window, std::size_t index,
                             const TStreamSource& source) {
  const struct stat& opened = source.Opened();
  const std::int64_t expected = opened.st_size;
  auto drop = [&](std::optional<TSkipReason> reason, const std::string& detail = {}) {
    window.Drop(index);
    return GiveUp(run, name, expected, reason, detail);
  };
  if (listed && IsArchiveItself(run, name, &opened)) {
    window.Drop(index);
    FTotalBytes -= *listed;
    return false;
  }
  if (listed) FTotalBytes += expected - *listed;
  run.fileBytesRead = 0;
  if (expected > MaxOffset) return drop(srTooLarge);
  DescribeEntry(record, name, opened);
  if (run.newNames.count(record.FullName())) return drop(srNoOverwrite);
  bool skip = false;
  if (OnStartZip) OnStartZip(*this, name, record, skip);
  if (skip) return drop(std::nullopt);

  // As the blocks were asked for: stored unchanged, or deflated (never
  // encrypted: a file with a password is read by the writer itself).
  const int level = std::clamp(PackLevel, 0, 9);
  const bool store = level == 0 || NoCompress(platform::ExtractFileName(name));
  record.GeneralFlags &= static_cast<std::uint16_t>(~0x0006);
  if (!store && level <= 2) record.GeneralFlags |= 0x0004;
  if (!store && level >= 8) record.GeneralFlags |= 0x0002;
  BeginEntry(run, record, false);
  const std::int64_t dataStart = run.Data().Position();

  std::uint32_t crc = 0;
  std::int64_t compressed = 0;
  int dataType = TDeflateStep::Unknown;
  bool moved = false;
  const std::int64_t blocks = TPrepareWindow::BlockCount(expected);
  for (std::int64_t number = 0; number < blocks; ++number) {
    TPreparedBlock block = window.TakeBlock(index);
    if (block.outcome == TPreparedBlock::Failed) {
      AbandonEntry(run, record);
      return drop(srReadError, block.error);
    }
    if (block.outcome == TPreparedBlock::Changed) {
      moved = true;
      window.Drop(index);
      break;
    }
    if (number == 0) dataType = block.dataType;
    const auto length =
        std::min<std::int64_t>(expected - run.fileBytesRead, TBlockDeflate::BlockSize);
    crc = CombineCrc(crc, block.crc, length);
    compressed += static_cast<std::int64_t>(block.data.size());
    if (compressed > MaxOffset) {
      AbandonEntry(run, record);
      return drop(srTooLarge);
    }
    try {
      run.Data().WriteBuffer(block.data.data(), block.data.size());
    } catch (const EWriteError&) {
      writer::RaiseWriteFailure(run.Data());
    }
    run.fileBytesRead += length;
    ReportRead(run, static_cast<std::size_t>(length), expected);
    PumpMessages();
  }
  struct stat now {};
  if (!moved) {
    moved = ::fstat(source.Handle(), &now) != 0 || now.st_size != opened.st_size ||
            now.st_mtim.tv_sec != opened.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec;
  }
  if (moved) {
    // Read once more, from the same open file, by the writer's own means.
    const int handle = ::fcntl(source.Handle(), F_DUPFD_CLOEXEC, 0);
    if (handle < 0) {
      AbandonEntry(run, record);
      return GiveUp(run, name, expected, srReadError, std::strerror(errno));
    }
    TLFNFileStream input(std::make_unique<TFileStream>(handle, name), FBufferSize);
    return WriteFileEntry(run, name, record, input, opened, expected, 1, dataStart);
  }

  record.CompressionMethod = store ? 0 : 8;
  record.InternalAttributes = static_cast<std::uint16_t>(dataType);
  record.CRC = crc;
  record.UncompressedSize = expected;
  record.CompressedSize = compressed;
  const std::int64_t end = EndEntry(run, record);
  if (OnEndZip) OnEndZip(*this, name, record.UncompressedSize, record.CompressedSize, end);
  return true;
}

void TZarvo::DescribeEntry(TZipHeaderInfo& record, const std::string& name,
                           const struct stat& info) const {
  record.ExternalAttributes = ExternalAttributesOf(info);
  record.DosDateTime = UnixTimeToDosDateTime(info.st_mtime);
  record.UncompressedSize = info.st_size;
  record.SetFileName(platform::ExtractFileName(name));
  record.SetDirectory(StoredFolder(name));
  record.InternalAttributes = 2;
  record.DiskNumberStart = 0;
}

std::optional<std::int64_t> TZarvo::ListedSize(const std::string& name) const {
  // A name with pattern characters may stand for other files: the writer
  // looks at it itself.
  if (ListedSizes.empty() || HasWildcards(name)) return std::nullopt;
  const auto found = ListedSizes.find(name);
  if (found == ListedSizes.end()) return std::nullopt;
  return found->second;
}

std::unique_ptr<TLFNFileStream> TZarvo::OpenPlainFile(const std::string& name,
                                                      struct stat& info) const {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the run.
  const int handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (handle < 0) return nullptr;
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(handle);
    return nullptr;
  }
  return std::make_unique<TLFNFileStream>(std::make_unique<TFileStream>(handle, name), FBufferSize);
}

bool TZarvo::ChangedWhileRead(TLFNFileStream& input, const struct stat& before,
                              std::int64_t bytesRead) {
  struct stat after {};
  if (::fstat(input.GetHandle(), &after) != 0) return true;
  return after.st_size != before.st_size || bytesRead != before.st_size ||
         after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

void TZarvo::RewindEntry(TRunState& run, std::int64_t position) {
  // What was written past this point is overwritten by what follows, and
  // the file is cut to its final length when it is finished.
  run.Data().Seek(position, soFromBeginning);
}

void TZarvo::ComputeCrc(TLFNFileStream& input, std::uint32_t& crc, std::int64_t& size) {
  std::uint8_t piece[CrcPiece];
  std::uint32_t reg = CrcInitial;
  size = 0;
  for (;;) {
    const std::size_t got = input.Read(piece, sizeof piece);
    if (got == 0) break;
    reg = UpdateCrcBuffer(reg, {piece, got});
    size += static_cast<std::int64_t>(got);
    if (size > MaxOffset) break;
  }
  crc = CrcFinal(reg);
  if (!input.LastErrorText().empty()) throw writer::ESourceReadError(input.LastErrorText());
  input.Seek(0, soFromBeginning);
}

void TZarvo::WriteEncryptionHeader(TRunState& run, std::uint32_t crc) {
  std::uint8_t header[TZipCipher::HeaderSize];
  // The random bytes come from the system, so that two archives with the
  // same password never share a header.
  std::size_t filled = 0;
  while (filled < 10) {
    const ssize_t got = ::getrandom(header + filled, 10 - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw platform::Exception(std::string("No random bytes for the encryption header: ") +
                                std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  header[10] = static_cast<std::uint8_t>(crc >> 16);
  header[11] = static_cast<std::uint8_t>(crc >> 24);
  FKeys.InitCipherKeys(ZipPassword);
  FKeys.EncryptBuffer(header);
  try {
    run.Data().WriteBuffer(header, sizeof header);
  } catch (const EWriteError&) {
    writer::RaiseWriteFailure(run.Data());
  }
}

std::size_t TZarvo::ReadInput(TRunState& run, TLFNFileStream& input, std::uint8_t* buffer,
                              std::size_t count, std::int64_t expectedSize) {
  if (run.tooLarge) return 0;
  const std::size_t got = input.Read(buffer, count);
  if (got == 0) {
    if (!input.LastErrorText().empty()) throw writer::ESourceReadError(input.LastErrorText());
    return 0;
  }
  run.fileBytesRead += static_cast<std::int64_t>(got);
  if (run.fileBytesRead > MaxOffset) {
    run.tooLarge = true;  // the file grew past what an entry can hold
    return 0;
  }
  ReportRead(run, got, expectedSize);
  FCrc = UpdateCrcBuffer(FCrc, {buffer, got});
  return got;
}

void TZarvo::ReportRead(TRunState& run, std::size_t got, std::int64_t expectedSize) {
  // In a multi-part run reading is the first half of a file's way.
  if (OnFilePercentDone)
    OnFilePercentDone(*this, PercentOf(expectedSize, run.fileBytesRead) / (run.Multi() ? 2 : 1));
  FBytesDone += static_cast<std::int64_t>(got);
  if (OnTotalPercentDone) {
    run.totalPercent = std::max(run.totalPercent, PercentOf(FTotalBytes, FBytesDone));
    OnTotalPercentDone(*this, run.totalPercent);
  }
}

void TZarvo::WriteOutput(TRunState& run, std::uint8_t* bytes, std::size_t count) {
  if (run.encrypt) FKeys.EncryptBuffer({bytes, count});
  try {
    run.Data().WriteBuffer(bytes, count);
  } catch (const EWriteError&) {
    writer::RaiseWriteFailure(run.Data());
  }
  PumpMessages();
}

TZarvo::DataOutcome TZarvo::WriteFileData(TRunState& run, TLFNFileStream& input,
                                          TZipHeaderInfo& record, std::uint32_t passwordCrc,
                                          std::int64_t passwordSize) {
  FCrc = CrcInitial;
  run.fileBytesRead = 0;
  run.tooLarge = false;
  const std::int64_t expected = record.UncompressedSize;
  const int level = std::clamp(PackLevel, 0, 9);
  std::int64_t compressed = 0;
  record.GeneralFlags &= static_cast<std::uint16_t>(~0x0006);

  auto storeFrom = [&](std::uint8_t* prefix, std::size_t prefixSize) {
    if (prefixSize) WriteOutput(run, prefix, prefixSize);
    compressed = static_cast<std::int64_t>(prefixSize);
    for (;;) {
      const std::size_t got = ReadInput(run, input, run.buffer.data(), StoredPiece, expected);
      if (got == 0) break;
      WriteOutput(run, run.buffer.data(), got);
      compressed += static_cast<std::int64_t>(got);
    }
  };

  if (level == 0 || NoCompress(record.FileName())) {
    storeFrom(nullptr, 0);
    record.CompressionMethod = 0;
    record.InternalAttributes = 0;
  } else {
    if (level <= 2) record.GeneralFlags |= 0x0004;
    if (level >= 8) record.GeneralFlags |= 0x0002;
    // A small file is compressed whole in memory: when deflate does not
    // make it smaller it is stored unchanged.
    std::vector<std::uint8_t>& head = run.head;
    if (head.size() != WholeFileLimit + 1) head.resize(WholeFileLimit + 1);
    std::size_t headSize = 0;
    while (headSize < head.size()) {
      const std::size_t wanted = head.size() - headSize;
      const std::size_t got = ReadInput(run, input, head.data() + headSize, wanted, expected);
      headSize += got;
      // The stream fills what it is asked for until the file ends: a short
      // read is the end, which need not be asked for once more.
      if (got < wanted) {
        if (!input.LastErrorText().empty()) throw writer::ESourceReadError(input.LastErrorText());
        break;
      }
    }
    if (headSize <= WholeFileLimit) {
      std::vector<std::uint8_t>& packed = run.packed;
      const std::size_t size = run.deflater->CompressAll({head.data(), headSize}, packed);
      record.InternalAttributes = static_cast<std::uint16_t>(run.deflater->DataType());
      if (size >= headSize) {
        storeFrom(head.data(), headSize);
        record.CompressionMethod = 0;
      } else {
        WriteOutput(run, packed.data(), size);
        compressed = static_cast<std::int64_t>(size);
        record.CompressionMethod = 8;
      }
    } else {
      std::size_t headUsed = 0;
      auto read = [&](std::uint8_t* buffer, std::size_t count) -> std::size_t {
        if (headUsed < headSize) {
          const std::size_t n = std::min(count, headSize - headUsed);
          std::memcpy(buffer, head.data() + headUsed, n);
          headUsed += n;
          return n;
        }
        return ReadInput(run, input, buffer, count, expected);
      };
      auto write = [&](std::uint8_t* bytes, std::size_t count) { WriteOutput(run, bytes, count); };
      if (run.pool) {
        TBlockDeflate blocks(*run.pool);
        compressed = blocks.Compress(read, write);
        record.InternalAttributes = static_cast<std::uint16_t>(blocks.DataType());
      } else {
        compressed = run.deflater->Compress(read, write);
        record.InternalAttributes = static_cast<std::uint16_t>(run.deflater->DataType());
      }
      record.CompressionMethod = 8;
    }
  }
  const std::uint32_t crc = CrcFinal(FCrc);
  if (run.tooLarge || compressed + (run.encrypt ? 12 : 0) > MaxOffset) return DataOutcome::TooLarge;
  if (run.encrypt && (crc != passwordCrc || run.fileBytesRead != passwordSize))
    return DataOutcome::Changed;
  // What was read is what the entry says, even when the file changed size
  // since it was opened.
  record.CRC = crc;
  record.UncompressedSize = run.fileBytesRead;
  record.CompressedSize = compressed;
  return DataOutcome::Written;
}

// ------------------------------------------------------------ finishing

void TZarvo::WriteCentralDirectory(TRunState& run) {
  TEndCentral& end = *run.newEnd;
  end.CentralDirOffset = run.output->Position();
  end.CentralDirDisk = static_cast<std::uint16_t>(FCurrentDisk);
  std::int64_t directorySize = 0;
  int onThisDisk = 0;
  for (std::int32_t i = 0; i < run.newEntries->Count(); ++i) {
    TZipHeaderInfo& record = *run.newEntries->Item(i);
    const auto extra = run.centralExtras.find(&record);
    // A central header never straddles two parts.
    if (run.Multi()) {
      const std::int64_t size = CentralHeaderFixedSize +
                                static_cast<std::int64_t>(record.EncodedName().size()) +
                                (extra != run.centralExtras.end() ? extra->second.size() : 0) +
                                record.FileComment().value_or("").size();
      if (FitHeader(run, size, false)) {
        onThisDisk = 0;
        if (i == 0) {
          end.CentralDirOffset = 0;
          end.CentralDirDisk = static_cast<std::uint16_t>(FCurrentDisk);
        }
      }
    }
    const std::int64_t start = run.output->Position();
    if (start > MaxOffset) ThrowTooLarge();
    record.CentralOffset = start;
    if (extra != run.centralExtras.end())
      record.WriteCentralHeader(*run.output, extra->second);
    else
      record.WriteCentralHeader(*run.output);
    directorySize += run.output->Position() - start;
    ++onThisDisk;
  }
  if (run.Multi()) {
    if (FitHeader(run, end.EndRecordSize(), false)) onThisDisk = 0;
    end.EntriesOnDisk = static_cast<std::uint16_t>(onThisDisk);
  }
  end.CentralDirSize = directorySize;
  end.ThisDiskNumber = static_cast<std::uint16_t>(FCurrentDisk);
  if (run.output->Position() > MaxOffset) ThrowTooLarge();
  end.WriteEndRecord(*run.output);
}

void TZarvo::StartWriteback(TRunState& run) {
  if (!run.output || run.Multi()) return;
  // What has gone from the buffer to the file, and may be on its way to the
  // disk already: the final flush then finds little left to write.
  const std::int64_t written = run.output->Position() - run.output->BufferedOffset();
  if (written - run.writebackFrom < writer::WritebackPiece) return;
  // Only a hint: where the system cannot, the final flush does it all.
  ::sync_file_range(run.output->GetHandle(), run.writebackFrom, written - run.writebackFrom,
                    SYNC_FILE_RANGE_WRITE);
  run.writebackFrom = written;
}

void TZarvo::FinishOutput(TRunState& run) {
  const std::int64_t end = run.output->Position();
  if (!run.output->FlushBuffer()) writer::RaiseWriteFailure(*run.output);
  // An entry given up at the end may have left bytes past the end record.
  if (::ftruncate(run.output->GetHandle(), static_cast<off_t>(end)) != 0) {
    const int code = errno;
    RaiseWriteFailure(code, std::string("truncate: ") + std::strerror(code));
  }
  try {
    run.output->Close();  // forces the data to disk and reports a failed close
  } catch (const EWriteError&) {
    writer::RaiseWriteFailure(*run.output);
  }
  run.output.reset();
}

void TZarvo::InstallNewArchive(TRunState& run) {
  FArchiveStream.reset();
  // A repair may put the rebuilt archive under another name, which then
  // becomes the component's archive.
  if (!FFixedZipName.empty()) FZipName = FFixedZipName;
  const std::string folder = platform::ExtractFilePath(FZipName);
  if (OnArchiveComplete) OnArchiveComplete(*this, run.pending->Handle());
  if (OnNameTaken) {
    while (!run.pending->PlaceNew(platform::ExtractFileName(FZipName))) {
      std::string next = OnNameTaken(*this, FZipName);
      // The name must stay in the folder where the archive was written.
      if (platform::ExtractFilePath(next) != folder)
        throw EFCreateError("Cannot create file " + next + " (not in the archive's folder)");
      FZipName = std::move(next);
    }
  } else if (!SuccessorName.empty()) {
    if (platform::ExtractFilePath(SuccessorName) != folder)
      throw EFCreateError("Cannot create file " + SuccessorName + " (not in the archive's folder)");
    run.pending->PlaceOver(platform::ExtractFileName(SuccessorName));
    FZipName = SuccessorName;
  } else {
    run.pending->PlaceOver(platform::ExtractFileName(FZipName));
  }
  // The name itself reaches the disk with the folder.
  run.pending->SyncFolder();
  if (OnArchivePlaced) OnArchivePlaced(*this, run.pending->Hold());
  run.pending.reset();
  AdoptWrittenArchive(run, 1);
}

void TZarvo::AdoptWrittenArchive(TRunState& run, int diskCount) {
  FreeEntries();
  FEntries = std::move(run.newEntries);
  FEndRecord = std::move(run.newEnd);
  FArchiveStamp = StampOf(FZipName);
  FArchiveDate =
      platform::FromTimeT(static_cast<std::time_t>(FArchiveStamp.modifiedNs / 1000000000));
  FScanned = false;
  FDiskCount = diskCount;
  FMarkedCount = 0;
  ApplySortMode(ByNone);
}

// ------------------------------------------------------------ repair

int TZarvo::RepairArchive(const std::string& badArchiveName, const std::string& fixedArchiveName) {
  // The tests and the rebuild both use (and empty) the file list.
  struct RestoreFilesList {
    std::vector<std::string>& list;
    std::vector<std::string> saved;
    ~RestoreFilesList() { list = std::move(saved); }
  } restoreList{FFilesList, FFilesList};
  if (!badArchiveName.empty()) {
    SetZipName(badArchiveName);
    LoadForRepair();
  } else if (!FEntries || !FScanned) {
    try {
      SetZipName(platform::ExtractFilePath(FZipName) + "?");
    } catch (const EUserCanceled&) {
      return 0;
    }
    LoadForRepair();
  }

  struct ClearFixedName {
    std::string& name;
    ~ClearFixedName() { name.clear(); }
  } clearFixed{FFixedZipName};
  FFixedZipName = fixedArchiveName;
  if (FFixedZipName.empty()) {
    platform::FilePrompt prompt;
    prompt.title = texts::SelectFixedName;
    prompt.filter = texts::FixedZipFilter;
    const std::string folder = platform::ExtractFilePath(FZipName);
    prompt.initialFolder = !folder.empty() && FolderIsPresent(folder) ? folder : "/";
    prompt.mustExist = false;
    const auto chosen = platform::Ui().PromptForFile(prompt);
    if (!chosen) return 0;
    FFixedZipName = *chosen;
  }

  // A damaged archive with nothing usable left stays as it is rather than
  // being replaced by an empty one.
  int usable = 0;
  for (int i = 0; i < GetEntryCount(); ++i)
    if (EntryAt(i).PasswordState != 2) ++usable;
  if (usable == 0 && GetEntryCount() > 0) throw EBadZipFile(texts::NoEntryLeft);
  if (usable == 0 && FScanned) throw EBadZipFile();

  FFilesList.clear();
  platform::BusyCursor busy;
  return Build();
}

void TZarvo::LoadForRepair() {
  FRepairLeftOut.clear();
  FRepairEndMissing = false;
  // Always from the file as it is now, whatever was loaded before.
  FreeEntries();
  FArchiveStream.reset();
  FEndRecord->Reset();
  FArchiveStamp = {};
  FScanned = false;
  struct ClearScanFlag {
    bool& flag;
    ~ClearScanFlag() { flag = false; }
  } clearScan{FRepairScan};
  FRepairScan = true;
  platform::BusyCursor busy;
  // The rebuild cannot carry entries of other parts into one file, and
  // their local headers are not in the file named: a set in parts is
  // refused before any sound entry is tested where it is not. A part
  // without the set's end record would scan as an archive cut short, and
  // come out as the few entries that begin in it.
  if (IsPartOfSplitSet(FZipName)) throw EBadZipFile(texts::CannotRepairPart);
  LoadDirectory();
  if (FEndRecord->ThisDiskNumber != 0) throw EBadZipFile(texts::CannotRepairPart);
  FRepairEndMissing = FScanned;
  AdoptUnixNames();
  TestForRepair();
}

void TZarvo::AdoptUnixNames() {
  // An entry known only from its local header has no host byte. This
  // writer stores a name in UTF-8 only as a Unix entry's (its own names
  // that CP437 cannot hold, and those with a backslash); read as an MS-DOS
  // entry's, unzip would garble it and a backslash would split it.
  for (int i = 0; i < GetEntryCount(); ++i) {
    TZipHeaderInfo& entry = EntryAt(i);
    if (entry.VersionMadeBy != 0 || !(entry.GeneralFlags & FlagUtf8Name)) continue;
    entry.VersionMadeBy = HostUnix << 8 | 20;
    if (entry.ExternalAttributes == 0) {
      const bool folder = entry.FileName().empty();
      entry.ExternalAttributes =
          static_cast<std::uint32_t>(folder ? S_IFDIR | 0755 : S_IFREG | 0644) << 16 |
          (folder ? DosFolder : DosArchive);
    }
  }
}

void TZarvo::TestForRepair() {
  // The test's events tell an entry that could not be tested (its password
  // was given up, or its method has no decoder here) from a damaged one.
  bool notTestable = false;
  struct Restore {
    TZarvo& self;
    TSkippingFile onSkipping;
    bool keepOpen;
    ~Restore() {
      self.OnSkippingFile = std::move(onSkipping);
      self.KeepZipOpen = keepOpen;
      self.CloseArchiveFile();
    }
  } restore{*this, OnSkippingFile, KeepZipOpen};
  OnSkippingFile = [&notTestable, callerHandler = restore.onSkipping](
                       TUnzarvo& sender, TSkipReason reason, const std::string& name, int index,
                       bool& retry) {
    if (reason == srBadPassword) notTestable = true;
    if (callerHandler) callerHandler(sender, reason, name, index, retry);
  };
  KeepZipOpen = true;

  // An encrypted entry whose password passed the check byte but whose data
  // failed the CRC is damaged when that password opened another entry:
  // one wrong password in 256 passes the check byte, and such an entry
  // must not be lost.
  std::set<std::string> provenPasswords;
  std::vector<std::pair<int, std::string>> suspects;
  std::map<int, std::string> causes;
  for (int i = 0; i < GetEntryCount(); ++i) {
    TZipHeaderInfo& entry = EntryAt(i);
    // Kept, its data would be copied once for every entry that reads them.
    if (const auto overlap = FOverlapping.find(&entry); overlap != FOverlapping.end()) {
      entry.PasswordState = 2;
      causes[i] = texts::EntriesOverlap + overlap->second;
      continue;
    }
    if (std::string refusal = CopyRefusal(entry); !refusal.empty()) {
      entry.PasswordState = 2;
      causes[i] = std::move(refusal);
      continue;
    }
    if (entry.FileName().empty()) {
      // A folder has no data to test: its sound local header is all of it.
      entry.PasswordState = 1;
      continue;
    }
    notTestable = false;
    FMessageText.clear();
    try {
      VerifySelected(i);
    } catch (const EFatalUnzipError& error) {
      EntryAt(i).PasswordState = 2;  // its data ends early
      causes[i] = error.what();
      continue;
    }
    causes[i] = FMessageText;
    TZipHeaderInfo& tested = EntryAt(i);
    if (tested.PasswordState == 1 && tested.IsEncrypted()) provenPasswords.insert(ZipPassword);
    if (tested.PasswordState != 2) continue;
    if (FMessageText == texts::UnknownMethod) {
      tested.PasswordState = 0;
    } else if (notTestable) {
      if (FCheckBytePassed) suspects.emplace_back(i, ZipPassword);
      tested.PasswordState = 0;
    }
  }
  for (const auto& [index, password] : suspects)
    if (provenPasswords.count(password) != 0) EntryAt(index).PasswordState = 2;
  // Each entry the rebuild will leave out, with why: nothing is dropped
  // without a word.
  FRepairLeftOut.clear();
  for (int i = 0; i < GetEntryCount(); ++i) {
    if (EntryAt(i).PasswordState == 2) FRepairLeftOut.push_back({EntryAt(i).FullName(), causes[i]});
  }
}

std::string TZarvo::CopyRefusal(const TZipHeaderInfo& entry) {
  OpenArchiveFile();
  TStream& stream = *FArchiveStream;
  const std::optional<std::int64_t> header = LocalHeaderLength(stream, entry.RelativeOffset);
  if (!header) return texts::EntryNotWhole;
  // Kept, the data would be copied once for this entry and once for what
  // they reach into.
  if (std::string why = LocalOverlap(entry, *header); !why.empty())
    return texts::EntriesOverlap + why;
  std::int64_t end = entry.RelativeOffset + *header + entry.CompressedSize;
  if (entry.HasDataDescriptor()) {
    std::uint8_t signature[4] = {};
    stream.Seek(end, soFromBeginning);
    const bool signed16 =
        stream.Read(signature, 4) == 4 && GetLE32(signature) == DataDescriptorSignature;
    end += signed16 ? 16 : 12;
  }
  return end <= stream.Size() ? std::string() : std::string(texts::EntryNotWhole);
}

void TZarvo::DisposeFiles(TRunState& run) {
  for (const TRunState::DisposeItem& item : run.disposeQueue) {
    // A file that changed since it was read, or that is newer than the
    // entry kept for it within the date's two seconds, is not what the
    // archive holds: deleting it would lose its present bytes.
    if (!FileHolds(item.name, item.size, item.crc)) {
      Skip(srFileChanged, item.name);
      continue;
    }
    bool skip = false;
    if (OnDisposeFile) OnDisposeFile(*this, item.name, skip);
    if (!skip) ::unlink(item.name.c_str());
  }
}

bool TZarvo::FileHolds(const std::string& name, std::int64_t size, std::uint32_t crc) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size) return false;
  std::uint8_t piece[CrcPiece];
  std::uint32_t reg = CrcInitial;
  std::int64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    reg = UpdateCrcBuffer(reg, {piece, static_cast<std::size_t>(got)});
    total += got;
  }
  return total == size && CrcFinal(reg) == crc;
}

}  // namespace zip
