#include "zip/TUnzarvo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Drives.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "platform/UiHook.h"
#include "zip/ExtractFile.h"
#include "zip/LittleEndian.h"
#include "zip/WildcardMatcher.h"
#include "zip/ZipSignatures.h"
#include "zip/ZipUtils.h"

namespace zip {

namespace {

constexpr std::uint32_t DataDescriptorSignature = 0x08074b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t Zip64Marker = 0xFFFFFFFFu;
constexpr std::int64_t ScanPumpInterval = 10240;
constexpr std::int64_t SelfExtractorStart = 14000;

using platform::LowerAscii;

bool EndsWithExe(const std::string& name) {
  return LowerAscii(platform::ExtractFileExt(name)) == ".exe";
}

// A folder entry's name ends in a separator. An entry whose name is empty
// is no folder: it names nothing, and its data would go nowhere.
bool IsFolderEntry(const TZipHeaderInfo& entry) {
  return entry.FileName().empty() && !entry.Directory().empty();
}

// The configuration file a multi-part writer leaves beside the parts.
bool IsConfigurationName(const std::string& name) {
  return LowerAscii(platform::ExtractFileExt(name)) == ".zfc";
}

// The current disk while no part of a multi-part archive is open.
constexpr int NoPartLoaded = -1;

const char* MethodName(int method) {
  static const char* const names[] = {"STOR", "SHR", "RED1", "RED2", "RED3",
                                      "RED4", "IMP", "TOK",  "DEF"};
  return method >= 0 && method <= 8 ? names[method] : "UNK";
}

// Sizes and offsets of this value say "look in the ZIP64 record".
bool HasZip64Markers(const TZipHeaderInfo& entry) {
  return entry.CompressedSize == Zip64Marker || entry.UncompressedSize == Zip64Marker ||
         entry.RelativeOffset == Zip64Marker;
}

}  // namespace

// The buffers and decoders of one run, made once for all its entries.
// What a run decodes with: buffers and a decoder that cost more to make
// than a small file costs to decode. A reader keeps them from one run to
// the next.
struct TUnzarvo::TRunTools {
  TRunTools(TEntryInput::ReadFunction read, TEntryInput::PumpFunction pump)
      : input(std::move(read), std::move(pump)) {}
  TEntryInput input;
  TEntryOutput output;
  TEntryDecoder decoder;
};

struct TUnzarvo::TRunWork {
  // kept: the folders of a batch of runs, when one is going on.
  TRunWork(std::unique_ptr<TRunTools> borrowed, std::shared_ptr<TTargetFolderCache::TSwept> swept,
           TTargetFolderCache* kept)
      : tools(std::move(borrowed)),
        input(tools->input),
        output(tools->output),
        decoder(tools->decoder),
        ownFolders(std::move(swept)),
        folders(kept != nullptr ? *kept : ownFolders) {}
  std::unique_ptr<TRunTools> tools;
  TEntryInput& input;
  TEntryOutput& output;
  TEntryDecoder& decoder;
  TTargetFolderCache ownFolders;
  TTargetFolderCache& folders;         // the output folder of the last entry
  std::unique_ptr<TExtractFile> file;  // the output of the entry in hand, when it goes to a file
  int extracted = 0;
  bool retry = false;
  bool methodMissing = false;  // the entry's method has no decoder here
  bool localMissing = false;   // no local header where the directory says
  bool tooLarge = false;       // the data decoded to more than the stated size
  bool damaged = false;        // the inflater stopped before the data's end
  bool bufferGiven = false;    // the memory buffer held bytes when the run started
  bool allocatedHere = false;  // the memory buffer was empty when the entry started
  std::size_t memoryAt = 0;    // next write position in the memory buffer
  std::optional<std::pair<uid_t, gid_t>> replacedOwner;  // of the file the output replaces
};

TUnzarvo::TUnzarvo()
    : FWorkHeader(std::make_unique<TZipHeaderInfo>()), FEndRecord(std::make_unique<TEndCentral>()) {
  OnGetNextDisk = [this](TUnzarvo& sender, int nextDisk, std::string& fName) {
    DefaultGetNextDisk(sender, nextDisk, fName);
  };
}

TUnzarvo::~TUnzarvo() {
  ResetArchive();
}

void TUnzarvo::Assign(const TUnzarvo& source) {
  if (&source == this) return;
  FZipName = source.FZipName;
  FDestDir = source.FDestDir;
  FRootDir = source.FRootDir;
  SortMode = source.SortMode;
  RecreateDirs = source.RecreateDirs;
  OverwriteMode = source.OverwriteMode;
  FFilesList = source.FFilesList;
  DoAll = source.DoAll;
  IncompleteZipMode = source.IncompleteZipMode;
  KeepZipOpen = source.KeepZipOpen;
  DoProcessMessages = source.DoProcessMessages;
  RetainAttributes = source.RetainAttributes;
  ReplaceReadOnly = source.ReplaceReadOnly;
  OnStartUnZipInfo = source.OnStartUnZipInfo;
  OnFilePercentDone = source.OnFilePercentDone;
  OnTotalPercentDone = source.OnTotalPercentDone;
  OnStartUnZip = source.OnStartUnZip;
  OnEndUnZip = source.OnEndUnZip;
  OnPromptForOverwrite = source.OnPromptForOverwrite;
  OnSkippingFile = source.OnSkippingFile;
  OnBadPassword = source.OnBadPassword;
  OnBadCRC = source.OnBadCRC;
  OnInCompleteZip = source.OnInCompleteZip;
  OnGetNextDisk = source.OnGetNextDisk;
  OnUnZipComplete = source.OnUnZipComplete;
  OnGetNextBuffer = source.OnGetNextBuffer;
}

// ---------------------------------------------------------------- properties

void TUnzarvo::SetZipName(const std::string& value) {
  // Names identify files exactly: another spelling is another archive.
  if (value == FZipName) return;
  std::string name = value;
  if (!name.empty() && name.back() == '?') {
    const std::string folder = platform::ExtractFilePath(name.substr(0, name.size() - 1));
    platform::FilePrompt prompt;
    prompt.title = texts::OpenZipFile;
    prompt.filter = texts::ZipFilter;
    prompt.initialFolder = !folder.empty() && FolderIsPresent(folder) ? folder : "/";
    const auto chosen = platform::Ui().PromptForFile(prompt);
    if (!chosen) throw EUserCanceled(texts::CanceledZipName);
    name = *chosen;
  }
  FZipName = name;
  FreeEntries();
  FArchiveDate = 0;
  FArchiveStamp = {};
  FEndRecord->Reset();
  FArchiveStream.reset();
  FScanned = false;
}

void TUnzarvo::SetDestDir(const std::string& value) {
  if (value == "?") {
    // The UI hook offers no folder prompt: nobody can answer, as if the
    // dialog had been cancelled.
    throw EUserCanceled(texts::CanceledDestDir);
  }
  FDestDir = platform::ExcludeTrailingPathDelimiter(value);
}

void TUnzarvo::SetRootDir(const std::string& value) {
  FRootDir = value.empty() ? std::string() : platform::IncludeTrailingPathDelimiter(value);
}

// ------------------------------------------------------------ archive access

TUnzarvo::TArchiveStamp TUnzarvo::StampOf(const std::string& fileName) {
  TArchiveStamp stamp;
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) return stamp;
  stamp.modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp.size = info.st_size;
  stamp.inode = info.st_ino;
  stamp.device = info.st_dev;
  return stamp;
}

void TUnzarvo::PumpMessages() {
  if (DoProcessMessages) platform::Ui().ProcessMessages();
  // Another thread may ask to stop at any time; the request is honoured
  // here whether or not events are pumped.
  if (FCancel.exchange(false)) throw EUserCanceled();
  if (CancelFlag && CancelFlag->IsCancelled()) throw EUserCanceled();
}

void TUnzarvo::OpenArchiveFile() {
  if (!FEntries) {
    if (!FArchiveStream) {
      FArchiveStream = std::make_unique<TLFNFileStream>(FZipName, FBufferSize, FlushFilesOnClose,
                                                        fmOpenRead | fmShareDenyWrite);
    }
    ReadCentralDirectory(*FArchiveStream);
    return;
  }
  // Content changed since the load (time to the nanosecond, size, or a
  // new file under the name): read it again, from the file now there.
  if (StampOf(FZipName) != FArchiveStamp) {
    FArchiveStream.reset();
    FArchiveStream = std::make_unique<TLFNFileStream>(FZipName, FBufferSize, FlushFilesOnClose,
                                                      fmOpenRead | fmShareDenyWrite);
    ReadCentralDirectory(*FArchiveStream);
  } else if (!FArchiveStream) {
    FArchiveStream = std::make_unique<TLFNFileStream>(FZipName, FBufferSize, FlushFilesOnClose,
                                                      fmOpenRead | fmShareDenyWrite);
  }
}

void TUnzarvo::CloseArchiveFile() {
  if (!KeepZipOpen) FArchiveStream.reset();
}

void TUnzarvo::FreeEntries() {
  ++FViewGeneration;
  FOverlapping.clear();
  FPlaces.clear();
  FSortedView.reset();
  FSortedEntries = nullptr;
  FEntries.reset();
}

void TUnzarvo::ResetArchive() {
  FArchiveStream.reset();
  FreeEntries();
  FEndRecord->Reset();
  FScanned = false;
  FArchiveDate = 0;
  FArchiveStamp = {};
  FDiskCount = 1;
  SetMultiMode(mmNone);
  FZipName.clear();
}

void TUnzarvo::LoadDirectory() {
  FCancel.store(false);
  // The directory in hand was read from the archive as it stands.
  if (FEntries && !FArchiveStream && StampOf(FZipName) == FArchiveStamp) return;
  for (;;) {
    platform::BusyCursor busy;
    try {
      OpenArchiveFile();
    } catch (const EIncompleteZip&) {
      FArchiveStream.reset();
      if (OnInCompleteZip) continue;
      return;
    } catch (...) {
      ResetArchive();
      throw;
    }
    CloseArchiveFile();
    return;
  }
}

// The parts of a multi-part archive as one stream for reading the central
// directory: a read or a forward skip that runs off the end of a part goes
// on at the start of the next. The bytes of the last skip are kept, since
// the header reader skips the comments that such an archive reads at once.
class TUnzarvo::TPartsStream : public TStream {
 public:
  explicit TPartsStream(TUnzarvo& owner) : owner_(owner) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    return owner_.ReadArchive(static_cast<std::uint8_t*>(buffer), count);
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, int origin) override {
    if (origin == soFromCurrent && offset > 0) {
      skipped_.resize(static_cast<std::size_t>(offset));
      skipped_.resize(Read(skipped_.data(), skipped_.size()));
      return owner_.FArchiveStream->Position();
    }
    skipped_.clear();
    return owner_.FArchiveStream->Seek(offset, origin);
  }
  // The last count bytes of the last forward skip.
  std::string SkippedTail(std::size_t count) const {
    if (count > skipped_.size()) return {};
    return std::string(skipped_.end() - static_cast<std::ptrdiff_t>(count), skipped_.end());
  }

 private:
  TUnzarvo& owner_;
  std::vector<std::uint8_t> skipped_;
};

void TUnzarvo::CheckClassicFormat(TStream& stream) {
  const TEndCentral& end = *FEndRecord;
  if (end.CentralDirSize == Zip64Marker || end.CentralDirOffset == Zip64Marker) {
    throw EZip64Archive();
  }
  // A ZIP64 archive has its locator right in front of the classic record.
  const std::int64_t endAt = end.CommentOffset - EndRecordFixedSize;
  if (endAt >= 20) {
    std::uint8_t locator[4];
    stream.Seek(endAt - 20, soFromBeginning);
    if (stream.Read(locator, 4) == 4 && GetLE32(locator) == Zip64LocatorSignature) {
      throw EZip64Archive();
    }
  }
  if (end.CentralDirDisk > end.ThisDiskNumber) throw EBadZipFile();
}

void TUnzarvo::StartMultiPart(TStream& endStream, bool fromConfiguration) {
  const TEndCentral& end = *FEndRecord;
  FDiskCount = end.ThisDiskNumber + 1;
  FCurrentDisk = fromConfiguration ? 0 : end.ThisDiskNumber;
  // Parts on a removable disk are spanned disks; anywhere else, part files.
  SetMultiMode(platform::GetDriveType(FZipName) == platform::DRIVE_REMOVABLE ? mmSpan : mmBlocks);
  // The disk holding the archive comment may not be in the drive later.
  if (end.HasComment()) {
    std::string comment(end.CommentLength, '\0');
    endStream.Seek(end.CommentOffset, soFromBeginning);
    comment.resize(endStream.Read(comment.data(), comment.size()));
    FEndRecord->SetComment(comment);
  }
}

void TUnzarvo::ReadCentralDirectory(TStream& stream) {
  FArchiveStamp = StampOf(FZipName);
  FArchiveDate =
      platform::FromTimeT(static_cast<std::time_t>(FArchiveStamp.modifiedNs / 1000000000));
  FreeEntries();
  FScanned = false;
  FEndRecordPlace.reset();
  FDirectoryPlaces.clear();

  TStream* in = &stream;
  // The copy of the directory that a multi-part writer may leave beside the
  // first part, for listing without the last one.
  std::unique_ptr<TLFNFileStream> configuration;
  bool found = FEndRecord->FindEndRecord(stream);
  // A configuration file may also be opened by its own name.
  bool fromConfiguration = found && IsConfigurationName(FZipName);
  if (found && !fromConfiguration && FEndRecord->CommentOffset >= EndRecordFixedSize) {
    // Known before anything else: whatever becomes of the directory, no
    // entry's data are these bytes.
    FEndRecordPlace = TPlace{
        FEndRecord->ThisDiskNumber, FEndRecord->CommentOffset - EndRecordFixedSize,
        FEndRecord->CommentOffset + FEndRecord->CommentLength, nullptr, TPlace::TKind::EndRecord};
  }
  if (!found) {
    const std::string configurationName = platform::ChangeFileExt(FZipName, ".zfc");
    if (FileIsPresent(configurationName)) {
      configuration = std::make_unique<TLFNFileStream>(configurationName, FBufferSize, false,
                                                       fmOpenRead | fmShareDenyWrite);
      found = FEndRecord->FindEndRecord(*configuration);
      if (found) {
        in = configuration.get();
        fromConfiguration = true;
      } else {
        configuration.reset();
      }
    }
  }

  bool multi = false;
  if (!found) {
    if (!FRepairScan) {
      if (OnInCompleteZip) OnInCompleteZip(*this, IncompleteZipMode);
      if (IncompleteZipMode == izAssumeNotAZip) throw ENotAZipFile();
      if (IncompleteZipMode == izAssumeMulti) throw EIncompleteZip();
    }
    if (!ScanLocalHeaders(stream)) {
      ResetArchive();
      throw EBadZipFile();
    }
  } else {
    CheckClassicFormat(*in);
    multi = FEndRecord->ThisDiskNumber != 0;
    if (multi) {
      StartMultiPart(*in, fromConfiguration);
    } else {
      FDiskCount = 1;
      FCurrentDisk = 0;
      SetMultiMode(mmNone);
    }
    if (FEndRecord->TotalEntries > 0) {
      if (fromConfiguration) {
        in->Seek(0, soFromBeginning);
      } else {
        if (multi && FEndRecord->CentralDirDisk != FCurrentDisk) {
          LoadDisk(FEndRecord->CentralDirDisk + 1);
          in = FArchiveStream.get();
        }
        in->Seek(FEndRecord->CentralDirOffset, soFromBeginning);
      }
    }
  }

  if (!FEntries) {
    FEntries = std::make_unique<TSortedZip>(dupError);
    FSortedEntries = FEntries.get();
  }
  if (multi && !fromConfiguration) {
    TPartsStream parts(*this);
    ReadMultiPartHeaders(parts);
  } else {
    // The parts may not be at hand later: comments are read now.
    ReadCentralHeaders(*in, multi);
  }

  if (multi) {
    // Beside a configuration file the open file may be any part, or none:
    // the first entry read loads its own part by number.
    if (fromConfiguration) FCurrentDisk = NoPartLoaded;
  } else {
    FDiskCount = FEndRecord->ThisDiskNumber + 1;
    FCurrentDisk = FEndRecord->ThisDiskNumber;
  }
  FEndRecord->CommentsChanged = false;
  PlaceDirectory(fromConfiguration);
  CheckOverlaps();
  ApplySortMode(SortMode);
}

void TUnzarvo::NoteDirectoryRun(std::int64_t start, std::int64_t end) {
  if (end > start)
    FDirectoryPlaces.push_back(
        {FEndRecord->CentralDirDisk, start, end, nullptr, TPlace::TKind::Directory});
}

void TUnzarvo::PlaceDirectory(bool fromConfiguration) {
  if (fromConfiguration) {
    // The directory and its end record are a copy beside the parts.
    FEndRecordPlace.reset();
    FDirectoryPlaces.clear();
    return;
  }
  if (!FScanned) {
    FDirectoryPlaces.clear();
    if (FEndRecord->CentralDirSize > 0) {
      FDirectoryPlaces.push_back({FEndRecord->CentralDirDisk, FEndRecord->CentralDirOffset,
                                  FEndRecord->CentralDirOffset + FEndRecord->CentralDirSize,
                                  nullptr, TPlace::TKind::Directory});
    }
    return;
  }
  // After a scan the end record's offset may be off (a program put in
  // front of the archive): the directory is where its headers were read,
  // before the scan and after it, as one stretch where those meet.
  std::sort(FDirectoryPlaces.begin(), FDirectoryPlaces.end(),
            [](const TPlace& a, const TPlace& b) { return a.start < b.start; });
  std::vector<TPlace> merged;
  for (const TPlace& run : FDirectoryPlaces) {
    if (!merged.empty() && run.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, run.end);
    } else {
      merged.push_back(run);
    }
  }
  FDirectoryPlaces = std::move(merged);
}

std::optional<std::int64_t> TUnzarvo::LocalHeaderLength(TStream& stream, std::int64_t offset) {
  std::uint8_t header[LocalHeaderFixedSize];
  stream.Seek(offset, soFromBeginning);
  if (stream.Read(header, sizeof header) != sizeof header || GetLE32(header) != LocalSignature())
    return std::nullopt;
  return LocalHeaderFixedSize + GetLE16(header + 26) + GetLE16(header + 28);
}

namespace {

std::string Quoted(const TZipHeaderInfo& entry) {
  return "\"" + entry.FullName() + "\"";
}

}  // namespace

void TUnzarvo::CheckOverlaps() {
  FOverlapping.clear();
  // What an entry covers for certain by the directory: its local header
  // with the name, and its data. The extra fields and the data descriptor
  // are left out (the local extra field need not be the central one, and
  // a descriptor may be 12 bytes or 16): a sound archive must never be
  // refused for a length guessed too long. The local header's own lengths
  // are checked where it is read anyway, not here, so that opening an
  // archive reads its directory and not every entry.
  using TKind = TPlace::TKind;
  std::vector<TPlace> places;
  places.reserve(static_cast<std::size_t>(FEntries->Count()) + FDirectoryPlaces.size() + 1);
  for (int i = 0; i < FEntries->Count(); ++i) {
    const TZipHeaderInfo* entry = FEntries->Item(i);
    const std::int64_t start = entry->RelativeOffset;
    places.push_back({PlaceDisk(entry->DiskNumberStart), start,
                      start + entry->LocalHeaderSize() + entry->CompressedSize, entry,
                      TKind::Entry});
  }
  for (TPlace directory : FDirectoryPlaces) {
    directory.disk = PlaceDisk(directory.disk);
    places.push_back(directory);
  }
  // Sorted by where they begin, a place that reaches into any later one
  // reaches into the next one on its disk.
  const auto before = [](const TPlace& a, const TPlace& b) {
    return a.disk != b.disk ? a.disk < b.disk : a.start < b.start;
  };
  std::stable_sort(places.begin(), places.end(), before);
  std::string first;
  auto found = [&](const TZipHeaderInfo* entry, const std::string& why) {
    if (first.empty()) first = why;
    FOverlapping.emplace(entry, why);
  };
  for (std::size_t i = 0; i + 1 < places.size(); ++i) {
    const TPlace& place = places[i];
    const TPlace& next = places[i + 1];
    if (next.disk != place.disk || place.end <= next.start || next.entry == place.entry) continue;
    // The entry that reaches into another goes; where the directory reaches
    // into an entry, that entry lies inside the directory and goes.
    found(place.entry != nullptr ? place.entry : next.entry,
          place.entry == nullptr
              ? Quoted(*next.entry) + " lies inside the central directory"
              : "the data of " + Quoted(*place.entry) + " reach into " +
                    (next.entry != nullptr ? Quoted(*next.entry) : "the central directory"));
  }
  // The end record (with the archive comment) is no entry's data either.
  // Checked on its own: a directory whose stated size runs past it would
  // otherwise stand between it and an entry.
  if (FEndRecordPlace) {
    TPlace end = *FEndRecordPlace;
    end.disk = PlaceDisk(end.disk);
    for (const TPlace& place : places) {
      if (place.entry == nullptr || place.disk != end.disk || place.end <= end.start ||
          place.start >= end.end)
        continue;
      found(place.entry,
            place.start < end.start
                ? "the data of " + Quoted(*place.entry) + " reach into the archive's end record"
                : Quoted(*place.entry) + " lies inside the archive's end record");
    }
    places.insert(std::upper_bound(places.begin(), places.end(), end, before), end);
  }
  FPlaces = std::move(places);
  if (FOverlapping.empty() || FRepairScan) return;
  const std::size_t more = FOverlapping.size() - 1;
  ResetArchive();
  throw EOverlappingEntries(
      first + (more == 0 ? std::string() : " (and " + std::to_string(more) + " more)"));
}

std::string TUnzarvo::LocalOverlap(const TZipHeaderInfo& entry,
                                   std::int64_t localHeaderLength) const {
  const int disk = PlaceDisk(entry.DiskNumberStart);
  const std::int64_t start = entry.RelativeOffset;
  // The first place that begins after the entry on its disk: another
  // entry, the directory or the end record.
  const auto next = std::upper_bound(
      FPlaces.begin(), FPlaces.end(), std::make_pair(disk, start),
      [](const std::pair<int, std::int64_t>& key, const TPlace& place) {
        return key.first != place.disk ? key.first < place.disk : key.second < place.start;
      });
  if (next == FPlaces.end() || next->disk != disk ||
      start + localHeaderLength + entry.CompressedSize <= next->start)
    return {};
  std::string what;
  switch (next->kind) {
    case TPlace::TKind::Entry:
      what = Quoted(*next->entry);
      break;
    case TPlace::TKind::Directory:
      what = "the central directory";
      break;
    case TPlace::TKind::EndRecord:
      what = "the archive's end record";
      break;
  }
  return "the data of " + Quoted(entry) + " reach into " + what;
}

void TUnzarvo::CheckLocalOverlap(const TZipHeaderInfo& entry,
                                 std::int64_t localHeaderLength) const {
  if (std::string why = LocalOverlap(entry, localHeaderLength); !why.empty())
    throw EOverlappingEntries(why);
}

void TUnzarvo::ReadMultiPartHeaders(TPartsStream& parts) {
  for (int count = 0; count < FEndRecord->TotalEntries; ++count) {
    auto entry = std::make_unique<TZipHeaderInfo>();
    if (!entry->ReadCentralHeader(parts)) {
      ResetArchive();
      throw EBadZipFile();
    }
    if (HasZip64Markers(*entry) || entry->DiskNumberStart == 0xFFFF) throw EZip64Archive();
    if (entry->HasFileComment()) entry->SetFileComment(parts.SkippedTail(entry->FileCommentLength));
    try {
      FEntries->AddOwned(entry);
    } catch (const EListError&) {
      // The local-header scan reads one file only.
      ResetArchive();
      throw EBadZipFile();
    }
  }
}

bool TUnzarvo::MoreHeadersInDirectory(TStream& stream) const {
  // An archive of more than 65,535 entries has a count that wrapped in its
  // 16 bits; the directory's stated size still covers every header.
  const std::int64_t end = FEndRecord->CentralDirOffset + FEndRecord->CentralDirSize;
  const std::int64_t at = stream.Position();
  if (at + CentralHeaderFixedSize > end) return false;
  std::uint8_t signature[4];
  const bool header = stream.Read(signature, 4) == 4 && GetLE32(signature) == CentralSignature();
  stream.Seek(at, soFromBeginning);
  return header;
}

void TUnzarvo::ReadCentralHeaders(TStream& stream, bool readComments) {
  // Only a directory read from its own archive file has a size to go by.
  const bool bySize = !readComments;
  // Where headers were read one after another.
  std::int64_t runStart = stream.Position();
  std::int64_t runEnd = runStart;
  for (int count = 0; count < FEndRecord->TotalEntries ||
                      (bySize && !FScanned && MoreHeadersInDirectory(stream));) {
    auto entry = std::make_unique<TZipHeaderInfo>();
    if (!entry->ReadCentralHeader(stream)) {
      if (FScanned) break;
      NoteDirectoryRun(runStart, runEnd);
      if (!ScanLocalHeaders(stream)) {
        ResetArchive();
        throw EBadZipFile();
      }
      runStart = runEnd = stream.Position();
      count = 0;
      continue;
    }
    runEnd = stream.Position();
    if (HasZip64Markers(*entry) || entry->DiskNumberStart == 0xFFFF) throw EZip64Archive();
    ++count;
    if (readComments && entry->HasFileComment()) {
      std::string comment(entry->FileCommentLength, '\0');
      stream.Seek(-static_cast<std::int64_t>(comment.size()), soFromCurrent);
      comment.resize(stream.Read(comment.data(), comment.size()));
      entry->SetFileComment(comment);
    }
    if (FScanned) {
      // The scan found the data; the central header adds what only it
      // knows (attributes, host, comment length), keeping the scanned offset.
      // Only a header of the same name describes that entry: a second
      // header pointing at it would give its data another name and CRC.
      std::int32_t at = 0;
      if (FEntries->Search(entry.get(), at) && FEntries->Item(at)->SameStoredName(*entry)) {
        TZipHeaderInfo* scanned = FEntries->Item(at);
        const std::int64_t offset = scanned->RelativeOffset;
        *scanned = *entry;
        scanned->RelativeOffset = offset;
      }
      continue;
    }
    try {
      FEntries->AddOwned(entry);
    } catch (const EListError&) {
      // Two headers claim one local header: trust the local headers instead.
      NoteDirectoryRun(runStart, runEnd);
      if (!ScanLocalHeaders(stream)) {
        ResetArchive();
        throw EBadZipFile();
      }
      runStart = runEnd = stream.Position();
      count = 0;
    }
  }
  NoteDirectoryRun(runStart, runEnd);
}

namespace {

// Reads a file forward in blocks, keeping a few bytes of the previous block
// so that patterns across a block boundary are seen.
class ForwardReader {
 public:
  ForwardReader(TStream& stream, std::int64_t start) : stream_(stream), base_(start) {
    stream_.Seek(start, soFromBeginning);
  }
  // Makes bytes [at, at + count) available; false at the end of the file.
  bool Ensure(std::int64_t at, std::size_t count) {
    while (at + static_cast<std::int64_t>(count) >
           base_ + static_cast<std::int64_t>(bytes_.size())) {
      if (eof_) return false;
      // Drop what lies well behind the position asked for.
      const std::int64_t keepFrom = at - 32;
      if (keepFrom > base_) {
        const auto drop = static_cast<std::size_t>(
            std::min<std::int64_t>(keepFrom - base_, static_cast<std::int64_t>(bytes_.size())));
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += static_cast<std::int64_t>(drop);
      }
      const std::size_t old = bytes_.size();
      bytes_.resize(old + 65536);
      const std::size_t got = stream_.Read(bytes_.data() + old, 65536);
      bytes_.resize(old + got);
      if (got == 0) eof_ = true;
    }
    return at >= base_;
  }
  std::uint8_t At(std::int64_t at) const { return bytes_[static_cast<std::size_t>(at - base_)]; }
  std::uint32_t Le32(std::int64_t at) const {
    return GetLE32(&bytes_[static_cast<std::size_t>(at - base_)]);
  }

 private:
  TStream& stream_;
  std::int64_t base_;
  std::vector<std::uint8_t> bytes_;
  bool eof_ = false;
};

struct DescriptorFound {
  std::int64_t next = 0;  // where the next header begins
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
};

}  // namespace

bool TUnzarvo::ScanLocalHeaders(TStream& stream) {
  FScanned = true;
  FreeEntries();
  const std::int64_t fileSize = stream.Size();
  std::int64_t pos = EndsWithExe(FZipName) ? SelfExtractorStart : 0;

  // The first local header: "PK\3\4" and a version-needed high byte below 10.
  {
    ForwardReader reader(stream, pos);
    std::int64_t sincePump = 0;
    for (;; ++pos) {
      if (++sincePump >= ScanPumpInterval) {
        sincePump = 0;
        PumpMessages();
      }
      if (!reader.Ensure(pos, 6)) return false;
      if (reader.Le32(pos) == LocalSignature() && reader.At(pos + 5) < 10) break;
    }
  }

  FEntries = std::make_unique<TSortedZip>(dupError);
  FSortedEntries = FEntries.get();
  int found = 0;
  for (;;) {
    stream.Seek(pos, soFromBeginning);
    auto entry = std::make_unique<TZipHeaderInfo>();
    if (!entry->ReadLocalHeader(stream)) break;
    if (HasZip64Markers(*entry)) throw EZip64Archive();
    const std::int64_t dataStart = pos + entry->LocalHeaderSize();
    std::int64_t next = dataStart + entry->CompressedSize;
    if (entry->HasDataDescriptor()) {
      if (entry->CompressedSize == 0) {
        // Written to a pipe: the sizes follow the data. The data ends where
        // a descriptor stands right before the next header and states the
        // length of what lies between.
        DescriptorFound descriptor;
        ForwardReader reader(stream, dataStart);
        std::int64_t sincePump = 0;
        bool ok = false;
        for (std::int64_t q = dataStart + 12; q <= fileSize; ++q) {
          if (++sincePump >= ScanPumpInterval) {
            sincePump = 0;
            PumpMessages();
          }
          if (q + 4 <= fileSize) {
            if (!reader.Ensure(q, 4)) break;
            const std::uint32_t sig = reader.Le32(q);
            if (sig != LocalSignature() && sig != CentralSignature() && sig != EndSignature()) {
              continue;
            }
          } else if (q < fileSize) {
            continue;
          } else {
            // The end of the file: the last entry of an archive whose
            // directory was lost ends with its descriptor.
            const std::int64_t back = std::max(dataStart, q - 16);
            if (!reader.Ensure(back, static_cast<std::size_t>(q - back))) break;
          }
          if (q - 16 >= dataStart && reader.Le32(q - 16) == DataDescriptorSignature &&
              reader.Le32(q - 8) == static_cast<std::uint32_t>(q - 16 - dataStart)) {
            descriptor = {q, reader.Le32(q - 12), reader.Le32(q - 8), reader.Le32(q - 4)};
            ok = true;
          } else if (reader.Le32(q - 8) == static_cast<std::uint32_t>(q - 12 - dataStart)) {
            descriptor = {q, reader.Le32(q - 12), reader.Le32(q - 8), reader.Le32(q - 4)};
            ok = true;
          }
          if (ok) break;
        }
        if (!ok) break;
        entry->CRC = descriptor.crc;
        entry->CompressedSize = descriptor.compressedSize;
        entry->UncompressedSize = descriptor.uncompressedSize;
        next = descriptor.next;
      } else {
        // The descriptor after the data: 16 bytes with its signature, 12
        // without. A local header that knew the sizes may still leave the
        // CRC to the descriptor (Info-ZIP storing to a pipe does).
        std::uint8_t bytes[16] = {};
        stream.Seek(next, soFromBeginning);
        const std::size_t got = stream.Read(bytes, sizeof bytes);
        const bool signed16 = got >= 4 && GetLE32(bytes) == DataDescriptorSignature;
        const std::uint8_t* values = signed16 ? bytes + 4 : bytes;
        if (got >= (signed16 ? 16u : 12u) &&
            GetLE32(values + 4) == static_cast<std::uint32_t>(entry->CompressedSize)) {
          entry->CRC = GetLE32(values);
          entry->UncompressedSize = GetLE32(values + 8);
        }
        next += signed16 ? 16 : 12;
      }
    }
    if (next > fileSize) {
      // The data runs past the end: the entry is kept so that its damage
      // shows when it is decoded, and the scan ends here.
      FEntries->AddOwned(entry);
      ++found;
      pos = fileSize;
      break;
    }
    FEntries->AddOwned(entry);
    ++found;
    pos = next;
  }

  FEndRecord->ThisDiskNumber = 0;
  FEndRecord->CentralDirDisk = 0;
  FEndRecord->EntriesOnDisk = static_cast<std::uint16_t>(found);
  FEndRecord->TotalEntries = static_cast<std::uint16_t>(found);
  FEndRecord->CentralDirOffset = pos;
  FCurrentDisk = 0;
  FDiskCount = 1;
  stream.Seek(pos, soFromBeginning);
  return true;
}

// ------------------------------------------------------------------- entries

void TUnzarvo::IndexError(int index) const {
  char text[64];
  std::snprintf(text, sizeof text, texts::IndexOutOfRange, index);
  throw EListError(text);
}

TZipHeaderInfo& TUnzarvo::EntryAt(int index) const {
  if (index < 0 || index >= GetEntryCount()) IndexError(index);
  return *FSortedEntries->Item(index);
}

int TUnzarvo::GetEntryCount() const {
  return FSortedEntries ? FSortedEntries->Count() : 0;
}

const TZipHeaderInfo& TUnzarvo::GetEntry(int index) const {
  return EntryAt(index);
}

void TUnzarvo::IndexNames() const {
  const int count = GetEntryCount();
  if (FNameIndexGeneration == FViewGeneration && static_cast<int>(FNameIndex.size()) <= count) {
    return;
  }
  FNameIndex.clear();
  FSharedNames.clear();
  FNameIndex.reserve(static_cast<std::size_t>(count));
  // Counting down leaves the first of equal names in the index.
  for (int i = count - 1; i >= 0; --i) {
    const auto [at, added] = FNameIndex.insert_or_assign(EntryAt(i).FullName(), i);
    if (!added) FSharedNames.insert(at->first);
  }
  FNameIndexGeneration = FViewGeneration;
}

int TUnzarvo::FindEntry(const std::string& fullName) const {
  IndexNames();
  const auto found = FNameIndex.find(fullName);
  return found == FNameIndex.end() ? -1 : found->second;
}

bool TUnzarvo::EntryNameIsShared(const std::string& fullName) const {
  IndexNames();
  return FSharedNames.count(fullName) != 0;
}

int TUnzarvo::FindEntryAt(int diskNumber, std::int64_t offset, const std::string& fullName) const {
  if (!FEntries || diskNumber < 0 || diskNumber > 0xFFFF || offset < 0) return -1;
  TZipHeaderInfo key;
  key.DiskNumberStart = static_cast<std::uint16_t>(diskNumber);
  key.RelativeOffset = offset;
  std::int32_t at = 0;
  if (!FEntries->Search(&key, at)) return -1;
  const TZipHeaderInfo* entry = FEntries->Item(at);
  if (entry->FullName() != fullName) return -1;
  if (FSortedEntries == FEntries.get()) return at;
  for (int i = 0; i < GetEntryCount(); ++i)
    if (FSortedEntries->Item(i) == entry) return i;
  return -1;
}

std::string TUnzarvo::GetEntryFileName(int index) const {
  return EntryAt(index).FileName();
}

std::string TUnzarvo::GetEntryFullName(int index) const {
  return EntryAt(index).FullName();
}

platform::TDateTime TUnzarvo::GetEntryDateTime(int index) const {
  return DosDateTimeToDateTime(EntryAt(index).DosDateTime).value_or(platform::Now());
}

bool TUnzarvo::EntryIsEncrypted(int index) const {
  return EntryAt(index).IsEncrypted();
}

std::string TUnzarvo::GetEntryComment(int index) {
  {
    const TZipHeaderInfo& entry = EntryAt(index);
    if (!entry.HasFileComment()) return {};
    if (entry.FileComment()) return *entry.FileComment();
  }
  OpenArchiveFile();
  TZipHeaderInfo& entry = EntryAt(index);
  std::string comment;
  if (entry.HasFileComment()) {
    std::uint8_t header[CentralHeaderFixedSize];
    TStream& stream = *FArchiveStream;
    stream.Seek(entry.CentralOffset, soFromBeginning);
    if (stream.Read(header, sizeof header) == sizeof header &&
        GetLE32(header) == CentralSignature()) {
      stream.Seek(GetLE16(header + 28) + GetLE16(header + 30), soFromCurrent);
      comment.resize(GetLE16(header + 32));
      comment.resize(stream.Read(comment.data(), comment.size()));
    }
    entry.SetFileComment(comment);
  }
  if (GetMultiMode() == mmNone) CloseArchiveFile();
  return comment;
}

void TUnzarvo::SetEntryComment(int index, const std::string& text) {
  if (GetEntryComment(index) == text) return;
  EntryAt(index).SetFileComment(text);
  FEndRecord->CommentsChanged = true;
}

std::string TUnzarvo::GetArchiveComment() {
  if (!FEndRecord->HasComment()) return {};
  if (FEndRecord->Comment()) return *FEndRecord->Comment();
  OpenArchiveFile();
  std::string comment;
  if (FEndRecord->HasComment()) {
    TStream& stream = *FArchiveStream;
    stream.Seek(FEndRecord->CommentOffset, soFromBeginning);
    comment.resize(FEndRecord->CommentLength);
    comment.resize(stream.Read(comment.data(), comment.size()));
    const bool changed = FEndRecord->CommentsChanged;
    FEndRecord->SetComment(comment);
    FEndRecord->CommentsChanged = changed;
  }
  if (GetMultiMode() == mmNone) CloseArchiveFile();
  return comment;
}

void TUnzarvo::SetArchiveComment(const std::string& text) {
  if (GetArchiveComment() == text) return;
  FEndRecord->SetComment(text);
  FEndRecord->CommentsChanged = true;
}

void TUnzarvo::SetEntrySelected(int index, bool selected) {
  TZipHeaderInfo& entry = EntryAt(index);
  if ((entry.Selected != 0) == selected) return;
  entry.Selected = selected ? 1 : 0;
  FMarkedCount += selected ? 1 : -1;
}

void TUnzarvo::ListEntries(std::vector<std::string>& list) const {
  list.clear();
  const platform::FormatSettings format = platform::CurrentFormatSettings();
  for (int i = 0; i < GetEntryCount(); ++i) {
    const TZipHeaderInfo& entry = EntryAt(i);
    int year, month, day, hour, minute, second, ms;
    const platform::TDateTime when =
        DosDateTimeToDateTime(entry.DosDateTime).value_or(platform::Now());
    platform::DecodeDate(when, year, month, day);
    platform::DecodeTime(when, hour, minute, second, ms);
    char date[16];
    std::snprintf(date, sizeof date, "%02d%c%02d%c%02d", month, format.DateSeparator, day,
                  format.DateSeparator, year % 100);
    char time[16];
    std::snprintf(time, sizeof time, "%02d%c%02d%s", hour % 12 == 0 ? 12 : hour % 12,
                  format.TimeSeparator, minute, hour < 12 ? "am" : "pm");
    const int rate = PercentOf(entry.UncompressedSize, entry.CompressedSize);
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "\t%8s\t%7s\t%8lld\t%8lld\t%3d%s\t%s\t", date, time,
                  static_cast<long long>(entry.UncompressedSize),
                  static_cast<long long>(entry.CompressedSize), rate, "%",
                  MethodName(entry.CompressionMethod));
    std::string line = entry.FileName();
    if (entry.IsEncrypted()) line += '#';
    if (entry.HasFileComment()) line += '@';
    line += numbers;
    line += entry.Directory();
    list.push_back(LowerAscii(std::move(line)));
  }
}

void TUnzarvo::ApplySortMode(TZipSortMode mode) {
  ++FViewGeneration;
  FSortedView.reset();
  FSortedEntries = FEntries.get();
  if (FEntries && mode != ByNone) {
    FSortedView = std::make_unique<TSortedZip>(dupAccept);
    FSortedView->SetOwnsItems(false);
    FSortedView->SortMode = mode;
    for (std::int32_t i = 0; i < FEntries->Count(); ++i) FSortedView->Add(FEntries->Item(i));
    FSortedEntries = FSortedView.get();
  }
  SortMode = mode;
}

// ------------------------------------------------------------ disks and parts

bool TUnzarvo::DiskLabelPasses(const std::string& name, int diskNumber) const {
  // Only spanned disks carry the writer's numbered labels.
  return GetMultiMode() != mmSpan || platform::LabelCheckPasses(name, diskNumber);
}

TStream& TUnzarvo::LoadDisk(int diskNumber) {
  FArchiveStream.reset();
  std::string name = FZipName;
  // Without a handler nobody can name another part: the archive's own
  // name would give the wrong part's bytes.
  if (!OnGetNextDisk) throw EUserCanceled(texts::CanceledNewDisk);
  for (;;) {
    OnGetNextDisk(*this, diskNumber, name);
    if (name.empty()) throw EUserCanceled(texts::CanceledNewDisk);
    if (GetCheckDiskLabels() && !DiskLabelPasses(name, diskNumber)) continue;
    if (FileIsPresent(name)) break;
    // A spanned disk may still be put in the drive; a part file that is not
    // there will not appear by asking again for the same name.
    if (GetMultiMode() != mmSpan) throw EUserCanceled(texts::CanceledNewDisk);
  }
  FArchiveStream =
      std::make_unique<TLFNFileStream>(name, FBufferSize, false, fmOpenRead | fmShareDenyWrite);
  FCurrentDisk = diskNumber - 1;
  FZipName = name;
  FArchiveStamp = StampOf(name);
  FArchiveDate =
      platform::FromTimeT(static_cast<std::time_t>(FArchiveStamp.modifiedNs / 1000000000));
  return *FArchiveStream;
}

void TUnzarvo::DefaultGetNextDisk(TUnzarvo& /*sender*/, int nextDisk, std::string& fName) {
  if (GetMultiMode() == mmSpan) {
    // Without anyone to change the disk, asking again would never end.
    if (!platform::Ui().CanPrompt()) {
      fName.clear();
      return;
    }
    platform::Ui().SetBusyCursor(false);
    const int answer = platform::Ui().MessageBox(
        texts::InsertDisk + std::to_string(nextDisk) + texts::OfMultiDiskSet, "",
        platform::MB_OKCANCEL);
    if (answer == platform::IDCANCEL) fName.clear();
    platform::Ui().SetBusyCursor(true);
    return;
  }
  char extension[16];
  std::snprintf(extension, sizeof extension, ".%03d", nextDisk);
  fName = platform::ChangeFileExt(fName, extension);
}

// -------------------------------------------------------------- decoding runs

std::size_t TUnzarvo::ReadArchive(std::uint8_t* into, std::size_t count) {
  std::size_t done = FArchiveStream->Read(into, count);
  // The data of a multi-part archive goes on at the start of the next part.
  while (done < count && FDiskCount > 1 && OnGetNextDisk && FCurrentDisk + 1 < FDiskCount) {
    LoadDisk(FCurrentDisk + 2);
    done += FArchiveStream->Read(into + done, count - done);
  }
  return done;
}

void TUnzarvo::SkipArchive(std::int64_t count) {
  if (count <= 0) return;
  if (FDiskCount <= 1) {
    FArchiveStream->Seek(count, soFromCurrent);
    return;
  }
  // Names and extra fields are short; reading them finds the next part
  // when they run over the end of one.
  std::vector<std::uint8_t> skipped(static_cast<std::size_t>(count));
  ReadArchive(skipped.data(), skipped.size());
}

std::uint8_t TUnzarvo::ReadEncryptionHeader(const std::string& password, TStream& stream) {
  std::array<std::uint8_t, TZipCipher::HeaderSize> header{};
  if (stream.Read(header.data(), header.size()) != header.size()) throw EFatalUnzipError();
  FWorkHeader->CompressedSize -= static_cast<std::int64_t>(header.size());
  return FKeys.CheckEncryptionHeader(password, header);
}

bool TUnzarvo::CheckPassword(TRunWork& /*work*/, int index) {
  // With a data descriptor the CRC was not known when the header was made,
  // so the time's high byte is the check.
  const std::uint8_t check = FWorkHeader->HasDataDescriptor()
                                 ? static_cast<std::uint8_t>(FWorkHeader->DosDateTime >> 8)
                                 : static_cast<std::uint8_t>(FWorkHeader->CRC >> 24);
  // An entry too short to hold the header cannot be decrypted with any
  // password; it is given up like a refused one.
  if (FWorkHeader->CompressedSize >= static_cast<std::int64_t>(TZipCipher::HeaderSize)) {
    // Read once: the header may end a part, and each new password is tried
    // on the same bytes.
    std::array<std::uint8_t, TZipCipher::HeaderSize> header{};
    if (ReadArchive(header.data(), header.size()) != header.size()) throw EFatalUnzipError();
    FWorkHeader->CompressedSize -= static_cast<std::int64_t>(header.size());
    for (;;) {
      // Every password, the empty one too, must pass the check byte.
      if (FKeys.CheckEncryptionHeader(ZipPassword, header) == check) {
        FCheckBytePassed = true;
        return true;
      }
      std::string password = ZipPassword;
      if (OnBadPassword) OnBadPassword(*this, index, password);
      if (password == ZipPassword) break;
      ZipPassword = password;
    }
  }
  FMessageText = texts::WrongPassword;
  bool retry = false;
  if (OnSkippingFile) OnSkippingFile(*this, srBadPassword, FWorkHeader->FullName(), index, retry);
  return false;
}

void TUnzarvo::SkipEntry(TSkipReason reason, const std::string& fName, int index,
                         const std::string& cause) {
  FMessageText = cause;
  bool retry = false;
  if (OnSkippingFile) OnSkippingFile(*this, reason, fName, index, retry);
  FTotalBytes -= FWorkHeader->UncompressedSize;
}

bool TUnzarvo::ReadLocalHeader() {
  if (FDiskCount > 1 && FWorkHeader->DiskNumberStart != FCurrentDisk) {
    LoadDisk(FWorkHeader->DiskNumberStart + 1);
  }
  FArchiveStream->Seek(FWorkHeader->RelativeOffset, soFromBeginning);
  if (ReadArchive(FLocalHeader.data(), FLocalHeader.size()) != FLocalHeader.size()) {
    throw EFatalUnzipError();
  }
  // The central directory holds the sizes, CRC and method; the local header
  // only says how far its name and extra field reach. Without its
  // signature the local header is not where the directory says, and the
  // bytes there are not the entry's data.
  if (GetLE32(FLocalHeader.data()) != LocalSignature()) return false;
  SkipArchive(GetLE16(FLocalHeader.data() + 26) + GetLE16(FLocalHeader.data() + 28));
  return true;
}

TExtractTarget TUnzarvo::DestinationOf(const TZipHeaderInfo& entry) const {
  return ExtractTargetFor(FDestDir, FRootDir, RecreateDirs, entry.Directory(), entry.FileName(),
                          HostUsesBackslashes(entry.HostSystem()));
}

void TUnzarvo::ExtractFolderEntry(TRunWork& work) {
  if (!FToMemory && RecreateDirs) {
    // A folder that cannot be made (or a hostile name) loses nothing: the
    // files inside it report their own failure.
    try {
      work.folders.Open(DestinationOf(*FWorkHeader));
    } catch (const ETargetRefused&) {
    }
  }
  ++work.extracted;
}

bool TUnzarvo::OverwriteAllowed(int index, std::string& fName, std::int64_t fileDosTime) {
  const auto entryTime = static_cast<std::int64_t>(FWorkHeader->DosDateTime);
  switch (OverwriteMode) {
    case Always:
      return true;
    case Never:
      return false;
    case ifNewer:
      return entryTime > fileDosTime;
    case ifOlder:
      return entryTime < fileDosTime;
    case Prompt:
      break;
  }
  if (OnPromptForOverwrite) {
    bool overWriteIt = false;
    OnPromptForOverwrite(*this, overWriteIt, index, fName);
    return overWriteIt;
  }
  const std::string text = texts::ReplaceExisting + FWorkHeader->FileName() + "?";
  return platform::Ui().MessageBox(text, texts::FileExistsAlert, platform::MB_YESNO) ==
         platform::IDYES;
}

bool TUnzarvo::OpenOutputFile(TRunWork& work, int index, std::string& fName,
                              const TExtractTarget& target, bool overwriteDecided) {
  if (!target.hasFile) {
    // A handler left no file name to write.
    SkipEntry(srCreateError, fName, index, texts::NoFileName);
    return false;
  }
  std::shared_ptr<const TTargetFolder> folder;
  try {
    folder = work.folders.Open(target);
  } catch (const ETargetRefused& error) {
    SkipEntry(srCreateError, fName, index, error.what());
    return false;
  }
  struct stat existing {};
  const bool exists =
      ::fstatat(folder->Handle(), target.FileName().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno == ENAMETOOLONG) {
    // A name the file system cannot hold fails this entry, not the run.
    SkipEntry(srCreateError, fName, index, std::strerror(ENAMETOOLONG));
    return false;
  }
  if (exists) {
    const std::string offered = fName;
    // Compared as DOS date-times, both in local time and two-second steps.
    if (!overwriteDecided &&
        !OverwriteAllowed(index, fName, UnixTimeToDosDateTime(existing.st_mtime))) {
      SkipEntry(srNoOverwrite, fName, index, texts::ExistingFileKept);
      return false;
    }
    if (fName != offered) {
      // The prompt's handler chose another name: that file receives the
      // data, replacing one of that name as the handler decided.
      return OpenOutputFile(work, index, fName, TargetForChosenName(FDestDir, fName), true);
    }
    // A folder cannot be replaced by a file, and a file its owner may not
    // write is replaced only when the caller allows it.
    const bool readOnly = S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0;
    if (S_ISDIR(existing.st_mode) || (readOnly && !ReplaceReadOnly)) {
      SkipEntry(srCreateError, fName, index,
                S_ISDIR(existing.st_mode) ? std::strerror(EISDIR) : texts::ReadOnlyKept);
      return false;
    }
  }
  work.replacedOwner.reset();
  if (exists && S_ISREG(existing.st_mode)) {
    work.replacedOwner = std::make_pair(existing.st_uid, existing.st_gid);
  }
  try {
    work.file = std::make_unique<TExtractFile>(std::move(folder), target.FolderName(),
                                               target.FileName(), FBufferSize, FlushFilesOnClose);
  } catch (const EStreamError& error) {
    SkipEntry(srCreateError, fName, index, error.what());
    return false;
  }
  return true;
}

void TUnzarvo::PrepareMemoryOutput(TRunWork& work) {
  const auto size = static_cast<std::uint32_t>(FWorkHeader->UncompressedSize);
  if (FTestMode) {
    work.output.Begin(TOutputTarget::Test, size, size);
    return;
  }
  std::vector<std::uint8_t>& buffer = *FMemoryBuffer;
  work.allocatedHere = !work.bufferGiven && buffer.empty();
  work.memoryAt = 0;
  work.output.Sink = [&buffer, &work](const std::uint8_t* bytes, std::size_t count) {
    // Grown as data arrives, so that a false size in a damaged header
    // costs no memory.
    if (buffer.size() < work.memoryAt + count) buffer.resize(work.memoryAt + count);
    std::memcpy(buffer.data() + work.memoryAt, bytes, count);
    work.memoryAt += count;
    return count;
  };
  work.output.Begin(TOutputTarget::Memory, size, std::max<std::uint64_t>(size, buffer.size()));
}

void TUnzarvo::PrepareFileOutput(TRunWork& work) {
  TStream& stream = work.file->Stream();
  TExtractFile& file = *work.file;
  work.output.Sink = [&stream, &file](const std::uint8_t* bytes, std::size_t count) -> std::size_t {
    try {
      return stream.Write(bytes, count);
    } catch (const EStreamError&) {
      // A full disk or a failing device ends the run; its reason goes along.
      throw ECantWriteUCF(file.WriteErrorText());
    }
  };
  const auto size = static_cast<std::uint32_t>(FWorkHeader->UncompressedSize);
  work.output.Begin(TOutputTarget::File, size);
}

bool TUnzarvo::DecodeEntry(TRunWork& work) {
  const bool encrypted = FWorkHeader->IsEncrypted();
  const auto compressed =
      static_cast<std::uint32_t>(std::max<std::int64_t>(FWorkHeader->CompressedSize, 0));
  work.input.Begin(compressed, encrypted ? &FKeys : nullptr);
  try {
    const TDecodeOutcome outcome =
        work.decoder.Decode(FWorkHeader->CompressionMethod, FWorkHeader->GeneralFlags, compressed,
                            work.input, work.output);
    if (outcome == TDecodeOutcome::UnknownMethod) {
      FMessageText = texts::UnknownMethod;
      if (!FTestMode) platform::Ui().MessageBox(FMessageText, texts::ZipError, platform::MB_OK);
    } else if (outcome == TDecodeOutcome::OutOfMemory) {
      FMessageText = texts::InflateOutOfMemory;
      platform::Ui().MessageBox(FMessageText, texts::Error, platform::MB_OK);
    } else if (outcome == TDecodeOutcome::Damaged) {
      work.damaged = true;
    }
  } catch (const EBiggerThanUncompressed&) {
    work.tooLarge = true;
    return false;
  }
  return true;
}

std::string TUnzarvo::DamageText(const TRunWork& work, std::uint32_t calculated) const {
  const auto stated = static_cast<unsigned long long>(FWorkHeader->UncompressedSize);
  char text[160];
  if (work.localMissing) return texts::LocalHeaderMissing;
  if (work.tooLarge) {
    std::snprintf(text, sizeof text, "The data decode to more than the %llu bytes the header gives",
                  stated);
  } else if (work.damaged) {
    // What the inflater held back when it stopped is dropped, so a count of
    // the bytes decoded would only mislead.
    std::snprintf(text, sizeof text,
                  "The compressed data are damaged or cut short: they do not decode to the %llu "
                  "bytes the header gives",
                  stated);
  } else if (work.output.Written() != stated) {
    // The CRCs may well agree: the sizes tell.
    std::snprintf(text, sizeof text, "The data decode to %llu bytes, not the %llu the header gives",
                  static_cast<unsigned long long>(work.output.Written()), stated);
  } else {
    std::snprintf(text, sizeof text, "bad CRC %08x (should be %08x)",
                  static_cast<unsigned>(calculated), static_cast<unsigned>(FWorkHeader->CRC));
  }
  return text;
}

void TUnzarvo::JudgeEntry(TRunWork& work, int index, const std::string& fName) {
  const std::uint32_t calculated = CrcFinal(FCrc);
  const std::uint32_t stored = FWorkHeader->CRC;
  // A size that differs is damage as a CRC that differs is: five bytes
  // stored as four gigabytes would otherwise pass.
  const bool sizeRight =
      work.output.Written() == static_cast<std::uint64_t>(FWorkHeader->UncompressedSize);
  // Nothing was decoded: an entry that stores a CRC of 0 (AES does) would
  // otherwise pass as an empty file.
  if (calculated == stored && sizeRight && !work.methodMissing) {
    if (work.file) {
      TExtractedFileInfo info =
          RetainAttributes ? AttributesOf(FWorkHeader->ExternalAttributes) : TExtractedFileInfo{};
      info.modified = DosDateTimeToUnixTime(RepairDosDateTime(FWorkHeader->DosDateTime));
      info.owner = work.replacedOwner;
      try {
        work.file->Commit(info);
      } catch (const ETargetRefused& error) {
        // The checked data could not take the entry's name.
        work.file.reset();
        SkipEntry(srCreateError, fName, index, error.what());
        return;
      }
      work.file.reset();
    }
    if (OnEndUnZip) OnEndUnZip(*this, index, fName);
    ++work.extracted;
    return;
  }
  // Nothing of a damaged entry reaches the target's name.
  work.file.reset();
  if (FWorkHeader->IsEncrypted() && !work.methodMissing && calculated != stored) {
    // A wrong password can pass the one-byte check; the CRC tells.
    if (OnBadPassword) {
      std::string password = ZipPassword;
      OnBadPassword(*this, index, password);
      if (password != ZipPassword) {
        ZipPassword = password;
        work.retry = true;
      }
    }
    // The check byte passed: a wrong password, or data damaged since.
    FMessageText = DamageText(work, calculated) + texts::WrongPasswordOrDamage;
    if (!work.retry && OnSkippingFile) {
      bool retry = false;
      OnSkippingFile(*this, srBadPassword, FWorkHeader->FullName(), index, retry);
    }
  } else {
    // An entry without a decoder keeps the message that said so.
    if (!work.methodMissing) FMessageText = DamageText(work, calculated);
    if (OnBadCRC) OnBadCRC(*this, calculated, stored, index);
  }
}

void TUnzarvo::ExtractOne(TRunWork& work, int index) {
  work.retry = false;
  work.tooLarge = false;
  FCheckBytePassed = false;
  FMessageText.clear();
  *FWorkHeader = EntryAt(index);
  if (const std::string refusal = StoredNameRefusal(FWorkHeader->FullName()); !refusal.empty()) {
    // Testing fails it too: whatever its data, no reader can write them.
    SkipEntry(srCreateError, {}, index, "The stored name " + refusal);
    return;
  }
  if (IsFolderEntry(*FWorkHeader)) {
    ExtractFolderEntry(work);
    return;
  }

  const bool localFound = ReadLocalHeader();
  if (localFound) {
    // Refused before anything is written, as an archive whose directory
    // shows the overlap is refused when it is read.
    CheckLocalOverlap(*FWorkHeader, LocalHeaderFixedSize + GetLE16(FLocalHeader.data() + 26) +
                                        GetLE16(FLocalHeader.data() + 28));
  }
  work.localMissing = !localFound;
  TExtractTarget target = DestinationOf(*FWorkHeader);
  const bool toFiles = !FToMemory && !FTestMode;
  std::string fName = toFiles ? target.FullName() : std::string();
  const std::string offered = fName;
  bool skip = false;
  if (OnStartUnZip) OnStartUnZip(*this, index, fName, skip);
  if (skip) return;
  if (toFiles && fName != offered) target = TargetForChosenName(FDestDir, fName);

  // An entry that cannot be decoded here is not asked a password for: a
  // method such as AES fails the check byte, and the right password would
  // be reported as wrong.
  work.methodMissing = !TEntryDecoder::HasMethod(FWorkHeader->CompressionMethod);
  if (FWorkHeader->IsEncrypted() && localFound && !work.methodMissing &&
      !CheckPassword(work, index))
    return;

  if (toFiles) {
    if (!OpenOutputFile(work, index, fName, target, false)) return;
    PrepareFileOutput(work);
  } else {
    PrepareMemoryOutput(work);
  }

  // The temporary file goes whatever ends the entry, unless it was put in place.
  struct DropFile {
    TRunWork& work;
    ~DropFile() { work.file.reset(); }
  } dropFile{work};
  const bool decoded = localFound && DecodeEntry(work);
  FCrc = work.output.CrcRegister();
  if (!toFiles && !FTestMode && !decoded && work.allocatedHere) FMemoryBuffer->clear();
  JudgeEntry(work, index, fName);
}

void TUnzarvo::MatchEntries(int& numFiles) {
  FTotalBytes = 0;
  FBytesDone = 0;
  if (FOnlyEntry >= 0) {
    TZipHeaderInfo& entry = EntryAt(FOnlyEntry);
    const bool folder = IsFolderEntry(entry);
    entry.Matched = folder && !RecreateDirs ? 0 : 1;
    numFiles = entry.Matched && !folder ? 1 : 0;
    if (numFiles > 0) FTotalBytes = entry.UncompressedSize;
    return;
  }
  const int count = GetEntryCount();
  numFiles = count;
  for (int i = 0; i < count; ++i) {
    TZipHeaderInfo& entry = EntryAt(i);
    entry.Matched = DoAll ? 1 : 0;
    if (IsFolderEntry(entry) && !RecreateDirs) {
      entry.Matched = 0;
    } else if (FUseMarks) {
      if (entry.Selected) {
        entry.Matched = 1;
        entry.Selected = 0;
      }
    } else {
      const std::string name = LowerAscii(entry.FullName());
      for (const std::string& pattern : FFilesList) {
        if (MatchesWildcard(LowerAscii(pattern), name)) {
          entry.Matched = 1;
          break;
        }
      }
    }
    if (entry.Matched && !IsFolderEntry(entry)) {
      FTotalBytes += entry.UncompressedSize;
    } else {
      --numFiles;
    }
  }
}

int TUnzarvo::Run(TStream& /*stream*/) {
  FCancel.store(false);
  const bool keepOpen = KeepZipOpen;
  KeepZipOpen = true;
  // A run started from inside another one's event makes tools of its own.
  std::unique_ptr<TRunTools> tools = std::move(FSpareTools);
  if (!tools) {
    tools = std::make_unique<TRunTools>(
        [this](std::uint8_t* into, std::size_t count) { return ReadArchive(into, count); },
        [this] { PumpMessages(); });
  }
  TRunWork work(std::move(tools), FSweptFolders, FBatchFolders.get());
  work.bufferGiven = FMemoryBuffer != nullptr && !FMemoryBuffer->empty();
  work.output.OnBlockWritten = [this](std::uint64_t written, std::size_t block) {
    if (OnFilePercentDone) {
      OnFilePercentDone(
          *this, PercentOf(FWorkHeader->UncompressedSize, static_cast<std::int64_t>(written)));
    }
    FBytesDone += static_cast<std::int64_t>(block);
    if (OnTotalPercentDone) OnTotalPercentDone(*this, PercentOf(FTotalBytes, FBytesDone));
  };

  // A multi-part archive is read in disk order, so that each part is asked
  // for once; one entry needs no order.
  const TZipSortMode viewOrder = SortMode;
  const bool reorder = FDiskCount > 1 && viewOrder != ByNone && FOnlyEntry < 0;
  if (reorder) ApplySortMode(ByNone);

  auto finish = [&] {
    work.output.OnBlockWritten = nullptr;
    work.output.Sink = nullptr;
    FSpareTools = std::move(work.tools);
    FFilesList.clear();
    if (reorder) ApplySortMode(viewOrder);
    if (OnUnZipComplete) OnUnZipComplete(*this, work.extracted);
    KeepZipOpen = keepOpen;
  };
  try {
    // (A batch's runs find their folders through the kept one.)
    if (!FToMemory && !FTestMode && !FDestDir.empty() && !FBatchFolders &&
        !FolderIsPresent(FDestDir)) {
      ForceFolders(FDestDir);
    }
    int numFiles = 0;
    MatchEntries(numFiles);
    bool stopNow = false;
    if (OnStartUnZipInfo) OnStartUnZipInfo(*this, numFiles, FTotalBytes, stopNow);
    if (numFiles > 0 && !stopNow) {
      const int first = FOnlyEntry >= 0 ? FOnlyEntry : 0;
      const int end = FOnlyEntry >= 0 ? FOnlyEntry + 1 : GetEntryCount();
      for (int i = first; i < end; ++i) {
        if (!DoAll && !EntryAt(i).Matched) continue;
        do {
          ExtractOne(work, i);
        } while (work.retry);
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return work.extracted;
}

int TUnzarvo::ExtractFiles() {
  FCancel.store(false);
  struct ClearCancel {
    TUnzarvo& self;
    ~ClearCancel() { self.FCancel.store(false); }
  } clearCancel{*this};
  LoadDirectory();
  OpenArchiveFile();
  const int count = Run(*FArchiveStream);
  CloseArchiveFile();
  return count;
}

int TUnzarvo::ExtractEntry(int index) {
  FCancel.store(false);
  struct ClearRun {
    TUnzarvo& self;
    ~ClearRun() {
      self.FCancel.store(false);
      self.FOnlyEntry = -1;
    }
  } clearRun{*this};
  if (index < 0 || index >= GetEntryCount()) IndexError(index);
  const std::uint64_t view = FViewGeneration;
  // Reads the directory again when the file changed since it was read.
  OpenArchiveFile();
  // Read again from a changed file, the view may hold another entry there.
  if (FViewGeneration != view) {
    CloseArchiveFile();
    return 0;
  }
  FOnlyEntry = index;
  const int count = Run(*FArchiveStream);
  CloseArchiveFile();
  return count;
}

TFolderBatch::TFolderBatch(TUnzarvo& reader) : reader_(reader) {
  reader_.FBatchFolders = std::make_unique<TTargetFolderCache>(reader_.FSweptFolders);
}

TFolderBatch::~TFolderBatch() {
  reader_.FBatchFolders.reset();
}

int TUnzarvo::ExtractToMemory(std::vector<std::uint8_t>& buffer, int index) {
  FToMemory = true;
  struct Restore {
    TUnzarvo& self;
    ~Restore() {
      self.FToMemory = false;
      self.CloseArchiveFile();
      self.FCancel.store(false);
      self.FUseMarks = false;
      self.FMemoryBuffer = nullptr;
    }
  } restore{*this};
  OpenArchiveFile();
  FFilesList.clear();
  FMemoryBuffer = &buffer;
  if (index >= 0) SetEntrySelected(index, true);
  if (!DoAll) FUseMarks = true;
  return Run(*FArchiveStream);
}

bool TUnzarvo::VerifyEntry(int index) {
  if (index < -1 || index >= GetEntryCount()) IndexError(index);
  if (index >= 0) {
    const std::uint8_t state = EntryAt(index).PasswordState;
    if (state == 1) return true;
    if (state == 2) return false;
  }
  const bool oldRecreate = RecreateDirs;
  const std::string oldDest = FDestDir;
  struct Restore {
    TUnzarvo& self;
    bool recreate;
    const std::string& dest;
    ~Restore() {
      self.FTestMode = false;
      self.RecreateDirs = recreate;
      self.FDestDir = dest;
    }
  } restore{*this, oldRecreate, oldDest};
  FTestMode = true;
  if (index >= 0) EntryAt(index).PasswordState = 2;
  RecreateDirs = true;
  FDestDir.clear();
  std::vector<std::uint8_t> placeholder;
  const int passed = ExtractToMemory(placeholder, index);
  if (index >= 0) {
    if (passed > 0 && index < GetEntryCount()) EntryAt(index).PasswordState = 1;
    return passed > 0;
  }
  return DoAll ? passed == GetEntryCount() : passed == FMarkedCount;
}

bool TUnzarvo::VerifySelected(int index) {
  const bool oldDoAll = DoAll;
  DoAll = false;
  struct Restore {
    TUnzarvo& self;
    bool doAll;
    ~Restore() { self.DoAll = doAll; }
  } restore{*this, oldDoAll};
  return VerifyEntry(index);
}

}  // namespace zip
