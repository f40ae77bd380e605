// Updating an archive that someone else wrote, or that a disk damaged, must
// never cost the user what the archive held: either the update succeeds and
// the new archive reads back with the added file intact, or it fails with
// one of the engine's exceptions and the old archive is untouched, with no
// temporary file left behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "tests/fuzz/FuzzSupport.h"
#include "zip/TUnzarvo.h"
#include "zip/TZarvo.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Check;

// A folder of this process's own, holding the archive and the added file.
struct Workspace {
  Workspace() : own("harnet-fuzz-update-"), folder(own.Path()) {
    archive = folder / "a.zip";
    added = folder / "added.txt";
    std::ofstream(added, std::ios::binary) << addedText;
  }
  fuzz::ProcessFolder own;
  fs::path folder, archive, added;
  const std::string addedText = "added by the update\n";
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderContents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace work;
  const std::string before(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(work.archive, std::ios::binary | std::ios::trunc);
    out.write(before.data(), static_cast<std::streamsize>(before.size()));
  }
  bool written = false;
  try {
    zip::TZarvo writer;
    writer.DoProcessMessages = false;
    writer.IncompleteZipMode = zip::izAssumeNotAZip;
    writer.SetZipName(work.archive.string());
    writer.SetFilesList({work.added.string()});
    written = writer.CompressFiles() == 1;
  } catch (const platform::Exception&) {
    Check(ReadAll(work.archive) == before);
  }
  Check(FolderContents(work.folder) == (std::vector<std::string>{"a.zip", "added.txt"}));
  if (written) {
    // The added file reads back from the new archive.
    zip::TUnzarvo reader;
    reader.DoProcessMessages = false;
    reader.SetZipName(work.archive.string());
    reader.LoadDirectory();
    // The old archive may hold that name already; one of them is the file.
    bool found = false;
    for (int i = 0; i < reader.GetEntryCount() && !found; ++i) {
      if (reader.GetEntryFullName(i) != "added.txt") continue;
      std::vector<std::uint8_t> bytes;
      found = reader.ExtractToMemory(bytes, i) == 1 &&
              std::string(bytes.begin(), bytes.end()) == work.addedText;
    }
    Check(found);
  }
  return 0;
}
