// Whole backup runs over a tree of 10,000 files and about 200 MB (text and
// random data in 100 folders), through the engine as the scheduler runs it:
// selection, compression at level 6, verification, one history row per file
// and the run log at trace level.
//
// FullBackupVsZip times a full run and "zip -r -6" of the same tree in each
// iteration and reports both and their ratio (goal: at most 1.1).
// IncrementalRerunUnchanged times a rerun of an incremental job with nothing
// changed against its first, full run (goal: under 10 %).
//
// Run from a Release build: build/bench/bin/harnet_bench_backup
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <source_location>
#include <string>
#include <vector>

#include "core/Scrambler.h"
#include "core/Settings.h"
#include "core/TBackup.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Three jobs over the same tree and destination folder. Their own ids keep their history rows
// apart in the shared database.
constexpr char kFullJob[] = "46000.5000000000001";
constexpr char kIncrementalJob[] = "46000.5000000000002";
constexpr char kReuseJob[] = "46000.5000000000003";
// 100 folders of 100 files give the 10,000 files of the tree.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Elapsed wall time since the given point, in seconds, on the monotonic clock.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Text of a few thousand words, compressible about as well as prose.
std::string MakeText(std::mt19937& random, std::size_t size) {
  // The vocabulary is built once and with a fixed seed, so every run and every file draws from the
  // same 5,000 words, each 2 to 10 letters long.
  static const std::vector<std::string> words = [] {
    std::mt19937 wordRandom(42);
    std::vector<std::string> list;
    for (int i = 0; i < 5000; ++i) {
      std::string word(2 + wordRandom() % 9, 'a');
      for (char& c : word) c = static_cast<char>('a' + wordRandom() % 26);
      list.push_back(word);
    }
    return list;
  }();
  std::string text;
  // A word of at most 10 letters plus its separator overshoots size by at most 11 characters, so
  // reserving 16 extra characters avoids any reallocation.
  text.reserve(size + 16);
  while (text.size() < size) {
    text += words[random() % words.size()];
    // About one separator in twelve is a newline, which gives lines of a dozen words on average.
    text += (random() % 12 == 0) ? '\n' : ' ';
  }
  // The overshoot is cut off, so the length is exactly size, even when that splits the last word.
  text.resize(size);
  return text;
}

// Builds the whole environment once: a temporary home, the settings store and the test database,
// the tree, and the three jobs. The environment variables are set before the database and the
// registry store are made, because both read them.
struct Setup {
  Setup() {
    const fs::path source = fs::path(std::source_location::current().file_name()).parent_path();
    // The third argument 0 keeps a HARNET_SOURCE_DIR that the caller has already set. Otherwise
    // the folder above bench/, where this source file lives, is used.
    setenv("HARNET_SOURCE_DIR", source.parent_path().c_str(), 0);
    home = std::make_unique<testsupport::TempDir>();
    setenv("HARNET_REGISTRY", (home->path() / "registry.reg").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    db = std::make_unique<testsupport::TestJobDatabase>();
    platform::SetProgramFolder(db->Folder());
    tree = home->path() / "tree";
    dest = home->path() / "dest";
    MakeTree();
    WriteSettings();
    AddJob(kFullJob, false);
    AddJob(kIncrementalJob, true);
    AddJob(kReuseJob, false);
    // The third job becomes a 'Reuse' job writing into the fixed archive name REUSE, which
    // ReuseRerun runs twice.
    db->Exec(std::string("UPDATE BackupJobs SET MaintType = 'Reuse', MaintFileNme = 'REUSE' WHERE "
                         "JobId = '") +
             kReuseJob + "'");
  }

  void MakeTree() {
    // A fixed seed gives the same tree, in both sizes and contents, on every run.
    std::mt19937 random(7);
    std::string noise(80 << 10, '\0');
    for (int folder = 0; folder < kFolders; ++folder) {
      // Folders are grouped by tens: folder 37 is d3/37.
      const fs::path dir = tree / ("d" + std::to_string(folder / 10)) / std::to_string(folder);
      fs::create_directories(dir);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        std::ofstream out(dir / ("f" + std::to_string(file) + (file % 10 == 9 ? ".bin" : ".txt")),
                          std::ios::binary);
        // Each tenth file (9, 19, …) is random bytes, 20,000 to 69,999 of them, taken from the 80
        // KiB buffer after the whole buffer has been refilled. The other nine are text of 5,000 to
        // 29,999 bytes.
        if (file % 10 == 9) {
          for (char& c : noise) c = static_cast<char>(random());
          out.write(noise.data(), static_cast<std::streamsize>(20000 + random() % 50000));
        } else {
          out << MakeText(random, 5000 + random() % 25000);
        }
      }
    }
    // The size is measured from the disk, not summed while writing. SetBytesProcessed reports it.
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
      if (entry.is_regular_file()) total += entry.file_size();
    treeBytes = static_cast<double>(total);
  }

  void WriteSettings() const {
    platform::Registry registry;
    registry.OpenKey(core::kRegDataKey, true);
    registry.WriteString(core::kRegDataFile, db->DataFile().string());
    registry.OpenKey(core::kRegBackupKey, true);
    // The trailing slash matches the way every other folder in the settings is written.
    registry.WriteString(core::kRegDefaultBackupPath, dest.string() + "/");
    registry.OpenKey(core::kRegLoggingKey, true);
    fs::create_directories(home->path() / "logs");
    registry.WriteString(core::kRegLogFileLocation, (home->path() / "logs").string() + "/");
    registry.WriteInteger(core::kRegLogLevel, 3);
    registry.OpenKey(core::kRegRunKey, true);
    // The scheduler setting points to a path in the temporary home that nothing creates.
    registry.WriteString(core::kRegScheduler, (home->path() / "no-such-Pendrick").string());
  }

  // Adds an inactive job with manual maintenance over the whole tree. The base name is INCR for
  // the incremental job and FULL for the others, so the archives of different jobs in the shared
  // dest folder are told apart.
  void AddJob(const std::string& id, bool incremental) const {
    platform::Connection connection(db->ConnectionString());
    platform::Query insert(connection,
                           "INSERT INTO BackupJobs (JobId, Active, JobName, FileName, Path, "
                           "SchedType, SchedCount, Incremental, MaintType, MaintExecute, "
                           "MaintInterval, Protected, Pwd) VALUES (:pJobId, 0, 'Bench', :pBase, "
                           ":pPath, 1, 1, :pIncremental, 'Manual', 'After', -1, 0, :pPwd)");
    insert.SetString("pJobId", id);
    insert.SetString("pBase", incremental ? "INCR" : "FULL");
    insert.SetString("pPath", dest.string() + "/");
    insert.SetBoolean("pIncremental", incremental);
    insert.SetBlob("pPwd", "");
    insert.ExecSQL();
    platform::Query folder(connection,
                           "INSERT INTO JobFolders (JobId, Folder, Include, Exclude) VALUES "
                           "(:pJobId, :pFolder, '', '')");
    folder.SetString("pJobId", id);
    folder.SetString("pFolder", tree.string() + "/");
    folder.ExecSQL();
  }

  // Forgets every run, so that the next full run starts as the first one.
  void ClearRuns() const {
    // Clears the history of all three jobs and their archives. The logs folder is made again
    // because the settings point the run log into it.
    db->Exec("DELETE FROM History; DELETE FROM HistoryFiles");
    fs::remove_all(dest);
    fs::remove_all(home->path() / "logs");
    fs::create_directories(home->path() / "logs");
  }

  std::unique_ptr<testsupport::TempDir> home;
  std::unique_ptr<testsupport::TestJobDatabase> db;
  fs::path tree;
  fs::path dest;
  double treeBytes = 0;
};

// A function-local static, so the tree is built only when the first benchmark that needs it
// starts, and then shared by all three.
Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// The whole run takes place inside this call. The status text it returns is what the benchmarks
// compare against "Success" or "No files to archive".
std::string RunJob(const char* jobId) {
  core::TBackup backup(jobId, nullptr);
  return backup.Status();
}

void FullBackupVsZip(benchmark::State& state) {
  Setup& setup = TheSetup();
  const fs::path zipArchive = setup.home->path() / "zip.zip";
  // The archive is made from inside the home folder, so its entries are stored as tree/… with
  // relative paths.
  const std::string zipCommand = "cd " + testsupport::ShellQuote(setup.home->path().string()) +
                                 " && zip -r -6 -q zip.zip tree";
  double backupTotal = 0;
  double zipTotal = 0;
  for (auto _ : state) {
    // Each iteration starts with no earlier run, so the backup is a first, full run. The old zip
    // archive is removed so that zip does not just update it.
    setup.ClearRuns();
    fs::remove(zipArchive);

    Clock::time_point start = Clock::now();
    const std::string status = RunJob(kFullJob);
    const double backup = Seconds(start);
    if (status != "Success") state.SkipWithError(("backup status " + status).c_str());

    start = Clock::now();
    if (std::system(zipCommand.c_str()) != 0) state.SkipWithError("zip failed");
    const double zip = Seconds(start);

    // Manual time: only the backup's time counts as the iteration's time. Zip's time goes into the
    // counters.
    state.SetIterationTime(backup);
    backupTotal += backup;
    zipTotal += zip;
  }
  state.counters["backup_s"] = backupTotal / static_cast<double>(state.iterations());
  state.counters["zip_s"] = zipTotal / static_cast<double>(state.iterations());
  // A ratio of totals, e.g. 12 s of backup against 10 s of zip over the iterations gives 1.2.
  state.counters["ratio"] = backupTotal / zipTotal;
  state.SetBytesProcessed(static_cast<std::int64_t>(setup.treeBytes) * state.iterations());
}
BENCHMARK(FullBackupVsZip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void IncrementalRerunUnchanged(benchmark::State& state) {
  Setup& setup = TheSetup();
  // ClearRuns first, so that the archives and history left by the earlier benchmark do not count.
  // The first run is timed once, outside the loop, as the reference.
  setup.ClearRuns();
  const Clock::time_point start = Clock::now();
  if (RunJob(kIncrementalJob) != "Success") state.SkipWithError("the first run failed");
  const double full = Seconds(start);
  double rerunTotal = 0;
  for (auto _ : state) {
    const Clock::time_point rerunStart = Clock::now();
    const std::string status = RunJob(kIncrementalJob);
    const double rerun = Seconds(rerunStart);
    // Nothing changed since the first run, so each rerun must select nothing and report exactly
    // this status.
    if (status != "No files to archive") state.SkipWithError(("rerun status " + status).c_str());
    state.SetIterationTime(rerun);
    rerunTotal += rerun;
  }
  state.counters["full_s"] = full;
  // The mean rerun time over the full run: 0.6 s against 12 s gives 0.05, within the goal of under
  // 0.1.
  state.counters["share_of_full"] = rerunTotal / static_cast<double>(state.iterations()) / full;
}
BENCHMARK(IncrementalRerunUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A second run into the fixed archive of a "Reuse" job: every entry of the
// archive is replaced by its file.
void ReuseRerun(benchmark::State& state) {
  Setup& setup = TheSetup();
  setup.ClearRuns();
  // The first run creates the REUSE archive; each timed iteration then runs again into it.
  if (RunJob(kReuseJob) != "Success") state.SkipWithError("the first run failed");
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const std::string status = RunJob(kReuseJob);
    state.SetIterationTime(Seconds(start));
    if (status != "Success") state.SkipWithError(("rerun status " + status).c_str());
  }
}
BENCHMARK(ReuseRerun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Supplies main for the benchmark library.
BENCHMARK_MAIN();
