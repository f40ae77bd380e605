/*
 * Collects an entry's decoded bytes in one buffer and, at each FlushOutput, checks the size limit,
 * hands them on, folds them into the CRC and reports progress.
 */
#include "zip/EntryOutput.h"

#include <algorithm>
#include <cstring>

#include "zip/ZipExceptions.h"

namespace zip {

TEntryOutput::TEntryOutput()
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize + 1)) {}

void TEntryOutput::Begin(TOutputTarget target, std::uint32_t uncompressedSize,
                         std::uint64_t memoryLeft) {
  target_ = target;
  size_ = uncompressedSize;
  memoryLeft_ = memoryLeft;
  pending_ = 0;
  written_ = 0;
  crc_ = CrcInitial;
}

void TEntryOutput::Write(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t piece = std::min(count, FreeCount());
    std::memcpy(FreeSpace(), bytes, piece);
    bytes += piece;
    count -= piece;
    Commit(piece);
  }
}

void TEntryOutput::FlushOutput() {
  const std::size_t count = pending_;
  if (count == 0) return;
  const std::uint8_t* bytes = buffer_.get();
  if (target_ == TOutputTarget::File) {
    // A file may not grow past its declared uncompressed size.
    if (written_ + count > size_) throw EBiggerThanUncompressed();
    if (!Sink || Sink(bytes, count) < count) throw ECantWriteUCF();
  } else {
    if (count > memoryLeft_) throw EBiggerThanUncompressed();
    // Any other target only counts against memoryLeft_; just Memory passes the bytes to Sink.
    if (target_ == TOutputTarget::Memory && Sink) Sink(bytes, count);
    memoryLeft_ -= count;
  }
  // The CRC covers only bytes that passed the checks.
  crc_ = UpdateCrcBuffer(crc_, {bytes, count});
  written_ += count;
  pending_ = 0;
  if (OnBlockWritten) OnBlockWritten(written_, count);
}

}  // namespace zip
