#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "zip/DeflatePool.h"
#include "zip/PreparedEntry.h"

namespace zip {

// The files of a list handed to the pool a bounded number ahead of the one
// being written, and taken back strictly in list order, however the pool
// finishes them. What waits for its turn is at most `ahead` entries of at
// most the request's limit each.
class TPrepareWindow {
 public:
  // The request for item index, or none when the item is not prepared.
  using RequestFor = std::function<std::optional<TPrepareRequest>(std::size_t index)>;

  TPrepareWindow(TDeflatePool& pool, std::size_t count, std::size_t ahead, RequestFor requestFor)
      : pool_(pool), count_(count), ahead_(ahead), requestFor_(std::move(requestFor)) {}

  // Item index's prepared entry (none when it was not handed out); items
  // are taken in increasing order. Hands out the next ones first.
  std::optional<TPreparedEntry> Take(std::size_t index);

 private:
  TDeflatePool& pool_;
  std::size_t count_;
  std::size_t ahead_;
  RequestFor requestFor_;
  std::size_t next_ = 0;
  std::deque<std::pair<std::size_t, std::future<TPreparedEntry>>> waiting_;
};

// Called on a worker before it prepares a file (done false) and after (done
// true). Tests use it to hold one file back; nothing is installed otherwise.
using TPrepareHook = std::function<void(const std::string& name, bool done)>;
void SetPrepareHook(TPrepareHook hook);

}  // namespace zip
