#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "zip/ZipCrc.h"

namespace zip {

// Where decoded bytes go.
enum class TOutputTarget {
  File,    // through the sink, bounded by the entry's size
  Memory,  // through the sink, bounded by the free room of the memory buffer
  Test,    // nowhere: only the CRC and the size count, bounded like Memory
};

// The decoded bytes of one entry, gathered in a 32 KB buffer and written in
// blocks: each block is size-checked, written, run through the CRC and
// reported as progress.
class TEntryOutput {
 public:
  static constexpr std::size_t BlockSize = 32768;

  // Writes a block to the output and returns how many bytes it took.
  using SinkFunction = std::function<std::size_t(const std::uint8_t* bytes, std::size_t count)>;
  // Called after each block with the entry's bytes written so far and the
  // block's size.
  using ProgressFunction = std::function<void(std::uint64_t written, std::size_t block)>;

  TEntryOutput();

  SinkFunction Sink;
  ProgressFunction OnBlockWritten;

  // Starts an entry. For Memory and Test, memoryLeft is the room the output
  // may fill.
  void Begin(TOutputTarget target, std::uint32_t uncompressedSize, std::uint64_t memoryLeft = 0);

  void Put(std::uint8_t byte) {
    buffer_[pending_++] = byte;
    if (pending_ == BlockSize) FlushOutput();
  }
  void Write(const std::uint8_t* bytes, std::size_t count);

  // Room for a decoder that writes in place (inflate): fill, then Commit.
  std::uint8_t* FreeSpace() { return buffer_.get() + pending_; }
  std::size_t FreeCount() const { return BlockSize - pending_; }
  void Commit(std::size_t count) {
    pending_ += count;
    if (pending_ == BlockSize) FlushOutput();
  }

  // Writes what is waiting; raises EBiggerThanUncompressed or ECantWriteUCF.
  void FlushOutput();
  // Forgets what is waiting (a decoder that failed does not write it).
  void DiscardPending() { pending_ = 0; }

  std::uint32_t CrcRegister() const { return crc_; }
  std::uint32_t Crc() const { return CrcFinal(crc_); }
  std::uint64_t Written() const { return written_; }
  std::uint32_t UncompressedSize() const { return size_; }

 private:
  // Not cleared when made: a run of one small file would pay more for
  // clearing it than for writing the file.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pending_ = 0;
  TOutputTarget target_ = TOutputTarget::Test;
  std::uint32_t size_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t memoryLeft_ = 0;
  std::uint32_t crc_ = CrcInitial;
};

}  // namespace zip
