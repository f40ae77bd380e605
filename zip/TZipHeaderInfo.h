#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zip/ClassLib.h"
#include "zip/TStream.h"

namespace zip {

class TZipHeaderInfo;

// Called when a central header runs off the end of one disk of a spanned
// archive; it may put the next disk's stream into the variable.
using TDiskSwitchHook = std::function<void(TZipHeaderInfo& record, TStream*& stream)>;

// General purpose flag bits the engine interprets or sets.
inline constexpr std::uint16_t FlagEncrypted = 0x0001;
inline constexpr std::uint16_t FlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t FlagUtf8Name = 0x0800;

// The largest size or offset a classic header holds: all ones in a 32-bit
// field says "see the ZIP64 record", and readers (this one too) take it so.
inline constexpr std::int64_t MaxClassicValue = 0xFFFFFFFELL;

inline constexpr int LocalHeaderFixedSize = 30;
inline constexpr int CentralHeaderFixedSize = 46;

// One archive entry as the engine keeps it in memory, read from and written
// to local and central headers.
//
// Names: in memory Directory + FileName in UTF-8 with "/" separators
// (Directory empty or ending in "/"; a folder entry has an empty FileName).
// On disk the name is CP437, or UTF-8 with flag bit 11 when CP437 cannot
// hold it. A central header's name without bit 11 is taken from CP437 only
// when its host byte is 0 (MS-DOS); other hosts store their own bytes. A
// name read from an archive keeps its exact bytes when written back
// unchanged, so a carried-over entry keeps its name, flags and host byte.
//
// Sizes and offsets are 32-bit unsigned on disk and 64-bit here; writing a
// value the format cannot hold raises instead of truncating it.
class TZipHeaderInfo : public TPersistent {
 public:
  TZipHeaderInfo() = default;
  TZipHeaderInfo(const TZipHeaderInfo& other) : TPersistent() { CopyFrom(other); }
  TZipHeaderInfo& operator=(const TZipHeaderInfo& other) {
    CopyFrom(other);
    return *this;
  }
  std::string ClassName() const override { return "TZipHeaderInfo"; }

  std::uint16_t VersionMadeBy = 20;  // low byte: format version; high byte: host system
  std::uint16_t VersionNeeded = 20;
  std::uint16_t GeneralFlags = 0;
  std::uint16_t CompressionMethod = 8;  // 8 deflate, 0 stored
  std::uint32_t DosDateTime = 0;        // repaired on reading
  std::uint32_t CRC = 0xFFFFFFFF;
  std::int64_t CompressedSize = 0;
  std::int64_t UncompressedSize = 0;
  std::uint16_t FileNameLength = 0;  // bytes of the encoded stored name
  std::uint16_t CentralExtraLength = 0;
  std::uint16_t LocalExtraLength = 0;
  std::uint16_t FileCommentLength = 0;
  std::uint16_t DiskNumberStart = 0;
  std::uint16_t InternalAttributes = 1;
  std::uint32_t ExternalAttributes = 32;  // the DOS archive attribute
  std::int64_t RelativeOffset = 0;        // of the local header
  std::int64_t CentralOffset = 0;         // where the central header was read; 0 otherwise
  // Run-time state, never written: chosen for the current extraction; the
  // password test state (0 not tested, 1 passed, 2 failed or being tested);
  // selected by the caller.
  std::uint8_t Matched = 0;
  std::uint8_t PasswordState = 0;
  std::uint8_t Selected = 0;

  const std::string& FileName() const { return fileName_; }
  const std::string& Directory() const { return directory_; }
  std::string FullName() const { return directory_ + fileName_; }
  void SetFileName(const std::string& name);
  // Adds the trailing "/" to a non-empty folder that lacks it.
  void SetDirectory(const std::string& folder);

  const std::optional<std::string>& FileComment() const { return fileComment_; }
  // An empty or absent text clears the comment and its length.
  void SetFileComment(const std::optional<std::string>& text);
  bool HasFileComment() const { return FileCommentLength != 0; }

  bool IsEncrypted() const { return (GeneralFlags & FlagEncrypted) != 0; }
  bool HasDataDescriptor() const { return (GeneralFlags & FlagDataDescriptor) != 0; }
  int HostSystem() const { return VersionMadeBy >> 8; }
  int LocalHeaderSize() const { return LocalHeaderFixedSize + FileNameLength + LocalExtraLength; }
  int CentralHeaderSize() const {
    return CentralHeaderFixedSize + FileNameLength + CentralExtraLength + FileCommentLength;
  }

  void Reset();
  void Assign(const TPersistent& source) override;

  // Read one header at the stream's position. On failure the stream is
  // back where it was and the record is unchanged.
  bool ReadCentralHeader(TStream*& stream, const TDiskSwitchHook& diskSwitch = {});
  bool ReadCentralHeader(TStream& stream);
  // Leaves the stream just after the name: the local extra field is the
  // caller's (LocalExtraLength says how long it is).
  bool ReadLocalHeader(TStream& stream);

  // Write the header, the name and the given extra field, declaring exactly
  // the extra field and comment bytes written (the lengths in the record
  // follow). The central header writes the comment when one is loaded.
  // WriteLocalHeader first sets RelativeOffset to the stream's position.
  void WriteCentralHeader(TStream& stream, std::span<const std::uint8_t> extra = {});
  void WriteLocalHeader(TStream& stream, std::span<const std::uint8_t> extra = {});
  // The bytes WriteLocalHeader writes, for a header mended where it lies.
  std::vector<std::uint8_t> LocalHeaderBytes(std::span<const std::uint8_t> extra = {});

  // The stored name's bytes as they go into a header (bit 11 of the flags
  // is brought in line with them).
  std::string EncodedName();
  // Whether both records carry the same name: the bytes read from their
  // headers when both were read, else the names in memory.
  bool SameStoredName(const TZipHeaderInfo& other) const;

 protected:
  void AssignTo(TPersistent& destination) const override;

 private:
  void CopyFrom(const TZipHeaderInfo& source);
  void SplitName(const std::string& name);
  void NameChanged();
  void CheckWritable() const;

  std::string fileName_;
  std::string directory_;
  std::optional<std::string> fileComment_;
  // The name's bytes as read from a header while the name is unchanged.
  std::optional<std::string> storedName_;
};

}  // namespace zip
