/*
 * Runs the pool's worker threads: each builds its own TWorkerSpace, then loops taking the oldest
 * queued task under the mutex and running it outside the lock. Enqueue and Shutdown share that
 * mutex, the queue and the stopping flag with the workers.
 */
#include "zip/DeflatePool.h"

namespace zip {

namespace {
constexpr std::size_t WorkerBufferSize = 64 * 1024;
}

TWorkerSpace::TWorkerSpace(int level)
    : deflater(level > 0 ? std::make_unique<TDeflateStep>(level) : nullptr),
      buffer(WorkerBufferSize) {}

TDeflatePool::TDeflatePool(int threads, int level) {
  threads_.reserve(static_cast<std::size_t>(threads));
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this, level] { Work(level); });
  } catch (...) {
    // A thread that fails to start leaves the ones already running; they are stopped and joined
    // before the error goes on, since a joinable std::thread must not be destroyed.
    Shutdown();
    throw;
  }
}

TDeflatePool::~TDeflatePool() {
  Shutdown();
}

void TDeflatePool::Shutdown() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

void TDeflatePool::Enqueue(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TDeflatePool::Work(int level) {
  // A compressor that cannot start leaves this thread without one; its
  // tasks then fail through their futures rather than the whole pool.
  std::unique_ptr<TWorkerSpace> space;
  try {
    space = std::make_unique<TWorkerSpace>(level);
  } catch (...) {
    space = std::make_unique<TWorkerSpace>(0);
  }
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_.load() || !queue_.empty(); });
      // Stopping wins over waiting tasks: they stay queued for Shutdown to drop.
      if (stopping_.load()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task(*space);
  }
}

}  // namespace zip
