#include "zip/PrepareWindow.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace zip {

namespace {
std::mutex hookMutex;
std::shared_ptr<const TPrepareHook> prepareHook;

std::shared_ptr<const TPrepareHook> CurrentHook() {
  std::lock_guard lock(hookMutex);
  return prepareHook;
}
}  // namespace

void SetPrepareHook(TPrepareHook hook) {
  std::lock_guard lock(hookMutex);
  prepareHook = hook ? std::make_shared<const TPrepareHook>(std::move(hook)) : nullptr;
}

std::optional<TPreparedEntry> TPrepareWindow::Take(std::size_t index) {
  next_ = std::max(next_, index);
  while (next_ < count_ && waiting_.size() < ahead_) {
    const std::size_t item = next_++;
    std::optional<TPrepareRequest> request = requestFor_(item);
    if (!request) continue;
    waiting_.emplace_back(
        item, pool_.Submit<TPreparedEntry>([request = std::move(*request), &pool = pool_,
                                            hook = CurrentHook()](TWorkerSpace& space) {
          if (hook) (*hook)(request.name, false);
          TPreparedEntry entry = PrepareEntry(request, space, &pool);
          if (hook) (*hook)(request.name, true);
          return entry;
        }));
  }
  // Entries skipped over (the list changed under the window) are dropped.
  while (!waiting_.empty() && waiting_.front().first < index) waiting_.pop_front();
  if (waiting_.empty() || waiting_.front().first != index) return std::nullopt;
  std::optional<TPreparedEntry> entry = waiting_.front().second.get();
  waiting_.pop_front();
  return entry;
}

}  // namespace zip
