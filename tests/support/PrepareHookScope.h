#pragma once

#include <utility>

#include "zip/PrepareWindow.h"

namespace testsupport {

// The writer's prepare hook for one test, taken away when the test ends,
// also when a check fails half-way.
class PrepareHookScope {
 public:
  explicit PrepareHookScope(zip::TPrepareHook hook) { zip::SetPrepareHook(std::move(hook)); }
  ~PrepareHookScope() { zip::SetPrepareHook(nullptr); }
  PrepareHookScope(const PrepareHookScope&) = delete;
  PrepareHookScope& operator=(const PrepareHookScope&) = delete;
};

}  // namespace testsupport
