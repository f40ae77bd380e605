#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/DeflatePool.h"
#include "zip/DeflateStep.h"

namespace zip {

// Deflates one stream in blocks on the threads of a pool: the caller's
// thread reads the blocks in order and writes their compressed forms in
// order, while the blocks between are compressed side by side. Every block
// is primed with the 32 KiB before it, so the result is one ordinary raw
// deflate stream, nearly as small as a single-thread one. At most a few
// blocks per thread are held at once, whatever the stream's length.
class TBlockDeflate {
 public:
  // Input bytes per block.
  static constexpr std::size_t BlockSize = 256 * 1024;
  // The dictionary a block is primed with: deflate's whole window.
  static constexpr std::size_t WindowSize = 32 * 1024;

  explicit TBlockDeflate(TDeflatePool& pool) : pool_(pool) {}

  // As TDeflateStep::Compress: everything read yields (0 at its end) goes
  // out through write; answers the compressed size.
  std::int64_t Compress(const TDeflateStep::Reader& read, const TDeflateStep::Writer& write);

  // The type of the data (TDeflateStep's values), as its first block saw it.
  int DataType() const { return dataType_; }

 private:
  TDeflatePool& pool_;
  int dataType_ = TDeflateStep::Unknown;
};

}  // namespace zip
