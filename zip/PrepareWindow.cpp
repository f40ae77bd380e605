/*
 * Hands the files of a list to the pool ahead of the writer and gives the results back in list
 * order. Fill submits pieces while the count and byte limits allow. A small or encrypted file is
 * one piece. A large unencrypted file that opens becomes a run of blocks, submitted one after
 * another before any later item. Finished or not, pieces wait in the waiting_ deque in submission
 * order. Take and TakeBlock only pop from its front, dropping earlier items first.
 */
#include "zip/PrepareWindow.h"

#include <algorithm>
#include <mutex>

#include "zip/BlockDeflate.h"

namespace zip {

namespace {
// Kept behind a shared pointer: each piece captures the hook current when it is submitted, so a
// later SetPrepareHook leaves pieces already at work unchanged.
std::mutex hookMutex;
std::shared_ptr<const TPrepareHook> prepareHook;

std::shared_ptr<const TPrepareHook> CurrentHook() {
  std::lock_guard lock(hookMutex);
  return prepareHook;
}

constexpr auto BlockSize = static_cast<std::int64_t>(TBlockDeflate::BlockSize);
}  // namespace

void SetPrepareHook(TPrepareHook hook) {
  std::lock_guard lock(hookMutex);
  prepareHook = hook ? std::make_shared<const TPrepareHook>(std::move(hook)) : nullptr;
}

std::int64_t TPrepareWindow::BlockCount(std::int64_t size) {
  // Rounds up: with a block size B, a size of B + 1 makes 2 blocks, and 0 or a negative size makes
  // none.
  return size <= 0 ? 0 : (size + BlockSize - 1) / BlockSize;
}

TPrepareWindow::TPrepareWindow(TDeflatePool& pool, std::size_t count, Limits limits,
                               RequestFor requestFor)
    : pool_(pool),
      count_(count),
      limits_{std::max<std::size_t>(limits.pieces, 1), limits.bytes},
      requestFor_(std::move(requestFor)) {}

// Pieces still at work finish on their own; their results are dropped.
TPrepareWindow::~TPrepareWindow() = default;

void TPrepareWindow::Fill() {
  // One piece always goes out, however large, so that no file waits for
  // room that can never come.
  while (waiting_.size() < limits_.pieces && (bytesAhead_ < limits_.bytes || waiting_.empty())) {
    // While a large file is streaming, only its blocks go out; later items wait until its last
    // block is submitted.
    if (streaming_) {
      SubmitBlock();
      continue;
    }
    if (next_ >= count_) return;
    const std::size_t item = next_++;
    std::optional<TPrepareRequest> request = requestFor_(item);
    if (!request) continue;
    const std::int64_t size = request->size;
    // Only files over the limit without a password go by blocks; an encrypted one is submitted
    // whole.
    if (size > static_cast<std::int64_t>(request->limit) && request->password.empty()) {
      // Opened now, so that all its blocks read the same file; one that
      // does not open is the writer's own to report when its turn comes.
      std::shared_ptr<const TStreamSource> source = TStreamSource::Open(request->name);
      if (!source) continue;
      // Judged on the opened file's size: one that shrank back to the limit or below is packed
      // whole.
      if (source->Opened().st_size > static_cast<std::int64_t>(request->limit)) {
        streaming_ = Streaming{item, request->name, std::move(source), 0, request->store};
        continue;
      }
    }
    // An unknown size (-1) counts as no bytes against the limit.
    SubmitWhole(item, std::move(*request), std::max<std::int64_t>(size, 0));
  }
}

void TPrepareWindow::SubmitWhole(std::size_t item, TPrepareRequest request, std::int64_t bytes) {
  Piece piece;
  piece.item = item;
  piece.bytes = bytes;
  piece.whole = pool_.Submit<TPreparedEntry>(
      [request = std::move(request), &pool = pool_, hook = CurrentHook()](TWorkerSpace& space) {
        if (hook) (*hook)(request.name, false);
        TPreparedEntry entry = PrepareEntry(request, space, &pool);
        if (hook) (*hook)(request.name, true);
        return entry;
      });
  bytesAhead_ += bytes;
  waiting_.push_back(std::move(piece));
}

void TPrepareWindow::SubmitBlock() {
  Streaming& stream = *streaming_;
  const std::int64_t size = stream.source->Opened().st_size;
  TBlockRequest request;
  request.name = stream.name;
  request.source = stream.source;
  request.offset = stream.nextOffset;
  // The last block takes what is left: with size 2.5 B, the blocks start at 0, B and 2B, and the
  // third is 0.5 B long and marked last.
  request.length = static_cast<std::size_t>(std::min(BlockSize, size - stream.nextOffset));
  request.last = stream.nextOffset + static_cast<std::int64_t>(request.length) >= size;
  request.store = stream.store;
  Piece piece;
  piece.item = stream.item;
  piece.bytes = static_cast<std::int64_t>(request.length);
  // Only the first block carries the source, which is what Take hands out for the item.
  if (stream.nextOffset == 0) piece.stream = stream.source;
  piece.block = pool_.Submit<TPreparedBlock>(
      [request = std::move(request), &pool = pool_, hook = CurrentHook()](TWorkerSpace& space) {
        if (hook) (*hook)(request.name, false);
        TPreparedBlock block = PrepareBlock(request, space, pool);
        if (hook) (*hook)(request.name, true);
        return block;
      });
  bytesAhead_ += piece.bytes;
  stream.nextOffset += piece.bytes;
  waiting_.push_back(std::move(piece));
  // Ends the stream after its last block so that Fill moves on to the next item.
  if (stream.nextOffset >= size) streaming_.reset();
}

TPrepareWindow::Piece TPrepareWindow::PopFront() {
  Piece piece = std::move(waiting_.front());
  waiting_.pop_front();
  bytesAhead_ -= piece.bytes;
  return piece;
}

void TPrepareWindow::DropBefore(std::size_t index) {
  // Pieces skipped over (the list changed under the window) are dropped.
  while (!waiting_.empty() && waiting_.front().item < index) PopFront();
  if (streaming_ && streaming_->item < index) streaming_.reset();
}

TPrepareWindow::Taken TPrepareWindow::Take(std::size_t index) {
  // Items before index are never submitted once it is taken.
  next_ = std::max(next_, index);
  DropBefore(index);
  Fill();
  if (waiting_.empty() || waiting_.front().item != index) return {};
  // A streamed item stays at the front: its blocks are popped by TakeBlock, one call each.
  if (waiting_.front().block.valid()) return {std::nullopt, waiting_.front().stream};
  Piece piece = PopFront();
  // The pieces that now fit go out before this one is waited for.
  Fill();
  // Blocks until the worker has finished this file.
  return {piece.whole.get(), nullptr};
}

TPreparedBlock TPrepareWindow::TakeBlock(std::size_t index) {
  DropBefore(index);
  Fill();
  if (waiting_.empty() || waiting_.front().item != index || !waiting_.front().block.valid())
    return {};  // not handed out: reported as a failed read
  Piece piece = PopFront();
  Fill();
  return piece.block.get();
}

void TPrepareWindow::Drop(std::size_t index) {
  // Drops every block of item index still waiting and ends its stream if it is the one being
  // handed out.
  DropBefore(index + 1);
}

void TPrepareWindow::Grow(std::size_t count) {
  // The count only grows; a smaller count is ignored.
  count_ = std::max(count_, count);
  Fill();
}

}  // namespace zip
