#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "zip/TStream.h"

namespace zip {

// One memory buffer in front of another stream (the source), so that the
// many small reads and writes of header parsing and of the codecs reach the
// file in blocks. A byte just read can be pushed back.
//
// The logical position is the source's position plus BufferedOffset():
// while reading, the source is ahead by the bytes not yet consumed; while
// writing, it is behind by the bytes not yet written out.
class TS_BufferStream : public TStream {
 public:
  enum TBufferState : std::uint8_t { Idle = 0, Reading = 1, Writing = 2 };

  // The source is not owned and must outlive the stream.
  TS_BufferStream(TStream& source, std::size_t bufferSize);
  // The same over a source known to stand at sourcePosition, which is then
  // not asked for it.
  TS_BufferStream(TStream& source, std::size_t bufferSize, std::int64_t sourcePosition);
  // Writes out pending bytes (errors cannot be reported here: writers call
  // Close() on a file stream, or FlushBuffer() and check it).
  ~TS_BufferStream() override;
  TS_BufferStream(const TS_BufferStream&) = delete;
  TS_BufferStream& operator=(const TS_BufferStream&) = delete;

  std::string ClassName() const override { return "TS_BufferStream"; }

  std::size_t Read(void* buffer, std::size_t count) override;
  // Raises EWriteError when the source does not take the bytes: a write
  // never reports bytes as accepted that can no longer reach the file.
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Raises "Invalid seek origin (%d)" for an unknown origin and "Seek error"
  // when pending bytes cannot be written out before moving.
  std::int64_t Seek(std::int64_t offset, int origin) override;
  // The logical size: bytes still in the buffer beyond the source's end count.
  std::int64_t Size() override;
  std::string LastErrorText() const override { return source_->LastErrorText(); }
  int LastErrorCode() const override { return source_->LastErrorCode(); }

  // Reads up to a buffer's worth from the source; true when it read anything.
  // Pending written bytes go out first, so that none is dropped.
  virtual bool FillBuffer();
  // Writes the pending bytes to the source; true when it took them all.
  virtual bool FlushBuffer();
  // Replaces the bytes at position with bytes when all of them are still
  // in the buffer waiting to be written out; false, and nothing changed,
  // otherwise. Unlike a seek there and back, it writes nothing out early.
  bool RewritePending(std::int64_t position, std::span<const std::uint8_t> bytes);
  // Makes the next read return value; "Putback overflow" (EStreamError)
  // when no byte was read from the buffer before.
  virtual void PutBack(std::uint8_t value);

  std::int64_t BufferedOffset() const;
  TBufferState State() const { return state_; }
  std::size_t BufferSize() const { return bufferSize_; }
  bool Written() const { return written_; }
  bool FlushOnDestroy() const { return flushOnDestroy_; }
  void SetFlushOnDestroy(bool value) { flushOnDestroy_ = value; }
  // Set once a write to the source failed; the stream's owner must not
  // report success after that.
  bool Failed() const { return failed_; }

  std::function<void(TS_BufferStream&)> OnFillBuffer;
  std::function<void(TS_BufferStream&)> OnFlushBuffer;

 protected:
  virtual void DoFillBuffer();
  virtual void DoFlushBuffer();
  TStream& Source() { return *source_; }
  // Writes out pending bytes, raising when that fails.
  void FlushOrRaise();

 private:
  std::size_t ReadDirect(std::uint8_t* out, std::size_t count);

  TStream* source_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t bufferSize_;
  std::size_t current_ = 0;  // next byte to read or write (meaningful unless state_ is Idle)
  std::size_t bufferEnd_ = 0;
  std::int64_t sourcePosition_ = 0;  // where the source stands, kept here to spare system calls
  TBufferState state_ = Idle;
  // A byte pushed back in place of the one read: the buffer no longer holds
  // the source's bytes, so a seek may not move inside it.
  bool bufferAltered_ = false;
  bool flushOnDestroy_ = false;
  bool written_ = false;
  bool failed_ = false;
};

}  // namespace zip
