// Archives come from anywhere: a damaged disk, another program, someone who
// means harm. Whatever the bytes, loading the directory and decoding every
// entry must end in a verdict or one of the reader's own exceptions, never
// in a crash, a hang or memory out of all proportion to the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "zip/TUnzarvo.h"

namespace {

// The input as a file the reader can open by name, without touching disk.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("fuzz-archive", 0)) {
    if (fd_ < 0) std::abort();
    name_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }
  void Fill(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& Name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

// Loads and decodes the archive under one of the reader's modes. Only the
// reader's own exceptions (all platform::Exception) are expected; anything
// else escapes and is a finding.
void LoadAndDecode(const std::string& name, zip::TIncompleteZipMode mode) {
  zip::TUnzarvo reader;
  reader.IncompleteZipMode = mode;
  reader.DoProcessMessages = false;
  // The passwords of the public fixtures, so encrypted seeds decode too.
  const char* const passwords[] = {"crypt", "foo", "1234", "test", "12345678"};
  reader.OnBadPassword = [&, next = 0](zip::TUnzarvo&, int, std::string& password) mutable {
    if (next < static_cast<int>(std::size(passwords))) password = passwords[next++];
  };
  try {
    reader.SetZipName(name);
    reader.LoadDirectory();
  } catch (const platform::Exception&) {
    return;
  }
  const int count = reader.GetEntryCount();
  for (int i = 0; i < count; ++i) {
    try {
      reader.VerifySelected(i);
    } catch (const platform::Exception&) {
    }
  }
  // All of them once more into memory, in one run.
  std::vector<std::uint8_t> buffer;
  reader.DoAll = true;
  try {
    reader.ExtractToMemory(buffer, -1);
  } catch (const platform::Exception&) {
  }
  std::vector<std::string> lines;
  reader.ListEntries(lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  file.Fill(data, size);
  // With an end record the directory is read; without one the entries are
  // rebuilt from the local headers.
  LoadAndDecode(file.Name(), zip::izAssumeBad);
  return 0;
}
