/*
 * Wraps one zlib deflate stream for three uses: Compress streams from a reader to a writer through
 * the fixed in_ and out_ buffers, CompressAll packs data in memory in a single call, and
 * CompressBlock makes one sync-flushed piece of a stream split across threads. Each starts with
 * deflateReset, so the calls may come in any order on the same object. Each leaves dataType_ set
 * from zlib's report.
 */
#include "zip/DeflateStep.h"

#include <zlib.h>

#include <string>

#include "platform/Exception.h"

namespace zip {

namespace {
constexpr std::size_t BlockSize = 64 * 1024;
}

TDeflateStep::TDeflateStep(int level)
    : stream_(std::make_unique<z_stream_s>()), in_(BlockSize), out_(BlockSize) {
  // windowBits -15: raw deflate, as ZIP entries hold it; memLevel 8 is zlib's default.
  if (deflateInit2(stream_.get(), level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw platform::Exception("The deflate compressor could not start");
}

TDeflateStep::~TDeflateStep() {
  deflateEnd(stream_.get());
}

static int TypeOf(const z_stream_s& stream) {
  return stream.data_type == Z_TEXT     ? TDeflateStep::Text
         : stream.data_type == Z_BINARY ? TDeflateStep::Binary
                                        : TDeflateStep::Unknown;
}

std::int64_t TDeflateStep::Compress(const Reader& read, const Writer& write) {
  deflateReset(stream_.get());
  z_stream_s& z = *stream_;
  std::int64_t written = 0;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t got = read(in_.data(), in_.size());
    // A read of 0 switches to Z_FINISH, so an empty input still makes one finishing call and
    // yields a complete stream.
    flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in_.data();
    z.avail_in = static_cast<uInt>(got);
    // A full out_ means deflate may hold more output, so it is called again with the same flush
    // until it leaves room.
    do {
      z.next_out = out_.data();
      z.avail_out = static_cast<uInt>(out_.size());
      const int result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR) throw platform::Exception("The deflate compressor failed");
      const std::size_t produced = out_.size() - z.avail_out;
      if (produced) {
        write(out_.data(), produced);
        written += static_cast<std::int64_t>(produced);
      }
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  dataType_ = TypeOf(z);
  return written;
}

std::size_t TDeflateStep::CompressAll(std::span<const std::uint8_t> data,
                                      std::vector<std::uint8_t>& out) {
  deflateReset(stream_.get());
  z_stream_s& z = *stream_;
  // The bound lets a single Z_FINISH call finish the stream, which zlib promises for a buffer of
  // that size; anything short of Z_STREAM_END is an error.
  const std::size_t bound = deflateBound(&z, static_cast<uLong>(data.size()));
  if (out.size() < bound) out.resize(bound);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(bound);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END)
    throw platform::Exception("The deflate compressor failed");
  dataType_ = TypeOf(z);
  return bound - z.avail_out;
}

void TDeflateStep::CompressBlock(std::span<const std::uint8_t> dictionary,
                                 std::span<const std::uint8_t> data, bool last,
                                 std::vector<std::uint8_t>& out) {
  deflateReset(stream_.get());
  z_stream_s& z = *stream_;
  if (!dictionary.empty() &&
      deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
    throw platform::Exception("The deflate compressor failed");
  // The bound assumes a finishing call; the 16 spare bytes, and the growth below when they are not
  // enough, cover the end of a sync flush.
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  std::size_t used = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(out.size() - used);
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) throw platform::Exception("The deflate compressor failed");
    used = out.size() - z.avail_out;
    // A flush is complete once deflate leaves room unused.
    if (last ? result == Z_STREAM_END : z.avail_out != 0) break;
    // Another 64 KiB, and the next deflate call writes after the bytes already used.
    out.resize(out.size() + BlockSize);
  }
  out.resize(used);
  dataType_ = TypeOf(z);
}

}  // namespace zip
