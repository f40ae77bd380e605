#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "zip/DeflatePool.h"
#include "zip/PreparedBlock.h"
#include "zip/PreparedEntry.h"

namespace zip {

// The files of a list handed to the pool ahead of the one being written, and
// taken back strictly in list order, however the pool finishes them. A small
// file is read and packed whole by one worker; a large one is read and
// deflated in blocks by several, as soon as the window comes to it. What is
// handed out and not yet taken is held to a number of pieces and of bytes of
// the files, so that many small files go on being packed while one large
// piece is still at work, and memory stays bounded whatever the list.
class TPrepareWindow {
 public:
  struct Limits {
    std::size_t pieces;  // files packed whole, and blocks
    std::int64_t bytes;  // of the files those pieces read
  };
  // The request for item index, or none when the item is not prepared.
  using RequestFor = std::function<std::optional<TPrepareRequest>(std::size_t index)>;

  TPrepareWindow(TDeflatePool& pool, std::size_t count, Limits limits, RequestFor requestFor);
  ~TPrepareWindow();
  TPrepareWindow(const TPrepareWindow&) = delete;
  TPrepareWindow& operator=(const TPrepareWindow&) = delete;

  // What became of one item: packed whole, or opened and read in blocks
  // that TakeBlock hands out; neither when it was not handed out.
  struct Taken {
    std::optional<TPreparedEntry> whole;
    std::shared_ptr<const TStreamSource> stream;
  };
  // Items are taken in increasing order. Hands out the next ones first.
  Taken Take(std::size_t index);
  // The next block of item index, taken as a stream: as many as the
  // stream's opened size makes (BlockCount), in order.
  TPreparedBlock TakeBlock(std::size_t index);
  // Forgets what is left of item index (a stream given up half way).
  void Drop(std::size_t index);
  // The list has grown to count items (the caller was still choosing
  // them): hands out what now fits.
  void Grow(std::size_t count);

  // The blocks a stream of this size is read in.
  static std::int64_t BlockCount(std::int64_t size);

 private:
  struct Piece {
    std::size_t item = 0;
    std::int64_t bytes = 0;
    std::future<TPreparedEntry> whole;            // valid for a file packed whole
    std::future<TPreparedBlock> block;            // valid for a block
    std::shared_ptr<const TStreamSource> stream;  // set on a stream's first block
  };
  // The large file whose blocks are being handed out.
  struct Streaming {
    std::size_t item = 0;
    std::string name;
    std::shared_ptr<const TStreamSource> source;
    std::int64_t nextOffset = 0;
    bool store = false;
  };

  void Fill();
  void SubmitWhole(std::size_t item, TPrepareRequest request, std::int64_t bytes);
  void SubmitBlock();
  Piece PopFront();
  void DropBefore(std::size_t index);

  TDeflatePool& pool_;
  std::size_t count_;
  Limits limits_;
  RequestFor requestFor_;
  std::size_t next_ = 0;
  std::int64_t bytesAhead_ = 0;
  std::optional<Streaming> streaming_;
  std::deque<Piece> waiting_;
};

// Called on a worker before it prepares a file or a block of a large one
// (done false) and after (done true). Tests use it to hold one file back;
// nothing is installed otherwise.
using TPrepareHook = std::function<void(const std::string& name, bool done)>;
void SetPrepareHook(TPrepareHook hook);

}  // namespace zip
