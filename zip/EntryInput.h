#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "zip/ZipCipher.h"

namespace zip {

// The compressed bytes of one entry, read from the archive in pieces of up
// to 32 KB and decrypted in place. The decoders pull bytes from it; it never
// hands out more than the entry's compressed size.
class TEntryInput {
 public:
  static constexpr std::size_t PieceSize = 32768;

  // Reads up to count raw archive bytes into the buffer and returns how many
  // arrived; fewer than asked means the archive ended early.
  using ReadFunction = std::function<std::size_t(std::uint8_t* into, std::size_t count)>;
  // Called before each piece is read: the message-pump and cancel point.
  using PumpFunction = std::function<void()>;

  TEntryInput(ReadFunction read, PumpFunction pump);

  // Starts an entry of compressedSize bytes (after any encryption header);
  // cipher, when given, decrypts them and must outlive the entry.
  void Begin(std::uint32_t compressedSize, TZipCipher* cipher);

  // The next byte, or -1 once the entry's data has ended.
  int ReadByte() {
    if (pos_ < avail_) return buffer_[pos_++];
    return Refill() ? buffer_[pos_++] : -1;
  }

  // The bytes waiting in the buffer, refilled when empty; empty at the end.
  std::span<const std::uint8_t> Available();
  void Consume(std::size_t count) { pos_ += count; }

  // Reads the next piece (at most into.size() bytes and 32 KB) straight into
  // the caller's buffer, bypassing the input buffer; 0 at the end.
  std::size_t ReadPiece(std::span<std::uint8_t> into);

  // Compressed bytes not yet read from the archive.
  std::uint32_t Unread() const { return unread_; }

 private:
  bool Refill();
  std::size_t ReadRaw(std::uint8_t* into, std::size_t count);

  ReadFunction read_;
  PumpFunction pump_;
  // Not cleared when made: a run of one small file would pay more for
  // clearing it than for reading the file.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t avail_ = 0;
  std::uint32_t unread_ = 0;
  TZipCipher* cipher_ = nullptr;
};

// The decoders' bit buffer: bytes from the input, least significant bit
// first. Past the end of the data it reads zero bits but remembers that it
// did, so a decoder can tell a complete stream from a cut one.
class TBitReader {
 public:
  explicit TBitReader(TEntryInput& input) : input_(input) {}

  // The next n bits (n at most 32) without consuming them.
  std::uint32_t Peek(unsigned n) {
    if (count_ < n) Fill(n);
    return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
  }
  void Drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
    if (count_ < padding_) {
      overrun_ = true;
      padding_ = count_;
    }
  }
  std::uint32_t Get(unsigned n) {
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // Bits were consumed beyond the end of the data.
  bool Overrun() const { return overrun_; }

 private:
  void Fill(unsigned n);

  TEntryInput& input_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned padding_ = 0;  // zero bits at the top of bits_ that came from no byte
  bool overrun_ = false;
};

}  // namespace zip
