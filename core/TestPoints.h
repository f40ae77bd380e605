#pragma once

#include <string_view>

namespace core {

// Named places in a backup run and in a history's removal where a test may
// stop the process, to show that what a crash there leaves behind is
// consistent. Nothing happens at them unless a test installed a hook.
using TTestPointHook = void (*)(std::string_view point);

void SetTestPointHook(TTestPointHook hook);

// Calls the installed hook with the point's name, if any.
void TestPoint(std::string_view point);

}  // namespace core
