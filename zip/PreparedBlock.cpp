/*
 * Opens a large file once and prepares its blocks on pool workers. Each block is read with pread
 * at absolute offsets, so the workers share one handle without seeking. A block is read together
 * with up to a window of bytes before it, its CRC is taken over its own bytes, and it is either
 * copied unchanged or deflated with those earlier bytes as the dictionary. A read that falls short
 * marks the block Changed; an exception becomes a failed block.
 */
#include "zip/PreparedBlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip/BlockDeflate.h"
#include "zip/ZipCrc.h"

namespace zip {

std::shared_ptr<const TStreamSource> TStreamSource::Open(const std::string& name) {
  // Not blocking: a name that became a pipe must not hold the writer up.
  const int handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (handle < 0) return nullptr;
  struct stat info {};
  // The size recorded is that of the file as opened; whatever is not a regular file is refused.
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(handle);
    return nullptr;
  }
  return std::shared_ptr<const TStreamSource>(new TStreamSource(handle, info));
}

TStreamSource::~TStreamSource() {
  ::close(handle_);
}

namespace {

// Reads count bytes at offset, fewer only at the file's end; -1 on an error.
std::int64_t ReadAt(int handle, std::uint8_t* into, std::size_t count, std::int64_t offset,
                    const TDeflatePool& pool) {
  std::size_t filled = 0;
  while (filled < count) {
    if (pool.Stopping()) {
      // Stopping the pool reads as a cancelled read: strerror then reports ECANCELED.
      errno = ECANCELED;
      return -1;
    }
    const ssize_t got = ::pread(handle, into + filled, count - filled,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // A zero read is the file's end: the count comes back short.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(filled);
}

TPreparedBlock Prepare(const TBlockRequest& request, TWorkerSpace& space,
                       const TDeflatePool& pool) {
  TPreparedBlock block;
  if (!request.store && !space.deflater) {
    block.error = "The deflate compressor could not start";
    return block;
  }
  // The dictionary is read again with the block: the blocks never wait for
  // each other.
  const auto dictionary = static_cast<std::size_t>(
      std::min<std::int64_t>(request.offset, static_cast<std::int64_t>(TBlockDeflate::WindowSize)));
  const std::size_t wanted = dictionary + request.length;
  std::vector<std::uint8_t>& bytes = space.buffer;
  // The worker's buffer only grows, so later blocks reuse it.
  if (bytes.size() < wanted) bytes.resize(wanted);
  const std::int64_t got = ReadAt(request.source->Handle(), bytes.data(), wanted,
                                  request.offset - static_cast<std::int64_t>(dictionary), pool);
  if (got < 0) {
    block.error = std::strerror(errno);
    return block;
  }
  // Fewer bytes than the opened size promised means the file shrank.
  if (static_cast<std::size_t>(got) < wanted) {
    block.outcome = TPreparedBlock::Changed;
    return block;
  }
  const std::span<const std::uint8_t> all(bytes.data(), wanted);
  const std::span<const std::uint8_t> data = all.subspan(dictionary);
  // The CRC covers the block's own bytes only, not the dictionary.
  block.crc = CrcFinal(UpdateCrcBuffer(CrcInitial, data));
  if (request.store) {
    block.data.assign(data.begin(), data.end());
    block.dataType = 0;
  } else {
    space.deflater->CompressBlock(all.first(dictionary), data, request.last, block.data);
    block.dataType = space.deflater->DataType();
  }
  block.outcome = TPreparedBlock::Read;
  return block;
}

}  // namespace

TPreparedBlock PrepareBlock(const TBlockRequest& request, TWorkerSpace& space,
                            const TDeflatePool& pool) {
  try {
    return Prepare(request, space, pool);
  } catch (const std::exception& error) {
    TPreparedBlock failed;
    failed.error = error.what();
    return failed;
  } catch (...) {
    // Anything else yields a default block: Failed, with no error text.
    return {};
  }
}

}  // namespace zip
