#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

struct z_stream_s;

namespace zip {

// Raw deflate (RFC 1951, no zlib or gzip wrapper) of one entry at a time,
// through zlib. The state is set up once and reset for every entry, so a
// run allocates the compressor's memory once.
class TDeflateStep {
 public:
  // Data types as zlib reports them, which are also the values of the
  // internal attributes of an entry: text 1, binary 0, unknown 2.
  static constexpr int Binary = 0;
  static constexpr int Text = 1;
  static constexpr int Unknown = 2;

  // level 1 to 9. Raises platform::Exception when zlib cannot start.
  explicit TDeflateStep(int level);
  ~TDeflateStep();
  TDeflateStep(const TDeflateStep&) = delete;
  TDeflateStep& operator=(const TDeflateStep&) = delete;

  using Reader = std::function<std::size_t(std::uint8_t* buffer, std::size_t count)>;
  using Writer = std::function<void(std::uint8_t* bytes, std::size_t count)>;

  // Compresses everything read yields (0 at its end), handing the
  // compressed bytes to write in blocks. Answers the compressed size.
  std::int64_t Compress(const Reader& read, const Writer& write);
  // The same for data already in memory, into the start of out, which is
  // grown to what the worst case needs but never shrunk (a buffer kept from
  // file to file is not cleared again each time). Answers the bytes used.
  std::size_t CompressAll(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

  // One block of a stream deflated in pieces: primed with dictionary (the
  // bytes just before data in the file, at most 32 KiB), ended by a sync
  // flush on a byte boundary so that the next block's bytes follow it
  // directly, or, for the last block, by the stream's final block.
  void CompressBlock(std::span<const std::uint8_t> dictionary, std::span<const std::uint8_t> data,
                     bool last, std::vector<std::uint8_t>& out);

  // The type of the data of the last entry compressed.
  int DataType() const { return dataType_; }

 private:
  std::unique_ptr<z_stream_s> stream_;
  std::vector<std::uint8_t> in_;
  std::vector<std::uint8_t> out_;
  int dataType_ = Unknown;
};

}  // namespace zip
