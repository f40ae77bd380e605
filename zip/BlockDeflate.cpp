#include "zip/BlockDeflate.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/Exception.h"

namespace zip {

namespace {

// A block's input, the dictionary then the block's own bytes, and its
// output; both buffers go back and forth between the caller and the
// workers, so that a long stream allocates them only once.
struct Block {
  std::vector<std::uint8_t> input;
  std::size_t dictionary = 0;
  std::vector<std::uint8_t> output;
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
  std::deque<std::future<Block>> inFlight;
  std::vector<Block> spare;
  std::int64_t written = 0;
  bool first = true;

  auto writeOldest = [&] {
    Block block = inFlight.front().get();
    inFlight.pop_front();
    if (first) dataType_ = block.dataType;
    first = false;
    if (!block.output.empty()) write(block.output.data(), block.output.size());
    written += static_cast<std::int64_t>(block.output.size());
    spare.push_back(std::move(block));
  };
  auto submit = [&](Block block, bool last) {
    inFlight.push_back(
        pool_.Submit<Block>([block = std::move(block), last](TWorkerSpace& space) mutable {
          if (!space.deflater) throw platform::Exception("The deflate compressor could not start");
          const std::span<const std::uint8_t> all(block.input);
          space.deflater->CompressBlock(all.first(block.dictionary), all.subspan(block.dictionary),
                                        last, block.output);
          block.dataType = space.deflater->DataType();
          return std::move(block);
        }));
  };
  auto fresh = [&] {
    if (spare.empty()) return Block{};
    Block block = std::move(spare.back());
    spare.pop_back();
    return block;
  };

  // One block is read ahead, so the last one is known to be last and ends
  // the stream without an empty final block after it.
  Block pending = fresh();
  pending.input.resize(BlockSize);
  pending.input.resize(ReadFull(read, pending.input.data(), BlockSize));
  for (;;) {
    Block next = fresh();
    const std::size_t tail = pending.input.size() - pending.dictionary;
    next.dictionary = std::min(WindowSize, tail);
    next.input.resize(next.dictionary + BlockSize);
    std::memcpy(next.input.data(), pending.input.data() + pending.input.size() - next.dictionary,
                next.dictionary);
    const std::size_t got =
        tail == 0 ? 0 : ReadFull(read, next.input.data() + next.dictionary, BlockSize);
    next.input.resize(next.dictionary + got);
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
