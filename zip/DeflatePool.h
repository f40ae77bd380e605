#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zip/DeflateStep.h"

namespace zip {

// What one thread of the pool owns and reuses from task to task, so that no
// task allocates a compressor or a read buffer of its own.
struct TWorkerSpace {
  explicit TWorkerSpace(int level);
  // Null at level 0, where nothing is deflated.
  std::unique_ptr<TDeflateStep> deflater;
  std::vector<std::uint8_t> buffer;
  std::vector<std::uint8_t> packed;  // a small file's deflated form
};

// A fixed set of threads taking tasks in the order they were handed in. A
// task never waits for another one, so the tasks of a run cannot hold each
// other up whatever the number of threads. Destroying the pool drops the
// tasks not yet started (their futures report a broken promise), asks the
// running ones to stop (Stopping) and waits for them.
class TDeflatePool {
 public:
  TDeflatePool(int threads, int level);
  ~TDeflatePool();
  TDeflatePool(const TDeflatePool&) = delete;
  TDeflatePool& operator=(const TDeflatePool&) = delete;

  int Threads() const { return static_cast<int>(threads_.size()); }

  template <class Result>
  std::future<Result> Submit(std::function<Result(TWorkerSpace&)> work) {
    auto task = std::make_shared<std::packaged_task<Result(TWorkerSpace&)>>(std::move(work));
    std::future<Result> result = task->get_future();
    Enqueue([task](TWorkerSpace& space) { (*task)(space); });
    return result;
  }

  // Set once the pool is being torn down: a long task gives up early.
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  using Task = std::function<void(TWorkerSpace&)>;
  void Enqueue(Task task);
  void Shutdown();
  void Work(int level);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace zip
