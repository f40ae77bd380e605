// A stand-in for a wizard library: the settings code linked into a shared
// library that a program elsewhere loads, so that tests can see which
// program folder that code takes for the suite's own.
#include <string>

#include "core/Settings.h"

extern "C" __attribute__((visibility("default"))) const char* HarnetProbeSchedulerPath() {
  static std::string path;
  path = core::GetSchedulerPath();
  return path.c_str();
}
