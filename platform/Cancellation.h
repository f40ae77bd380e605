#pragma once

#include <atomic>
#include <memory>

namespace platform {

// A request to stop a run. No thread is ever killed: the run looks at this
// flag at its status reports and message-pump points and stops from there.
class CancelFlag {
 public:
  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  void Reset() { cancelled_.store(false, std::memory_order_release); }
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
};

using CancelFlagPtr = std::shared_ptr<CancelFlag>;

}  // namespace platform
