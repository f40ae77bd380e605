#include "zip/Inflate.h"

#include <zlib.h>

#include <new>

#include "zip/ZipExceptions.h"

namespace zip {

struct TInflater::Stream {
  z_stream z{};
  bool ready = false;

  ~Stream() {
    if (ready) inflateEnd(&z);
  }

  // Makes the stream ready for a new entry; false when zlib has no memory.
  bool Reset() {
    if (ready) return inflateReset(&z) == Z_OK;
    z = z_stream{};
    ready = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    return ready;
  }
};

TInflater::TInflater() : stream_(std::make_unique<Stream>()) {}
TInflater::~TInflater() = default;

TInflateResult TInflater::Inflate(TEntryInput& input, TEntryOutput& output) {
  if (!stream_->Reset()) return TInflateResult::OutOfMemory;
  z_stream& z = stream_->z;
  try {
    for (;;) {
      const auto in = input.Available();
      z.next_in = const_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
      z.next_out = output.FreeSpace();
      z.avail_out = static_cast<uInt>(output.FreeCount());
      const uInt offered = z.avail_in;
      const uInt room = z.avail_out;
      const int rc = inflate(&z, Z_NO_FLUSH);
      input.Consume(offered - z.avail_in);
      output.Commit(room - z.avail_out);
      if (rc == Z_STREAM_END) {
        output.FlushOutput();
        return TInflateResult::Done;
      }
      if (rc == Z_MEM_ERROR) {
        output.DiscardPending();
        return TInflateResult::OutOfMemory;
      }
      if (rc == Z_BUF_ERROR && in.empty()) break;  // the data ended before the last block
      if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // damaged data
    }
  } catch (const EUserCanceled&) {
    throw;
  } catch (const ECantWriteUCF&) {
    // A full disk is not damaged data: the run ends with its own error
    // rather than blaming the archive with a bad CRC.
    throw;
  } catch (const EBiggerThanUncompressed&) {
    // Said as such, as it is for every other method.
    output.DiscardPending();
    throw;
  } catch (const platform::Exception&) {
    // Cut data.
  } catch (const std::bad_alloc&) {
    output.DiscardPending();
    return TInflateResult::OutOfMemory;
  }
  output.DiscardPending();
  return TInflateResult::Stopped;
}

}  // namespace zip
