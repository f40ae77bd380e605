#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zip/ClassLib.h"

namespace zip {

// Seek origins, numbered as the class library numbers them.
enum TSeekOrigin : int { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// The class library's stream interface: every record and codec of the zip
// engine reads and writes through it. Positions and sizes are 64-bit.
class TStream : public TObject {
 public:
  std::string ClassName() const override { return "TStream"; }

  // Bytes delivered or accepted; fewer than asked only at the end of the
  // data (Read) or when the medium failed (Write).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual void SetSize(std::int64_t /*newSize*/) {}
  // The size, found by a seek to the end and back.
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soFromBeginning); }

  // Read or write exactly count bytes or raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  void WriteBuffer(std::string_view bytes) { WriteBuffer(bytes.data(), bytes.size()); }

  // Copies count bytes from source's position (count 0: the whole source,
  // from its start); raises when source ends early or a write fails.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  // Why the last read or write fell short, when the stream knows ("" when not).
  virtual std::string LastErrorText() const { return {}; }
  // The system's error number behind that (0 when the stream does not know).
  virtual int LastErrorCode() const { return 0; }
};

// File modes of the class library. The share bits are accepted and ignored:
// POSIX has no share modes.
inline constexpr unsigned fmCreate = 0xFF00;
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyNone = 0x0040;

// A stream over an open file descriptor that it owns.
class THandleStream : public TStream {
 public:
  std::string ClassName() const override { return "THandleStream"; }
  ~THandleStream() override;
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t newSize) override;
  std::int64_t Size() override;
  std::string LastErrorText() const override { return lastError_; }
  int LastErrorCode() const override { return lastErrno_; }

  int Handle() const { return handle_; }
  // Forces the file's data to the disk; raises EWriteError when that fails.
  void FlushToDisk();
  // Closes the file; raises EWriteError when the system reports a failure
  // (a lost write shows up here on some file systems). Later calls do nothing.
  void Close();

 protected:
  explicit THandleStream(int handle) : handle_(handle) {}
  void NoteError(const char* what);
  // Leaves the descriptor open: for a stream over one that another owns.
  void Detach() { handle_ = -1; }

 private:
  int handle_ = -1;
  std::string lastError_;
  int lastErrno_ = 0;
};

// A named file opened with one of the file modes above. fmCreate creates or
// truncates it (mode 0666 less the umask); failures raise EFCreateError
// "Cannot create file NAME" or EFOpenError "Cannot open file NAME", followed
// by the system's reason.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& fileName, unsigned mode);
  // Takes over handle, a file the caller opened as fileName.
  TFileStream(int handle, const std::string& fileName);
  std::string ClassName() const override { return "TFileStream"; }
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// A stream over a block of memory that grows as it is written.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}
  std::string ClassName() const override { return "TMemoryStream"; }

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t newSize) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  const std::vector<std::uint8_t>& Data() const { return data_; }
  std::string Bytes() const { return std::string(data_.begin(), data_.end()); }

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

}  // namespace zip
