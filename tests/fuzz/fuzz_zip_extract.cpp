// Entry names are outside input. Whatever an archive holds, extracting it
// below a folder must create nothing outside that folder and no symbolic
// link inside it, and must end in verdicts or the engine's own exceptions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "tests/fuzz/FuzzSupport.h"
#include "zip/TUnzarvo.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Check;

// The destination lies a few folders deep in a folder of this process's
// own, so that names climbing out of it land where they can be seen.
struct Workspace {
  Workspace() : own("harnet-fuzz-extract-"), folder(own.Path()) {
    destination = folder / "a" / "b" / "c" / "out";
    Check(fs::create_directories(destination));
    archive = folder / "archive.zip";
  }
  fuzz::ProcessFolder own;
  fs::path folder, destination, archive;
};

// Every path below the folder, apart from the destination's contents.
std::vector<std::string> Outside(const Workspace& work) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(work.folder); it != fs::end(it); ++it) {
    if (it->path() == work.destination) {
      it.disable_recursion_pending();
      continue;
    }
    found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Checks that no path below the folder is a symbolic link, then empties it
// (or removes it too).
void ClearAndCheck(const fs::path& folder, bool removeItself) {
  std::error_code error;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    Check(!entry.is_symlink());
    if (entry.is_directory()) {
      ClearAndCheck(entry.path(), true);
    } else {
      fs::remove(entry.path(), error);
    }
  }
  Check(!error);
  if (removeItself) Check(fs::remove(folder, error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace work;
  static const std::vector<std::string> before = [] {
    std::ofstream(work.archive, std::ios::binary).put('\0');
    return Outside(work);
  }();
  {
    std::ofstream out(work.archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    zip::TUnzarvo reader;
    reader.DoProcessMessages = false;
    reader.IncompleteZipMode = zip::izAssumeBad;
    reader.ZipPassword = "test";
    reader.SetZipName(work.archive.string());
    reader.SetDestDir(work.destination.string());
    reader.RecreateDirs = true;
    reader.OverwriteMode = zip::Always;
    reader.DoAll = true;
    reader.ExtractFiles();
  } catch (const platform::Exception&) {
  }
  Check(Outside(work) == before);
  // Nothing inside is a symbolic link; then the next input starts from an
  // empty destination (extracted folders may have lost their permissions).
  ClearAndCheck(work.destination, false);
  return 0;
}
