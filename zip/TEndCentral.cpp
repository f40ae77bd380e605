#include "zip/TEndCentral.h"

#include <algorithm>
#include <vector>

#include "zip/LittleEndian.h"
#include "zip/TZipHeaderInfo.h"
#include "zip/ZipSignatures.h"

namespace zip {

void TEndCentral::Reset() {
  Signature = EndSignature();
  ThisDiskNumber = CentralDirDisk = EntriesOnDisk = TotalEntries = 0;
  CentralDirSize = CentralDirOffset = 0;
  CommentLength = 0;
  CommentOffset = 0;
  CommentsChanged = false;
  comment_.reset();
}

void TEndCentral::CopyFrom(const TEndCentral& s) {
  if (&s == this) return;
  Signature = s.Signature;
  ThisDiskNumber = s.ThisDiskNumber;
  CentralDirDisk = s.CentralDirDisk;
  EntriesOnDisk = s.EntriesOnDisk;
  TotalEntries = s.TotalEntries;
  CentralDirSize = s.CentralDirSize;
  CentralDirOffset = s.CentralDirOffset;
  CommentLength = s.CommentLength;
  CommentOffset = s.CommentOffset;
  // The comment always follows the source: one left from before would be
  // written out as this archive's.
  comment_.reset();
  if (s.CommentLength != 0 && s.comment_) SetComment(*s.comment_);
}

void TEndCentral::Assign(const TPersistent& source) {
  if (const auto* record = dynamic_cast<const TEndCentral*>(&source)) {
    CopyFrom(*record);
    return;
  }
  TPersistent::Assign(source);
}

void TEndCentral::AssignTo(TPersistent& destination) const {
  if (auto* record = dynamic_cast<TEndCentral*>(&destination)) {
    record->CopyFrom(*this);
    return;
  }
  TPersistent::AssignTo(destination);
}

void TEndCentral::SetComment(const std::string& text) {
  if (text.empty()) {
    comment_.reset();
    CommentLength = 0;
    return;
  }
  comment_ = text.substr(0, MaxCommentLength);
  CommentLength = static_cast<std::uint16_t>(comment_->size());
}

bool TEndCentral::FindEndRecord(TStream& stream) {
  const std::int64_t size = stream.Size();
  if (size < EndRecordFixedSize) return size == 0;
  const std::int64_t tailLength =
      std::min<std::int64_t>(size, EndRecordFixedSize + MaxCommentLength);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailLength));
  stream.Seek(size - tailLength, soFromBeginning);
  if (stream.Read(tail.data(), tail.size()) != tail.size()) return false;

  // The nearest match to the end may lie inside an archive comment. A
  // record whose comment ends exactly at the end of the file is the real
  // one; when none does (a file with bytes after its archive), the nearest
  // match is taken.
  const std::uint8_t first = EndSignatureFirstByte();
  const std::uint32_t signature = EndSignature();
  std::int64_t nearest = -1;
  std::int64_t chosen = -1;
  for (std::int64_t at = tailLength - EndRecordFixedSize; at >= 0; --at) {
    const std::uint8_t* p = tail.data() + at;
    if (*p != first || GetLE32(p) != signature) continue;
    if (nearest < 0) nearest = at;
    if (at + EndRecordFixedSize + GetLE16(p + 20) == tailLength) {
      chosen = at;
      break;
    }
  }
  if (nearest < 0) return false;
  if (chosen < 0) chosen = nearest;
  const std::uint8_t* p = tail.data() + chosen;
  ThisDiskNumber = GetLE16(p + 4);
  CentralDirDisk = GetLE16(p + 6);
  EntriesOnDisk = GetLE16(p + 8);
  TotalEntries = GetLE16(p + 10);
  CentralDirSize = GetLE32(p + 12);
  CentralDirOffset = GetLE32(p + 16);
  CommentOffset = size - tailLength + chosen + EndRecordFixedSize;
  comment_.reset();  // loaded for another archive, if at all
  // A damaged record may declare more comment than the file holds.
  CommentLength =
      static_cast<std::uint16_t>(std::min<std::int64_t>(GetLE16(p + 20), size - CommentOffset));
  return true;
}

void TEndCentral::WriteEndRecord(TStream& stream) {
  if (CentralDirSize < 0 || CentralDirSize > MaxClassicValue || CentralDirOffset < 0 ||
      CentralDirOffset > MaxClassicValue)
    throw platform::Exception("The archive is too large for the ZIP format (4 GB limit)");
  const std::string comment = comment_.value_or(std::string());
  CommentLength = static_cast<std::uint16_t>(comment.size());
  std::vector<std::uint8_t> out(EndRecordFixedSize);
  std::uint8_t* p = out.data();
  PutLE32(p, EndSignature());
  PutLE16(p + 4, ThisDiskNumber);
  PutLE16(p + 6, CentralDirDisk);
  PutLE16(p + 8, EntriesOnDisk);
  PutLE16(p + 10, TotalEntries);
  PutLE32(p + 12, static_cast<std::uint32_t>(CentralDirSize));
  PutLE32(p + 16, static_cast<std::uint32_t>(CentralDirOffset));
  PutLE16(p + 20, CommentLength);
  out.insert(out.end(), comment.begin(), comment.end());
  stream.WriteBuffer(out.data(), out.size());
}

}  // namespace zip
