// A run's file selection over trees of 10,000, 50,000 and 100,000 files in
// folders of 100: the plain selection, and the incremental test against a
// history that holds every file unchanged (one lookup per file, nothing
// selected). Both should grow linearly with the number of files. The
// "traced" variants write the run log at trace level, the default.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <source_location>
#include <string>

#include "core/FileUtilities.h"
#include "core/LogObject.h"
#include "core/TBackupSelection.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The single job whose selection every fixture holds.
constexpr char kJob[] = "46000.5000000000001";
constexpr int kFilesPerFolder = 100;

// One per tree size, each with its own tree, logs folder and database.
struct Fixture {
  testsupport::TempDir tree;
  testsupport::TempDir logs;
  std::unique_ptr<testsupport::TestJobDatabase> db;
};

void Populate(Fixture& fixture, int files) {
  // Folders of 100 files go into 10 groups by folder % 10. A count that is not a multiple of 100
  // leaves the last folder partly filled.
  for (int folder = 0; folder * kFilesPerFolder < files; ++folder) {
    const fs::path dir = fixture.tree / std::to_string(folder % 10) / std::to_string(folder);
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder && folder * kFilesPerFolder + file < files; ++file) {
      std::string name = "file";
      name += std::to_string(file);
      name += file % 4 ? ".txt" : ".doc";
      std::ofstream(dir / name) << file;
    }
  }
  fixture.db = std::make_unique<testsupport::TestJobDatabase>();
  platform::Connection connection(fixture.db->ConnectionString());
  fixture.db->Exec(std::string("INSERT INTO BackupJobs (JobId, JobName) VALUES ('") + kJob +
                   "', 'Bench')");
  platform::Query folder(connection,
                         "INSERT INTO JobFolders (JobId, Folder, Include, Exclude) "
                         "VALUES (:pJobId, :pFolder, '', 'tmp')");
  folder.SetString("pJobId", kJob);
  folder.SetString("pFolder", fixture.tree.path().string() + "/");
  folder.ExecSQL();
  fixture.db->Exec(std::string("INSERT INTO History (HistoryId, JobId, ArchiveFile, Status) "
                               "VALUES ('H1', '") +
                   kJob + "', 'None', 'Success')");

  // The last run archived every file as it stands now.
  core::TFileArray listing;
  // The history is made from ListFiles itself, so that the sizes and dates stored are the values
  // the selection will compare against.
  core::ListFiles(fixture.tree.path().string(), "*.*", true, listing);
  // All the rows go in one transaction. Committing 100,000 inserts one by one would take far
  // longer to set up.
  platform::Transaction transaction(connection);
  platform::Query row(connection,
                      "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, FileDate, Folder, "
                      "FileName) VALUES ('H1', 'F', :pSize, :pDate, :pFolder, :pName)");
  for (const core::TCustFileRec& file : listing) {
    // The listing's Size is stored multiplied by 1024.
    row.SetFloat("pSize", file.Size * 1024);
    row.SetDateTime("pDate", file.Date);
    row.SetString("pFolder", file.Path);
    row.SetString("pName", file.Name);
    row.ExecSQL();
  }
  transaction.Commit();
}

// Caches fixtures by size. The first benchmark asking for a size pays the building, outside its
// timed loop, and the later variants reuse it.
Fixture& FixtureOf(int files) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& fixture = fixtures[files];
  if (!fixture) {
    fixture = std::make_unique<Fixture>();
    Populate(*fixture, files);
  }
  return *fixture;
}

void Select(benchmark::State& state, bool incremental, bool traced) {
  Fixture& fixture = FixtureOf(static_cast<int>(state.range(0)));
  platform::Connection connection(fixture.db->ConnectionString());
  // Traced runs log at kLogTrace into the fixture's logs folder. The others pass a null log.
  std::unique_ptr<core::TLogObject> log;
  if (traced) {
    log = std::make_unique<core::TLogObject>(core::kBackupLogPrefix,
                                             fixture.logs.path().string() + "/", core::kLogTrace, 0,
                                             core::kBackupLogTitle);
  }
  std::size_t selected = 0;
  for (auto _ : state) {
    core::TFiles files;
    int errors = 0;
    // The job's single files and then its folders go into the same list, as a run's selection
    // does.
    core::LoadJobFiles(files, errors, kJob, incremental, log.get(), connection);
    core::LoadJobFolders(files, errors, kJob, incremental, log.get(), connection);
    selected = files.size();
    benchmark::DoNotOptimize(files.data());
  }
  // The count comes from the last iteration: every file in a plain selection, none in an
  // incremental one.
  state.counters["selected"] = static_cast<double>(selected);
  // Items per second, where an item is one file of the tree.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Selection(benchmark::State& state) {
  Select(state, false, false);
}
void Incremental(benchmark::State& state) {
  Select(state, true, false);
}
void SelectionTraced(benchmark::State& state) {
  Select(state, false, true);
}
void IncrementalTraced(benchmark::State& state) {
  Select(state, true, true);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
BENCHMARK(Selection)->Apply(Sizes);
BENCHMARK(Incremental)->Apply(Sizes);
BENCHMARK(SelectionTraced)->Apply(Sizes);
BENCHMARK(IncrementalTraced)->Apply(Sizes);

}  // namespace

// The environment is set up before any benchmark makes a database. home outlives
// RunSpecifiedBenchmarks, so the settings store stays where HARNET_REGISTRY points.
int main(int argc, char** argv) {
  // The test database is built from the schema of the source tree, and its
  // upgrade must not touch the user's settings.
  const fs::path source = fs::path(std::source_location::current().file_name()).parent_path();
  // The third argument 0 keeps a HARNET_SOURCE_DIR that the caller has already set.
  setenv("HARNET_SOURCE_DIR", source.parent_path().c_str(), 0);
  const testsupport::TempDir home;
  setenv("HARNET_REGISTRY", (home / "registry.reg").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
