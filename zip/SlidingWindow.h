#pragma once

#include <cstdint>
#include <vector>

#include "zip/EntryOutput.h"

namespace zip {

// The output of the sliding-dictionary methods (reducing, imploding): every
// byte stays in a window of the last bytes for later copies, and the window
// goes out to the entry's output each time it fills. Copies stop at the
// entry's uncompressed size.
class TSlidingWindow {
 public:
  // size is a power of two.
  TSlidingWindow(TEntryOutput& output, unsigned size)
      : output_(output), bytes_(size), mask_(size - 1), limit_(output.UncompressedSize()) {}

  // Whether the entry's uncompressed size has been produced.
  bool Complete() const { return produced_ >= limit_; }

  void Put(std::uint8_t byte) {
    bytes_[pos_++] = byte;
    ++produced_;
    if (pos_ == bytes_.size()) {
      output_.Write(bytes_.data(), bytes_.size());
      pos_ = 0;
    }
  }

  // Repeats length bytes from distance back. A distance reaching before the
  // first byte reads zeros: the compressors started from a zeroed window,
  // and PKZIP's own archives rely on it.
  void Copy(std::uint32_t distance, unsigned length) {
    for (; length > 0 && !Complete(); --length) Put(bytes_[(pos_ - distance) & mask_]);
  }

  // Writes the bytes still waiting in the window.
  void Flush() {
    if (pos_ > 0) output_.Write(bytes_.data(), pos_);
    pos_ = 0;
  }

 private:
  TEntryOutput& output_;
  std::vector<std::uint8_t> bytes_;
  unsigned mask_;
  std::uint32_t limit_;
  std::uint32_t produced_ = 0;
  unsigned pos_ = 0;
};

}  // namespace zip
