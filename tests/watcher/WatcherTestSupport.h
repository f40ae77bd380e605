#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace morlith::testing {

// Polls until condition holds; false when it still does not after a
// generous while. Real change notifications take their time on a loaded
// machine, so tests wait for outcomes instead of timing them.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::seconds patience = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A folder path as the settings write it: absolute, ending with "/".
inline std::string FolderText(const std::filesystem::path& folder) {
  return folder.string() + "/";
}

}  // namespace morlith::testing
