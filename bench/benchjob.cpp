// benchjob HOME FOLDER: makes a home for the benchmarks' backup runs in HOME
// (settings store HOME/registry.reg, job database HOME/Data/Harnet.db, logs
// in HOME/logs, archives in HOME/dest) with one full job over FOLDER at the
// default log level, and prints the job's id. The runs themselves go
// through runjob with HARNET_REGISTRY=HOME/registry.reg and
// XDG_CONFIG_HOME=HOME/config, as the scheduler starts them.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "core/Settings.h"
#include "platform/Database.h"
#include "platform/Registry.h"
#include "support/TestDatabase.h"

namespace {

namespace fs = std::filesystem;

// The id printed for the caller to pass to runjob.
constexpr char kJobId[] = "46000.5000000000001";

// Writes into the store HARNET_REGISTRY names, so main sets that variable first. Unlike
// BackupBench, this job logs at kDefaultLogLevel.
void WriteSettings(const fs::path& home, const fs::path& dataFile) {
  platform::Registry registry;
  registry.OpenKey(core::kRegDataKey, true);
  registry.WriteString(core::kRegDataFile, dataFile.string());
  registry.OpenKey(core::kRegBackupKey, true);
  registry.WriteString(core::kRegDefaultBackupPath, (home / "dest").string() + "/");
  registry.OpenKey(core::kRegLoggingKey, true);
  registry.WriteString(core::kRegLogFileLocation, (home / "logs").string() + "/");
  registry.WriteInteger(core::kRegLogLevel, core::kDefaultLogLevel);
  registry.OpenKey(core::kRegRunKey, true);
  registry.WriteString(core::kRegScheduler, (home / "no-scheduler").string());
}

// Adds one inactive, full (Incremental 0) job with manual maintenance and base name FULL over the
// given folder.
void AddJob(const std::string& connectionString, const fs::path& home, const fs::path& folder) {
  platform::Connection connection(connectionString);
  platform::Query insert(connection,
                         "INSERT INTO BackupJobs (JobId, Active, JobName, FileName, Path, "
                         "SchedType, SchedCount, Incremental, MaintType, MaintExecute, "
                         "MaintInterval, Protected, Pwd) VALUES (:pJobId, 0, 'Bench', 'FULL', "
                         ":pPath, 1, 1, 0, 'Manual', 'After', -1, 0, :pPwd)");
  insert.SetString("pJobId", kJobId);
  insert.SetString("pPath", (home / "dest").string() + "/");
  insert.SetBlob("pPwd", "");
  insert.ExecSQL();
  platform::Query folderRow(connection,
                            "INSERT INTO JobFolders (JobId, Folder, Include, Exclude) VALUES "
                            "(:pJobId, :pFolder, '', '')");
  folderRow.SetString("pJobId", kJobId);
  folderRow.SetString("pFolder", folder.string() + "/");
  folderRow.ExecSQL();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: benchjob HOME FOLDER\n");
    return 2;
  }
  try {
    // Absolute paths keep the stored folders valid when runjob is started from another working
    // directory.
    const fs::path home = fs::absolute(argv[1]);
    const fs::path folder = fs::absolute(argv[2]);
    fs::create_directories(home / "dest");
    fs::create_directories(home / "logs");
    fs::create_directories(home / "config");
    // Set before the database is made and the settings are written, so that both go into HOME and
    // not into the user's own settings.
    setenv("HARNET_REGISTRY", (home / "registry.reg").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // The database file's path is returned and then stored in the settings, where the runs look
    // for it.
    const fs::path dataFile = testsupport::MakeJobDatabase(home, true);
    WriteSettings(home, dataFile);
    AddJob(testsupport::JobConnectionString(dataFile), home, folder);
    // Only the id goes to standard output, so a script can capture it. Errors go to standard error
    // with exit code 1, and wrong usage gives 2.
    std::printf("%s\n", kJobId);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchjob: %s\n", error.what());
    return 1;
  }
  return 0;
}
