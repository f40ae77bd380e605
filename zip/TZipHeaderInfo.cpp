/*
 * Holds one ZIP entry's header fields and moves them between those fields and the central and
 * local header records of a stream. The readers keep the raw name bytes in storedName_ next to the
 * split directory and file name, so a record read from an archive writes its name back byte for
 * byte. The setters drop those bytes, and EncodedName then chooses a fresh encoding, setting bit
 * 11 and the host byte of VersionMadeBy to match. The writers check the 32-bit and 16-bit limits
 * before anything is written, and each header goes out in one write.
 */
#include "zip/TZipHeaderInfo.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/CodePages.h"
#include "zip/LittleEndian.h"
#include "zip/ZipSignatures.h"
#include "zip/ZipUtils.h"

namespace zip {

namespace {

// Host-system codes, kept in the high byte of VersionMadeBy.
constexpr int HostMsDos = 0;
constexpr int HostUnix = 3;

// Caps a length at 65535 so a 16-bit length field cannot wrap: 70000 gives 65535, not 70000 -
// 65536 = 4464.
std::uint16_t ClampedLength(std::size_t length) {
  return static_cast<std::uint16_t>(
      std::min<std::size_t>(length, std::numeric_limits<std::uint16_t>::max()));
}

// The bytes a new name goes out as: a plain ASCII name as it is, every
// other name as its own bytes (utf8 set). Linux's unzip and 7z restore a
// CP437 name as bytes that are no valid UTF-8 name, so CP437 is only ever
// read. A backslash is part of a Linux file name, while readers split the
// name of an MS-DOS entry at it, so such a name also keeps its own bytes
// and goes out as a Unix entry's.
platform::OemText EncodeName(const std::string& name) {
  // Only a name with every byte below 0x80 and no backslash counts as plain: "dir\\a.txt" is not
  // plain and goes out with utf8 set.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '\\';
  });
  return {name, !plain};
}

}  // namespace

// Copies from a default-constructed record, so every field CopyFrom lists goes back to its
// default, the cached stored name included.
void TZipHeaderInfo::Reset() {
  CopyFrom(TZipHeaderInfo());
}

void TZipHeaderInfo::CopyFrom(const TZipHeaderInfo& s) {
  if (&s == this) return;
  VersionMadeBy = s.VersionMadeBy;
  VersionNeeded = s.VersionNeeded;
  GeneralFlags = s.GeneralFlags;
  CompressionMethod = s.CompressionMethod;
  DosDateTime = s.DosDateTime;
  CRC = s.CRC;
  CompressedSize = s.CompressedSize;
  UncompressedSize = s.UncompressedSize;
  FileNameLength = s.FileNameLength;
  CentralExtraLength = s.CentralExtraLength;
  LocalExtraLength = s.LocalExtraLength;
  FileCommentLength = s.FileCommentLength;
  DiskNumberStart = s.DiskNumberStart;
  InternalAttributes = s.InternalAttributes;
  ExternalAttributes = s.ExternalAttributes;
  RelativeOffset = s.RelativeOffset;
  CentralOffset = s.CentralOffset;
  Matched = s.Matched;
  PasswordState = s.PasswordState;
  Selected = s.Selected;
  // The cached raw name is copied too, so SameStoredName and EncodedName treat the copy as the
  // same stored entry.
  fileName_ = s.fileName_;
  directory_ = s.directory_;
  fileComment_ = s.fileComment_;
  storedName_ = s.storedName_;
}

void TZipHeaderInfo::Assign(const TPersistent& source) {
  if (const auto* record = dynamic_cast<const TZipHeaderInfo*>(&source)) {
    CopyFrom(*record);
    return;
  }
  TPersistent::Assign(source);
}

void TZipHeaderInfo::AssignTo(TPersistent& destination) const {
  if (auto* record = dynamic_cast<TZipHeaderInfo*>(&destination)) {
    record->CopyFrom(*this);
    return;
  }
  TPersistent::AssignTo(destination);
}

// Dropping the cached bytes makes the next EncodedName encode FullName afresh; FileNameLength is
// set from that encoding, clamped to 65535.
void TZipHeaderInfo::NameChanged() {
  storedName_.reset();
  FileNameLength = ClampedLength(EncodeName(FullName()).bytes.size());
}

void TZipHeaderInfo::SetFileName(const std::string& name) {
  // An unchanged name returns before NameChanged, so a record read from an archive keeps its
  // stored name bytes and flags.
  if (name == fileName_) return;
  fileName_ = name;
  NameChanged();
}

void TZipHeaderInfo::SetDirectory(const std::string& folder) {
  std::string value = folder;
  // A '/' is appended before the comparison, so setting "docs" when the directory is already
  // "docs/" changes nothing.
  if (!value.empty() && value.back() != '/') value += '/';
  if (value == directory_) return;
  directory_ = value;
  NameChanged();
}

void TZipHeaderInfo::SetFileComment(const std::optional<std::string>& text) {
  // An absent or empty comment both leave no comment and a length of 0; a longer text is cut to
  // 65535 bytes.
  if (text && !text->empty()) {
    fileComment_ = *text;
    FileCommentLength = ClampedLength(text->size());
    fileComment_->resize(FileCommentLength);
  } else {
    fileComment_.reset();
    FileCommentLength = 0;
  }
}

// Sets the two parts directly, without NameChanged; the readers store the raw bytes themselves
// afterwards. "a/b/c.txt" gives "a/b/" and "c.txt", and "a/b/" gives an empty file name.
void TZipHeaderInfo::SplitName(const std::string& name) {
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) {
    directory_.clear();
    fileName_ = name;
  } else {
    directory_ = name.substr(0, slash + 1);
    fileName_ = name.substr(slash + 1);
  }
}

std::string TZipHeaderInfo::EncodedName() {
  // Stored bytes go back exactly as read, and the flags and host byte read with them are left
  // alone.
  if (storedName_) return *storedName_;
  const std::string name = FullName();
  const platform::OemText encoded = EncodeName(name);
  if (encoded.utf8 && !platform::IsValidUtf8(name)) {
    // A Linux file name that is not UTF-8: bit 11 would be a lie, and
    // readers that trust it refuse the whole archive. A Unix entry's name
    // without bit 11 is taken as the bytes it is.
    GeneralFlags &= static_cast<std::uint16_t>(~FlagUtf8Name);
    // Keeps the low byte of VersionMadeBy and puts the Unix host code in the high byte: 0x0014
    // becomes 0x0314.
    VersionMadeBy = static_cast<std::uint16_t>(HostUnix << 8 | (VersionMadeBy & 0xFF));
  } else if (encoded.utf8) {
    GeneralFlags |= FlagUtf8Name;
    // Info-ZIP's unzip turns the name of an MS-DOS entry from OEM to ANSI
    // even when bit 11 says it is UTF-8, which garbles it; as a Unix entry
    // it is taken as it stands, and its high attribute bits, which hold the
    // Unix mode, are honoured.
    VersionMadeBy = static_cast<std::uint16_t>(HostUnix << 8 | (VersionMadeBy & 0xFF));
  } else {
    GeneralFlags &= static_cast<std::uint16_t>(~FlagUtf8Name);
  }
  return encoded.bytes;
}

bool TZipHeaderInfo::SameStoredName(const TZipHeaderInfo& other) const {
  // Raw bytes are compared only when both records carry them; otherwise the full names are
  // compared.
  if (storedName_ && other.storedName_) return *storedName_ == *other.storedName_;
  return FullName() == other.FullName();
}

bool TZipHeaderInfo::ReadCentralHeader(TStream& stream) {
  TStream* variable = &stream;
  return ReadCentralHeader(variable);
}

// The stream is a pointer passed by reference so that diskSwitch can put the next disk's stream in
// its place. Reading nothing, or a cut-off header that starts with the signature, means the record
// goes on in the next part, and the rest is read into h after the bytes already got.
bool TZipHeaderInfo::ReadCentralHeader(TStream*& stream, const TDiskSwitchHook& diskSwitch) {
  const std::int64_t start = stream->Position();
  std::uint8_t h[CentralHeaderFixedSize];
  std::size_t got = stream->Read(h, sizeof h);
  if (diskSwitch &&
      (got == 0 || (got < sizeof h && got >= 4 && GetLE32(h) == CentralSignature()))) {
    diskSwitch(*this, stream);
    got += stream->Read(h + got, sizeof h - got);
  }
  // On any failure the stream goes back to where the header began, so the caller can try another
  // record type there.
  auto fail = [&] {
    stream->Seek(start, soFromBeginning);
    return false;
  };
  if (got != sizeof h || GetLE32(h) != CentralSignature()) return fail();

  const std::uint16_t flags = GetLE16(h + 8);
  const std::uint16_t nameLength = GetLE16(h + 28);
  const std::uint16_t extraLength = GetLE16(h + 30);
  const std::uint16_t commentLength = GetLE16(h + 32);
  std::string raw(nameLength, '\0');
  if (nameLength != 0 && stream->Read(raw.data(), nameLength) != nameLength) return fail();
  // The extra field and the comment are skipped, not kept, which is why fileComment_ is cleared
  // below.
  stream->Seek(static_cast<std::int64_t>(extraLength) + commentLength, soFromCurrent);

  VersionMadeBy = GetLE16(h + 4);
  VersionNeeded = GetLE16(h + 6);
  GeneralFlags = flags;
  CompressionMethod = GetLE16(h + 10);
  DosDateTime = RepairDosDateTime(GetLE32(h + 12));
  CRC = GetLE32(h + 16);
  CompressedSize = GetLE32(h + 20);
  UncompressedSize = GetLE32(h + 24);
  FileNameLength = nameLength;
  CentralExtraLength = extraLength;
  FileCommentLength = commentLength;
  DiskNumberStart = GetLE16(h + 34);
  InternalAttributes = GetLE16(h + 36);
  ExternalAttributes = GetLE32(h + 38);
  RelativeOffset = GetLE32(h + 42);
  // Remembers where this central header began in the stream.
  CentralOffset = start;
  // HostSystem is called only after VersionMadeBy has been set from this header. OEM decoding
  // applies just to an MS-DOS entry without bit 11.
  const bool fromOem = (flags & FlagUtf8Name) == 0 && HostSystem() == HostMsDos;
  if (fromOem) {
    SplitName(platform::OemToAnsi(raw));
  } else {
    SplitName(raw);
  }
  // The raw bytes stay cached, so writing this record again reproduces its name exactly.
  storedName_ = std::move(raw);
  fileComment_.reset();
  Matched = 0;
  Selected = 0;
  return true;
}

// A local header has no made-by, comment, disk or attribute fields, so those are zeroed. The
// stream is left at the start of the local extra field, which is not skipped.
bool TZipHeaderInfo::ReadLocalHeader(TStream& stream) {
  const std::int64_t start = stream.Position();
  std::uint8_t h[LocalHeaderFixedSize];
  auto fail = [&] {
    stream.Seek(start, soFromBeginning);
    return false;
  };
  if (stream.Read(h, sizeof h) != sizeof h || GetLE32(h) != LocalSignature()) return fail();
  const std::uint16_t flags = GetLE16(h + 6);
  const std::uint16_t nameLength = GetLE16(h + 26);
  std::string raw(nameLength, '\0');
  if (nameLength != 0 && stream.Read(raw.data(), nameLength) != nameLength) return fail();

  VersionMadeBy = 0;
  VersionNeeded = GetLE16(h + 4);
  GeneralFlags = flags;
  CompressionMethod = GetLE16(h + 8);
  DosDateTime = RepairDosDateTime(GetLE32(h + 10));
  CRC = GetLE32(h + 14);
  CompressedSize = GetLE32(h + 18);
  UncompressedSize = GetLE32(h + 22);
  FileNameLength = nameLength;
  LocalExtraLength = GetLE16(h + 28);
  FileCommentLength = 0;
  DiskNumberStart = 0;
  InternalAttributes = 0;
  ExternalAttributes = 0;
  CentralOffset = 0;
  RelativeOffset = start;
  // With no host byte to consult, a name without bit 11 is always decoded from OEM.
  if (flags & FlagUtf8Name) {
    SplitName(raw);
  } else {
    SplitName(platform::OemToAnsi(raw));
  }
  storedName_ = std::move(raw);
  fileComment_.reset();
  Matched = 0;
  Selected = 0;
  return true;
}

void TZipHeaderInfo::CheckWritable() const {
  // Checked before the values are cast to 32 bits in the writers; a negative or too-large size or
  // offset throws rather than wrapping.
  constexpr std::int64_t limit = MaxClassicValue;
  if (CompressedSize < 0 || CompressedSize > limit || UncompressedSize < 0 ||
      UncompressedSize > limit || RelativeOffset < 0 || RelativeOffset > limit)
    throw platform::Exception("The entry " + FullName() +
                              " is too large for the ZIP format (4 GB limit)");
}

// Throws rather than clamping, so a name, comment or extra field is never cut short while being
// written.
static void CheckLength(std::size_t length, const std::string& name) {
  if (length > 0xFFFF)
    throw platform::Exception("The name, comment or extra field of the entry " + name +
                              " is too long for the ZIP format");
}

void TZipHeaderInfo::WriteCentralHeader(TStream& stream, std::span<const std::uint8_t> extra) {
  CheckWritable();
  // EncodedName runs first because it may change GeneralFlags and VersionMadeBy, which are written
  // below.
  const std::string name = EncodedName();
  const std::string comment = fileComment_.value_or(std::string());
  CheckLength(name.size(), FullName());
  CheckLength(extra.size(), FullName());
  CheckLength(comment.size(), FullName());
  // The length fields are set from the bytes actually appended, so the header always matches its
  // own variable part.
  FileNameLength = static_cast<std::uint16_t>(name.size());
  CentralExtraLength = static_cast<std::uint16_t>(extra.size());
  FileCommentLength = static_cast<std::uint16_t>(comment.size());

  std::vector<std::uint8_t> out(CentralHeaderFixedSize);
  std::uint8_t* h = out.data();
  PutLE32(h, CentralSignature());
  PutLE16(h + 4, VersionMadeBy);
  PutLE16(h + 6, VersionNeeded);
  PutLE16(h + 8, GeneralFlags);
  PutLE16(h + 10, CompressionMethod);
  PutLE32(h + 12, DosDateTime);
  PutLE32(h + 16, CRC);
  PutLE32(h + 20, static_cast<std::uint32_t>(CompressedSize));
  PutLE32(h + 24, static_cast<std::uint32_t>(UncompressedSize));
  PutLE16(h + 28, FileNameLength);
  PutLE16(h + 30, CentralExtraLength);
  PutLE16(h + 32, FileCommentLength);
  PutLE16(h + 34, DiskNumberStart);
  PutLE16(h + 36, InternalAttributes);
  PutLE32(h + 38, ExternalAttributes);
  PutLE32(h + 42, static_cast<std::uint32_t>(RelativeOffset));
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), comment.begin(), comment.end());
  stream.WriteBuffer(out.data(), out.size());
}

void TZipHeaderInfo::WriteLocalHeader(TStream& stream, std::span<const std::uint8_t> extra) {
  // The offset is taken from the stream position just before writing, so it records where this
  // header really starts.
  RelativeOffset = stream.Position();
  const std::vector<std::uint8_t> out = LocalHeaderBytes(extra);
  stream.WriteBuffer(out.data(), out.size());
}

// Builds the local header without writing it, which lets the writer mend a header still in the
// output's buffer. It runs the same checks and encoding as WriteLocalHeader.
std::vector<std::uint8_t> TZipHeaderInfo::LocalHeaderBytes(std::span<const std::uint8_t> extra) {
  CheckWritable();
  const std::string name = EncodedName();
  CheckLength(name.size(), FullName());
  CheckLength(extra.size(), FullName());
  FileNameLength = static_cast<std::uint16_t>(name.size());
  LocalExtraLength = static_cast<std::uint16_t>(extra.size());

  std::vector<std::uint8_t> out(LocalHeaderFixedSize);
  std::uint8_t* h = out.data();
  PutLE32(h, LocalSignature());
  PutLE16(h + 4, VersionNeeded);
  PutLE16(h + 6, GeneralFlags);
  PutLE16(h + 8, CompressionMethod);
  PutLE32(h + 10, DosDateTime);
  PutLE32(h + 14, CRC);
  PutLE32(h + 18, static_cast<std::uint32_t>(CompressedSize));
  PutLE32(h + 22, static_cast<std::uint32_t>(UncompressedSize));
  PutLE16(h + 26, FileNameLength);
  PutLE16(h + 28, LocalExtraLength);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace zip
