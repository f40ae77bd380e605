#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// A finding: libFuzzer reports the input that got here.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process's own in the temporary folder, named prefix and
// the process id. A run that crashes or times out leaves its folder behind;
// the next run clears the folders of processes that are gone.
class ProcessFolder {
 public:
  explicit ProcessFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path temp = fs::temp_directory_path();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(temp, ignored)) {
      const std::string name = entry.path().filename();
      if (name.rfind(prefix, 0) != 0) continue;
      if (!fs::exists("/proc/" + name.substr(prefix.size()))) fs::remove_all(entry, ignored);
    }
    path_ = temp / (prefix + std::to_string(::getpid()));
    fs::remove_all(path_, ignored);
    Check(fs::create_directory(path_));
  }
  ~ProcessFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessFolder(const ProcessFolder&) = delete;
  ProcessFolder& operator=(const ProcessFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzz
