#include "core/Settings.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/Scrambler.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"

namespace core {

namespace {

namespace fs = std::filesystem;

constexpr char kDataFileName[] = "Harnet.db";
constexpr char kSchedulerName[] = "Pendrick";

std::string ProgramFolderText() {
  return platform::ExcludeTrailingPathDelimiter(platform::ProgramFolder().string());
}

// A key name as the messages show it: with its trailing backslash.
std::string KeyText(const char* key) {
  return std::string(key) + "\\";
}

// Creates a key that does not exist yet; the text of the failure when it
// cannot be created, nothing when it exists or was created.
std::optional<std::string> EnsureKey(platform::Registry& registry, const char* key) {
  try {
    if (registry.KeyExists(key) || registry.CreateKey(key)) return std::nullopt;
  } catch (const platform::Exception& error) {
    return error.Message();
  }
  return "Failed to create key " + KeyText(key);
}

// Runs a repair whose failure leaves the value as already computed.
void IgnoringErrors(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception&) {
  }
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

bool FolderExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

// Creates a folder with its missing parents; whether it exists afterwards.
bool ForceFolders(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  fs::create_directories(path, error);
  return FolderExists(path);
}

// A string value that must exist: written with the default when missing or
// empty (the write may fail), then read back. The first read is not
// guarded, so a value of another type fails the load; a failing read-back
// gives the default.
std::string ReadRepairedString(platform::Registry& registry, const char* name,
                               const std::string& fallback) {
  if (!registry.ValueExists(name) || registry.ReadString(name).empty())
    IgnoringErrors([&] { registry.WriteString(name, fallback); });
  try {
    return registry.ReadString(name);
  } catch (const platform::Exception&) {
    return fallback;
  }
}

// An integer that must lie in [low, high]: anything else, a missing value
// or one of another type, becomes fallback and is written back.
int ReadRepairedInteger(platform::Registry& registry, const char* name, int low, int high,
                        int fallback) {
  static_assert(kDefaultLogLevel >= 0 && kDefaultPurgeAfter >= 0);
  int value = -1;  // missing or unreadable; below every valid range
  try {
    if (registry.ValueExists(name)) value = registry.ReadInteger(name);
  } catch (const platform::Exception&) {
    value = -1;
  }
  if (value >= low && value <= high) return value;
  IgnoringErrors([&] { registry.WriteInteger(name, fallback); });
  return fallback;
}

// A root-key string that keeps whatever it holds, defaulted when missing.
std::string ReadRootString(platform::Registry& registry, const char* name,
                           const std::string& fallback) {
  if (!registry.OpenKey(kRegRootKey, true)) return fallback;
  try {
    if (registry.ValueExists(name)) return registry.ReadString(name);
  } catch (const platform::Exception&) {
    return fallback;
  }
  IgnoringErrors([&] { registry.WriteString(name, fallback); });
  return fallback;
}

void LoadDataFile(platform::Registry& registry, recRegInfo& info) {
  if (EnsureKey(registry, kRegDataKey)) return;  // DataFile stays empty

  const std::string fallback = GetDefaultDataFile();
  const bool opened = registry.OpenKey(kRegDataKey, false);
  info.DataFile = opened ? ReadRepairedString(registry, kRegDataFile, fallback) : fallback;

  // The name test is exact: "harnet.db" is not the job database.
  if (!FileExists(info.DataFile) || platform::ExtractFileName(info.DataFile) != kDataFileName) {
    // A worker thread has nobody to ask; failing is the same answer as a
    // cancelled prompt.
    if (!platform::Ui().CanPrompt()) throw platform::Exception("No valid data file selected.");
    platform::FilePrompt prompt;
    prompt.title = "Locate the Harnet.db file";
    prompt.filter = "Ostrel Harnet Database|Harnet.db";
    prompt.initialFolder = ProgramFolderText();
    prompt.mustExist = true;
    const std::optional<std::string> chosen = platform::Ui().PromptForFile(prompt);
    if (!chosen || chosen->empty()) throw platform::Exception("No valid data file selected.");
    info.DataFile = *chosen;
    if (!FileExists(info.DataFile)) throw platform::Exception("No valid data file selected");
    if (opened) IgnoringErrors([&] { registry.WriteString(kRegDataFile, info.DataFile); });
  }
  registry.CloseKey();
}

void LoadBackupPath(platform::Registry& registry, recRegInfo& info) {
  const std::string fallback = GetDefaultBackupPath();
  if (EnsureKey(registry, kRegBackupKey)) {
    info.BackupPath = fallback;
    return;
  }
  if (!registry.OpenKey(kRegBackupKey, false)) {
    info.BackupPath = fallback;
    ForceFolders(fallback);
    return;
  }
  info.BackupPath = ReadRepairedString(registry, kRegDefaultBackupPath, fallback);
  if (info.BackupPath.empty()) info.BackupPath = fallback;
  if (!FolderExists(info.BackupPath) && !ForceFolders(info.BackupPath)) {
    info.BackupPath = fallback;
    ForceFolders(fallback);
    IgnoringErrors([&] { registry.WriteString(kRegDefaultBackupPath, fallback); });
  }
  registry.CloseKey();
}

// Returns whether the Logging key could be opened; the Run value is only
// looked at when it could.
bool LoadLogging(platform::Registry& registry, recRegInfo& info) {
  if (const auto failure = EnsureKey(registry, kRegLoggingKey)) throw platform::Exception(*failure);
  if (!registry.OpenKey(kRegLoggingKey, false)) return false;

  if (!registry.ValueExists(kRegLogFileLocation))
    IgnoringErrors([&] { registry.WriteString(kRegLogFileLocation, ""); });
  try {
    info.LogLocation = registry.ReadString(kRegLogFileLocation);
  } catch (const platform::Exception&) {
    info.LogLocation.clear();
  }
  // The default folder itself is made when the first log opens.
  if (info.LogLocation.empty() ||
      (!FolderExists(info.LogLocation) && !ForceFolders(info.LogLocation))) {
    info.LogLocation = GetDefaultLogLocation();
    IgnoringErrors([&] { registry.WriteString(kRegLogFileLocation, info.LogLocation); });
  }

  info.LogLevel = ReadRepairedInteger(registry, kRegLogLevel, 0, 3, kDefaultLogLevel);
  info.ConsolePurgeAfter =
      ReadRepairedInteger(registry, kRegConsolePurgeAfter, 0, INT32_MAX, kDefaultPurgeAfter);
  info.BackupPurgeAfter =
      ReadRepairedInteger(registry, kRegBackupPurgeAfter, 0, INT32_MAX, kDefaultPurgeAfter);
  registry.CloseKey();
  return true;
}

// Registers the scheduler to start at log-on when nothing is registered,
// and starts it. It is started only once the registration reads back, so
// that a store that cannot be written does not start a scheduler at every
// load.
void RegisterScheduler(platform::Registry& registry) {
  IgnoringErrors([&] {
    if (!registry.OpenKey(kRegRunKey, true)) return;
    if (!registry.ReadString(kRegScheduler).empty()) return;
    const std::string path = GetSchedulerPath();
    registry.WriteString(kRegScheduler, path);
    if (registry.ReadString(kRegScheduler) != path) return;
    platform::StartProcess(path, {}, platform::ExtractFileDir(path));
  });
  registry.CloseKey();
}

// The folder of the code that is running, which differs from the program
// folder when a wizard library is loaded by a program elsewhere.
std::filesystem::path SuiteFolder() {
  static const char marker = 0;
  std::error_code error;
  const fs::path moduleFolder = platform::ModuleFolder(&marker);
  const fs::path programFile = fs::read_symlink("/proc/self/exe", error);
  if (moduleFolder.empty() || (!error && moduleFolder == programFile.parent_path()))
    return platform::ProgramFolder();  // inside a program: its folder, as tests may set it
  return moduleFolder;
}

}  // namespace

std::string GetDefaultDataFile() {
  return ProgramFolderText() + "/Data/" + kDataFileName;
}

std::string GetDefaultBackupPath() {
  return ProgramFolderText() + "/Backups/";
}

std::string GetDefaultLogLocation() {
  return ProgramFolderText() + "/Logging/";
}

std::string GetSchedulerPath() {
  return platform::IncludeTrailingPathDelimiter(SuiteFolder().string()) + kSchedulerName;
}

std::string BuildConnectionString(std::string_view dataFile) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + std::string(dataFile) +
         ";Persist Security Info=False";
}

std::string StoredConnectionString() {
  std::string dataFile;
  try {
    platform::Registry registry(platform::RootKey::LocalMachine);
    if (registry.OpenKey(kRegDataKey, false)) dataFile = registry.ReadString(kRegDataFile);
  } catch (const std::exception&) {
    dataFile.clear();
  }
  return BuildConnectionString(dataFile.empty() ? GetDefaultDataFile() : dataFile);
}

std::optional<std::string> UnreadableSettingsMessage() {
  const std::optional<std::string> problem = platform::UnreadableRegistryStore();
  if (!problem) return std::nullopt;
  return *problem +
         ".\r\n\r\nThe file is left as it is. Until it can be read, the default settings are "
         "used, and changes to them are kept only until the program ends: they are not saved.";
}

recRegInfo LoadRegInfo() {
  recRegInfo info;
  try {
    // A store file that cannot be read is not written: the settings live in
    // memory, where a scheduler's registration means nothing to the desktop
    // and the scrambler's key that the file holds is not known.
    const bool storeReadable = !platform::UnreadableRegistryStore();
    platform::Registry registry(platform::RootKey::LocalMachine);
    if (const auto failure = EnsureKey(registry, kRegRootKey))
      throw platform::Exception("Opening root key (" + KeyText(kRegRootKey) +
                                ") failed: " + *failure);

    LoadDataFile(registry, info);
    info.ConnectionString = BuildConnectionString(info.DataFile);
    LoadBackupPath(registry, info);
    if (LoadLogging(registry, info)) {
      if (storeReadable) RegisterScheduler(registry);
    } else {
      // Without the Logging key nothing says where and how much to log:
      // log as a fresh installation would.
      info.LogLocation = GetDefaultLogLocation();
      info.LogLevel = kDefaultLogLevel;
      info.ConsolePurgeAfter = kDefaultPurgeAfter;
      info.BackupPurgeAfter = kDefaultPurgeAfter;
    }

    info.LastJob = ReadRootString(registry, kRegLastJob, "None");
    info.Pos = ReadRootString(registry, kRegPos, "Default");
    // The scrambler's key of another type fails the load, as "Data File"
    // of another type does: the programs must not go on to scramble
    // passwords with a key other than the one the user set.
    if (storeReadable) PasswordKey();

    info.ShowHints = true;
    if (registry.OpenKey(kRegRootKey, true)) {
      try {
        if (registry.ValueExists(kRegShowHints))
          info.ShowHints = registry.ReadBool(kRegShowHints);
        else
          IgnoringErrors([&] { registry.WriteBool(kRegShowHints, true); });
      } catch (const platform::Exception&) {
        info.ShowHints = true;
      }
      registry.CloseKey();
    }
  } catch (const std::exception& error) {
    throw platform::Exception(error.what());
  }
  return info;
}

void SaveLastJob(std::string_view jobId) {
  IgnoringErrors([&] {
    platform::Registry registry;
    if (registry.OpenKey(kRegRootKey, true))
      registry.WriteString(kRegLastJob, jobId.empty() ? std::string_view("None") : jobId);
  });
}

void SaveWindowPos(std::string_view pos) {
  IgnoringErrors([&] {
    platform::Registry registry;
    if (registry.OpenKey(kRegRootKey, true)) registry.WriteString(kRegPos, pos);
  });
}

}  // namespace core
