/*
 * Keeps one process-wide hook in an atomic, so a test may install or clear it while run threads
 * reach points.
 */
#include "core/TestPoints.h"

#include <atomic>

namespace core {

namespace {

std::atomic<TTestPointHook> hook{nullptr};

}  // namespace

void SetTestPointHook(TTestPointHook newHook) {
  hook.store(newHook, std::memory_order_release);
}

void TestPoint(std::string_view point) {
  // With no hook installed, a point costs one atomic load.
  if (const TTestPointHook current = hook.load(std::memory_order_acquire)) current(point);
}

}  // namespace core
