/*
 * Implements the stream classes on POSIX. The TStream base builds size discovery, exact-count
 * reads and writes, and copying on top of the virtual Read, Write and Seek. THandleStream maps
 * those calls onto a file descriptor and keeps the last system error for LastErrorText.
 * TFileStream opens that descriptor from a class-library file mode, and TMemoryStream keeps its
 * bytes in a vector. Read and Write report a shortfall by their count, and the Buffer wrappers
 * turn it into an exception.
 */
#include "zip/TStream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zip {

std::int64_t TStream::Size() {
  // Restores the caller's position, so the three seeks leave the stream where it was.
  const std::int64_t position = Seek(0, soFromCurrent);
  const std::int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

static std::string WithReason(std::string text, const std::string& reason) {
  return reason.empty() ? text : text + " (" + reason + ")";
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A count of 0 never calls Read or Write at all.
  if (count != 0 && Read(buffer, count) != count)
    throw EReadError(WithReason("Stream read error", LastErrorText()));
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw EWriteError(WithReason("Stream write error", LastErrorText()));
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    // Count 0 copies the whole source from its start, whatever its position was.
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is at most 64 KiB, so 150000 bytes go as 65536, 65536 and 18928.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
  std::int64_t left = count;
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(left, buffer.size()));
    source.ReadBuffer(buffer.data(), chunk);
    WriteBuffer(buffer.data(), chunk);
    left -= static_cast<std::int64_t>(chunk);
  }
  return count;
}

// THandleStream

THandleStream::~THandleStream() {
  // A destructor cannot report a failed close; writers call Close() first.
  if (handle_ >= 0) ::close(handle_);
}

void THandleStream::NoteError(const char* what) {
  // Keeps errno and its text so that LastErrorText and LastErrorCode can report them later.
  lastErrno_ = errno;
  lastError_ = std::string(what) + ": " + std::strerror(errno);
}

std::size_t THandleStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(handle_, out + done, count - done);
    if (got < 0) {
      // An interrupted call is retried. Partial reads accumulate until count is reached, the file
      // ends (0) or an error occurs.
      if (errno == EINTR) continue;
      NoteError("read");
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t THandleStream::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(handle_, in + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      NoteError("write");
      break;
    }
    if (put == 0) {
      // A write that takes nothing would loop forever, so it is reported as a full disk and
      // LastErrorText has a reason.
      errno = ENOSPC;
      NoteError("write");
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t offset, int origin) {
  // Any other origin value is taken as from the beginning.
  int whence = SEEK_SET;
  if (origin == soFromCurrent) whence = SEEK_CUR;
  if (origin == soFromEnd) whence = SEEK_END;
  const off_t position = ::lseek(handle_, static_cast<off_t>(offset), whence);
  if (position < 0) {
    NoteError("seek");
    throw EStreamError(WithReason("Seek error", lastError_));
  }
  return position;
}

void THandleStream::SetSize(std::int64_t newSize) {
  if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) {
    NoteError("truncate");
    throw EWriteError(WithReason("Stream write error", lastError_));
  }
}

std::int64_t THandleStream::Size() {
  struct stat info {};
  // Only regular files have a meaningful st_size; pipes and devices fall back to the seek-based
  // size.
  if (::fstat(handle_, &info) == 0 && S_ISREG(info.st_mode)) return info.st_size;
  return TStream::Size();
}

void THandleStream::FlushToDisk() {
  if (handle_ < 0) return;
  // EINVAL and EROFS mean the descriptor cannot be synced at all, which is not treated as a lost
  // write.
  if (::fsync(handle_) != 0 && errno != EINVAL && errno != EROFS) {
    NoteError("fsync");
    throw EWriteError(WithReason("Stream write error", lastError_));
  }
}

void THandleStream::Close() {
  if (handle_ < 0) return;
  const int handle = handle_;
  // Cleared before the close, so a raise here still leaves the stream closed and the destructor
  // does not close the number again.
  handle_ = -1;
  // close() must not be retried after EINTR on Linux: the descriptor is gone.
  if (::close(handle) != 0 && errno != EINTR) {
    NoteError("close");
    throw EWriteError(WithReason("Stream write error", lastError_));
  }
}

// TFileStream

static int OpenFlags(unsigned mode) {
  // fmCreate fills the whole high byte; otherwise only the low two bits matter. For example,
  // fmOpenReadWrite | fmShareDenyWrite is 0x22, which gives O_RDWR with the share bit dropped.
  if ((mode & 0xFF00) == fmCreate) return O_RDWR | O_CREAT | O_TRUNC;
  switch (mode & 0x3) {
    case fmOpenWrite:
      return O_WRONLY;
    case fmOpenReadWrite:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

static int OpenFile(const std::string& fileName, unsigned mode) {
  int handle;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started by exec, and an interrupted open is
    // retried.
    handle = ::open(fileName.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    const std::string reason = std::strerror(errno);
    if ((mode & 0xFF00) == fmCreate)
      throw EFCreateError("Cannot create file " + fileName + " (" + reason + ")");
    throw EFOpenError("Cannot open file " + fileName + " (" + reason + ")");
  }
  return handle;
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : THandleStream(OpenFile(fileName, mode)), fileName_(fileName) {}

TFileStream::TFileStream(int handle, const std::string& fileName)
    : THandleStream(handle), fileName_(fileName) {}

// TMemoryStream

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  // Reading at or past the end returns 0 rather than raising.
  if (position_ >= size) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, size - position_));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const auto end = static_cast<std::size_t>(position_) + count;
  // Writing past the end grows the vector first, and resize zero-fills any gap left by an earlier
  // seek beyond the end.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) {
  std::int64_t target = offset;
  if (origin == soFromCurrent) target = position_ + offset;
  if (origin == soFromEnd) target = static_cast<std::int64_t>(data_.size()) + offset;
  // Only a negative target raises; positions past the end are allowed, and a later Write fills the
  // gap.
  if (target < 0) throw EStreamError("Seek error");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  data_.resize(static_cast<std::size_t>(newSize));
  // A position beyond the new size is pulled back to it.
  position_ = std::min<std::int64_t>(position_, newSize);
}

}  // namespace zip
