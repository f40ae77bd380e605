/*
 * Puts one memory buffer between callers and a source stream, and keeps in sourcePosition_ where
 * the source stands so the logical position can be worked out without asking the source. The
 * buffer is in one of three states: Reading holds bytes fetched ahead of the caller, Writing holds
 * bytes not yet sent, and Idle holds nothing usable. Read, Write and Seek move between these
 * states. Pending bytes are written out before a refill or a source seek, and the source is sought
 * back to the logical position before a write that follows reads. Large transfers skip the buffer,
 * and the OnFillBuffer and OnFlushBuffer hooks run after each FillBuffer and FlushBuffer.
 */
#include "zip/TS_BufferStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zip {

// Asks the source once for its position; the other constructor takes the caller's value instead.
TS_BufferStream::TS_BufferStream(TStream& source, std::size_t bufferSize)
    : TS_BufferStream(source, bufferSize, source.Position()) {}

// A requested size of 0 is raised to 1, so the buffer always has a slot and the division in Write
// never divides by zero.
TS_BufferStream::TS_BufferStream(TStream& source, std::size_t bufferSize,
                                 std::int64_t sourcePosition)
    : source_(&source),
      // Never read before it is filled: zeroing it would cost every file
      // opened as much as reading a small one.
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(bufferSize, 1))),
      bufferSize_(std::max<std::size_t>(bufferSize, 1)),
      sourcePosition_(sourcePosition) {}

// Pending bytes go out before the optional sync, and an exception from either is swallowed; a
// short write here only leaves failed_ set.
TS_BufferStream::~TS_BufferStream() {
  try {
    if (state_ == Writing) FlushBuffer();
    if (flushOnDestroy_ && written_)
      if (auto* handle = dynamic_cast<THandleStream*>(source_)) handle->FlushToDisk();
  } catch (const std::exception&) {
    // Nothing can be reported from a destructor; see Close() of the file stream.
  }
}

// While reading, the result is minus the unread bytes. For example, bufferEnd_ 4096 and current_
// 100 give -3996, so a source at 8192 means logical position 4196. While writing, the result is
// the pending byte count.
std::int64_t TS_BufferStream::BufferedOffset() const {
  switch (state_) {
    case Reading:
      return -static_cast<std::int64_t>(bufferEnd_ - current_);
    case Writing:
      return static_cast<std::int64_t>(current_);
    default:
      return 0;
  }
}

bool TS_BufferStream::FillBuffer() {
  if (state_ == Writing) FlushOrRaise();
  // The source may return anything from 0 to bufferSize_; 0 (end of source) leaves the stream
  // Idle, so the next Read asks the source again.
  const std::size_t got = source_->Read(buffer_.get(), bufferSize_);
  sourcePosition_ += static_cast<std::int64_t>(got);
  current_ = 0;
  bufferEnd_ = got;
  bufferAltered_ = false;
  state_ = got > 0 ? Reading : Idle;
  DoFillBuffer();
  return got > 0;
}

bool TS_BufferStream::FlushBuffer() {
  // Idle and Reading have nothing pending, so they report success without touching the source.
  if (state_ != Writing) return true;
  const std::size_t pending = current_;
  const std::size_t put = source_->Write(buffer_.get(), pending);
  // Advances by what the source took, not by what was pending, so sourcePosition_ still matches
  // the source after a short write.
  sourcePosition_ += static_cast<std::int64_t>(put);
  current_ = 0;
  state_ = Idle;
  if (put != pending) failed_ = true;
  DoFlushBuffer();
  return put == pending;
}

void TS_BufferStream::FlushOrRaise() {
  if (!FlushBuffer()) {
    // Uses the same message form as TStream::WriteBuffer, adding the source's reason when it has
    // one.
    std::string reason = source_->LastErrorText();
    throw EWriteError(reason.empty() ? "Stream write error"
                                     : "Stream write error (" + reason + ")");
  }
}

bool TS_BufferStream::RewritePending(std::int64_t position, std::span<const std::uint8_t> bytes) {
  // Pending bytes start at sourcePosition_, since the source lags behind them.
  if (state_ != Writing || position < sourcePosition_) return false;
  const auto offset = static_cast<std::size_t>(position - sourcePosition_);
  // For example, sourcePosition_ 1000 with current_ 50 holds 1000..1049, so 10 bytes at 1040 fit
  // and 11 do not. The size test is written as a subtraction so that offset plus size cannot
  // overflow.
  if (offset > current_ || bytes.size() > current_ - offset) return false;
  if (!bytes.empty()) std::memcpy(buffer_.get() + offset, bytes.data(), bytes.size());
  return true;
}

void TS_BufferStream::PutBack(std::uint8_t value) {
  // After a seek or a write the state is not Reading, so a pushback then raises.
  if (state_ != Reading || current_ == 0) throw EStreamError("Putback overflow");
  --current_;
  // Pushing back the byte that was read keeps the buffer equal to the source, so seeks inside it
  // stay allowed.
  if (buffer_[current_] != value) bufferAltered_ = true;
  buffer_[current_] = value;
}

void TS_BufferStream::DoFillBuffer() {
  if (OnFillBuffer) OnFillBuffer(*this);
}

void TS_BufferStream::DoFlushBuffer() {
  if (OnFlushBuffer) OnFlushBuffer(*this);
}

// A read of at least a buffer's worth goes to the source in one call; its
// last bytes stay in the buffer so that a byte can still be pushed back.
std::size_t TS_BufferStream::ReadDirect(std::uint8_t* out, std::size_t count) {
  const std::size_t got = source_->Read(out, count);
  sourcePosition_ += static_cast<std::int64_t>(got);
  const std::size_t kept = std::min(got, bufferSize_);
  // For example, 10000 bytes read with a 4096-byte buffer keep bytes 5904..9999, so current_
  // equals bufferEnd_ and BufferedOffset is 0, which matches the source.
  std::memcpy(buffer_.get(), out + got - kept, kept);
  current_ = kept;
  bufferEnd_ = kept;
  bufferAltered_ = false;
  state_ = kept > 0 ? Reading : Idle;
  return got;
}

std::size_t TS_BufferStream::Read(void* buffer, std::size_t count) {
  if (state_ == Writing) FlushOrRaise();
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // Refills only once the buffer is exhausted, so leftover bytes are served first. With 100
    // unread bytes and 5000 asked, 100 come from the buffer and the other 4900 go direct.
    if (state_ != Reading || current_ == bufferEnd_) {
      if (count - done >= bufferSize_) {
        const std::size_t got = ReadDirect(out + done, count - done);
        done += got;
        // A direct read takes all the source has, so a short result means the end and the loop
        // stops.
        break;
      }
      // A failed refill means end of source, and the partial count is returned.
      if (!FillBuffer()) break;
    }
    const std::size_t n = std::min(count - done, bufferEnd_ - current_);
    std::memcpy(out + done, buffer_.get() + current_, n);
    current_ += n;
    done += n;
  }
  return done;
}

std::size_t TS_BufferStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  if (state_ == Reading) {
    // While reading, the source is ahead of the caller, so it is sought back to the logical
    // position and the bytes land where the caller stands.
    sourcePosition_ = source_->Seek(sourcePosition_ + BufferedOffset(), soFromBeginning);
    state_ = Idle;
  }
  if (state_ != Writing) {
    current_ = 0;
    // In the Writing state bufferEnd_ marks the buffer's capacity, not the end of valid data.
    bufferEnd_ = bufferSize_;
  }
  written_ = true;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // An empty buffer and a large block: straight to the source.
    if (current_ == 0 && count - done >= bufferSize_) {
      // Only whole buffers go direct and the remainder is buffered: 10000 bytes with a 4096-byte
      // buffer send 8192 at once and buffer 1808.
      const std::size_t want = (count - done) / bufferSize_ * bufferSize_;
      const std::size_t put = source_->Write(in + done, want);
      sourcePosition_ += static_cast<std::int64_t>(put);
      if (put != want) {
        failed_ = true;
        std::string reason = source_->LastErrorText();
        throw EWriteError(reason.empty() ? "Stream write error"
                                         : "Stream write error (" + reason + ")");
      }
      done += want;
      continue;
    }
    const std::size_t n = std::min(count - done, bufferEnd_ - current_);
    std::memcpy(buffer_.get() + current_, in + done, n);
    current_ += n;
    done += n;
    state_ = Writing;
    // A full buffer is written out at once, so current_ never passes bufferEnd_.
    if (current_ == bufferEnd_) FlushOrRaise();
  }
  // Ends Idle when the last bytes exactly filled the buffer and were flushed.
  state_ = current_ > 0 ? Writing : Idle;
  return done;
}

std::int64_t TS_BufferStream::Seek(std::int64_t offset, int origin) {
  const std::int64_t here = sourcePosition_ + BufferedOffset();
  std::int64_t target;
  switch (origin) {
    case soFromBeginning:
      target = offset;
      break;
    case soFromCurrent:
      target = here + offset;
      break;
    case soFromEnd:
      // Both n and -n from the end mean n bytes before it.
      target = Size() - std::llabs(offset);
      break;
    default:
      throw platform::Exception("Invalid seek origin (" + std::to_string(origin) + ")");
  }
  // Seeking to the current place touches neither the buffer nor the source, so pending writes stay
  // pending.
  if (target == here) return here;
  // A move inside the bytes already read ahead needs no trip to the source:
  // header parsing steps over extra fields this way without refilling.
  if (state_ == Reading && !bufferAltered_) {
    // The buffer covers the bufferEnd_ bytes that end at sourcePosition_. Both ends are allowed;
    // the upper one leaves the buffer exhausted for the next Read.
    const std::int64_t bufferStart = sourcePosition_ - static_cast<std::int64_t>(bufferEnd_);
    if (target >= bufferStart && target <= sourcePosition_) {
      current_ = static_cast<std::size_t>(target - bufferStart);
      return target;
    }
  }
  // Pending bytes must reach the source before it moves, or they would be written at the new
  // place.
  if (state_ == Writing) FlushOrRaise();
  sourcePosition_ = source_->Seek(target, soFromBeginning);
  // Idle drops the read-ahead bytes, so the next Read refills from the new place.
  state_ = Idle;
  return sourcePosition_;
}

std::int64_t TS_BufferStream::Size() {
  // Bytes pending beyond the source's end count, so a stream being extended reports its logical
  // end.
  return std::max(source_->Size(), sourcePosition_ + BufferedOffset());
}

}  // namespace zip
