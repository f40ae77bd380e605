// Listing a job's folders: ListFiles against a plain recursive walk of the
// standard library that also reads each file's size and time, over the same
// tree of 10,000 files in 40 folders.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/FileUtilities.h"

namespace {

namespace fs = std::filesystem;

// Built once on first use under the temporary folder, named with the process id so that runs at
// the same time do not collide. It has 40 folders in 5 groups of 8, with 250 files each, for
// 10,000 files. Files 0, 4, 8, … are .doc, which makes 2,500. Each file holds its number as text.
const fs::path& Tree() {
  static const fs::path root = [] {
    const fs::path path = fs::temp_directory_path() / ("harnet-bench-" + std::to_string(getpid()));
    for (int folder = 0; folder < 40; ++folder) {
      const fs::path dir = path / ("folder" + std::to_string(folder / 8)) / std::to_string(folder);
      fs::create_directories(dir);
      for (int file = 0; file < 250; ++file)
        std::ofstream(dir / ("file" + std::to_string(file) + (file % 4 ? ".txt" : ".doc"))) << file;
    }
    return path;
  }();
  return root;
}

void ListFilesRecursive(benchmark::State& state, const char* mask) {
  const std::string root = Tree().string();
  for (auto _ : state) {
    core::TFileArray files;
    core::ListFiles(root, mask, true, files);
    benchmark::DoNotOptimize(files.data());
    // The number of files found is reported, for comparing both listings.
    state.counters["files"] = static_cast<double>(files.size());
  }
}
BENCHMARK_CAPTURE(ListFilesRecursive, every_file, "*.*");
BENCHMARK_CAPTURE(ListFilesRecursive, doc_mask, "*.doc");

void StandardLibraryWalk(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t count = 0;
    double total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Tree())) {
      if (!entry.is_regular_file()) continue;
      total += static_cast<double>(entry.file_size());
      // The time is read for each entry, as ListFiles reads it, so that both sides do the same
      // work.
      benchmark::DoNotOptimize(entry.last_write_time());
      ++count;
    }
    benchmark::DoNotOptimize(total);
    state.counters["files"] = static_cast<double>(count);
  }
}
BENCHMARK(StandardLibraryWalk);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code error;
  // The error_code overload makes a failed removal not throw. Calling Tree() here builds the tree
  // even if no benchmark ran.
  fs::remove_all(Tree(), error);
  return 0;
}
