/*
 * Serves an entry's compressed bytes three ways, by byte, by buffered span and by piece into the
 * caller's buffer, all through ReadRaw, which pumps, reads, decrypts and counts down unread_.
 * TBitReader's Fill draws its bytes one at a time from the same input.
 */
#include "zip/EntryInput.h"

#include <algorithm>
#include <utility>

#include "zip/ZipExceptions.h"

namespace zip {

TEntryInput::TEntryInput(ReadFunction read, PumpFunction pump)
    : read_(std::move(read)),
      pump_(std::move(pump)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(PieceSize + 1)) {}

void TEntryInput::Begin(std::uint32_t compressedSize, TZipCipher* cipher) {
  pos_ = avail_ = 0;
  unread_ = compressedSize;
  cipher_ = cipher;
}

std::size_t TEntryInput::ReadRaw(std::uint8_t* into, std::size_t count) {
  if (pump_) pump_();
  const std::size_t got = read_(into, count);
  // Classic archives are one file here; data that stops before its stated
  // size cannot be completed from anywhere.
  if (got < count) throw EFatalUnzipError();
  if (cipher_ != nullptr) cipher_->DecryptBuffer({into, count});
  // ReadRaw returns only with count bytes, so the countdown never passes zero.
  unread_ -= static_cast<std::uint32_t>(count);
  return count;
}

bool TEntryInput::Refill() {
  if (unread_ == 0) return false;
  // With 40000 bytes unread, one refill takes 32768 and the next 7232.
  avail_ = ReadRaw(buffer_.get(), std::min<std::size_t>(PieceSize, unread_));
  pos_ = 0;
  return true;
}

std::span<const std::uint8_t> TEntryInput::Available() {
  if (pos_ >= avail_ && !Refill()) return {};
  return {buffer_.get() + pos_, avail_ - pos_};
}

std::size_t TEntryInput::ReadPiece(std::span<std::uint8_t> into) {
  if (unread_ == 0) return 0;
  const std::size_t count = std::min<std::size_t>({PieceSize, into.size(), unread_});
  return ReadRaw(into.data(), count);
}

void TBitReader::Fill(unsigned n) {
  while (count_ < n) {
    const int b = input_.ReadByte();
    // Past the end the byte adds only zero bits, counted in padding_ so Drop can tell when they
    // are consumed.
    if (b < 0) {
      padding_ += 8;
    } else {
      bits_ |= static_cast<std::uint64_t>(b) << count_;
    }
    count_ += 8;
  }
}

}  // namespace zip
