#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zip/ClassLib.h"
#include "zip/TStream.h"

namespace zip {

inline constexpr int EndRecordFixedSize = 22;
inline constexpr int MaxCommentLength = 65535;

// The end of central directory record with the archive comment.
class TEndCentral : public TPersistent {
 public:
  TEndCentral() { Reset(); }
  std::string ClassName() const override { return "TEndCentral"; }

  std::uint32_t Signature = 0;
  std::uint16_t ThisDiskNumber = 0;
  std::uint16_t CentralDirDisk = 0;
  std::uint16_t EntriesOnDisk = 0;
  std::uint16_t TotalEntries = 0;
  std::int64_t CentralDirSize = 0;    // 32-bit unsigned on disk
  std::int64_t CentralDirOffset = 0;  // 32-bit unsigned on disk
  std::uint16_t CommentLength = 0;
  std::int64_t CommentOffset = 0;  // file offset of the archive comment, set by FindEndRecord
  // An archive or entry comment changed since the archive was loaded.
  bool CommentsChanged = false;

  const std::optional<std::string>& Comment() const { return comment_; }
  // An empty text leaves no comment; a longer one than the format holds is cut.
  void SetComment(const std::string& text);
  bool HasComment() const { return CommentLength != 0; }
  int EndRecordSize() const { return EndRecordFixedSize + CommentLength; }

  void Reset();
  // Copies the on-disk numbers, CommentOffset and the comment (none when the
  // source has none loaded), not CommentsChanged.
  void Assign(const TPersistent& source) override;

  // Finds the record nearest the end of the stream whose comment reaches
  // the end exactly, or else the one nearest the end (an empty stream counts
  // as found, leaving the record as it is). CommentLength is cut to the
  // bytes actually present after the record; the comment is not read, and
  // one loaded before is dropped.
  bool FindEndRecord(TStream& stream);
  // Writes the 22 bytes and the comment when one is present, declaring
  // exactly the comment bytes written. Raises when the directory's size or
  // offset does not fit the format.
  void WriteEndRecord(TStream& stream);

 protected:
  void AssignTo(TPersistent& destination) const override;

 private:
  void CopyFrom(const TEndCentral& source);

  std::optional<std::string> comment_;
};

}  // namespace zip
