#include "zip/BlockDeflate.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/Exception.h"

namespace zip {

namespace {

// A block's input: the dictionary, then the block's own bytes.
struct BlockInput {
  std::vector<std::uint8_t> bytes;
  std::size_t dictionary = 0;
};

struct BlockOutput {
  std::vector<std::uint8_t> bytes;
  int dataType = TDeflateStep::Unknown;
};

// Fills buffer from read until it is full or the input ends.
std::size_t ReadFull(const TDeflateStep::Reader& read, std::uint8_t* buffer, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const std::size_t got = read(buffer + filled, count - filled);
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

}  // namespace

std::int64_t TBlockDeflate::Compress(const TDeflateStep::Reader& read,
                                     const TDeflateStep::Writer& write) {
  const std::size_t maxInFlight = 2 * static_cast<std::size_t>(pool_.Threads()) + 1;
  std::deque<std::future<BlockOutput>> inFlight;
  std::int64_t written = 0;
  bool first = true;

  auto writeOldest = [&] {
    BlockOutput block = inFlight.front().get();
    inFlight.pop_front();
    if (first) dataType_ = block.dataType;
    first = false;
    if (!block.bytes.empty()) write(block.bytes.data(), block.bytes.size());
    written += static_cast<std::int64_t>(block.bytes.size());
  };
  auto submit = [&](std::shared_ptr<BlockInput> input, bool last) {
    inFlight.push_back(pool_.Submit<BlockOutput>([input, last](TWorkerSpace& space) {
      if (!space.deflater) throw platform::Exception("The deflate compressor could not start");
      BlockOutput out;
      const std::span<const std::uint8_t> all(input->bytes);
      space.deflater->CompressBlock(all.first(input->dictionary), all.subspan(input->dictionary),
                                    last, out.bytes);
      out.dataType = space.deflater->DataType();
      return out;
    }));
  };

  // One block is read ahead, so the last one is known to be last and ends
  // the stream without an empty final block after it.
  auto pending = std::make_shared<BlockInput>();
  pending->bytes.resize(BlockSize);
  pending->bytes.resize(ReadFull(read, pending->bytes.data(), BlockSize));
  for (;;) {
    auto next = std::make_shared<BlockInput>();
    const std::size_t tail = pending->bytes.size() - pending->dictionary;
    next->dictionary = std::min(WindowSize, tail);
    next->bytes.resize(next->dictionary + BlockSize);
    std::memcpy(next->bytes.data(),
                pending->bytes.data() + pending->bytes.size() - next->dictionary, next->dictionary);
    const std::size_t got =
        tail == 0 ? 0 : ReadFull(read, next->bytes.data() + next->dictionary, BlockSize);
    next->bytes.resize(next->dictionary + got);
    const bool last = got == 0;
    if (inFlight.size() >= maxInFlight) writeOldest();
    submit(std::move(pending), last);
    if (last) break;
    pending = std::move(next);
  }
  while (!inFlight.empty()) writeOldest();
  return written;
}

}  // namespace zip
