#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The settings every database-using program loads before it touches the
// job database. A plain value: each holder loads a fresh one when it needs
// it, so changes made by another program are seen at the next load.
struct recRegInfo {
  std::string DataFile;       // full path of the job database file
  std::string BackupPath;     // default destination offered for new jobs, ends with "/"
  std::string LogLocation;    // folder of all log files, ends with "/"
  int LogLevel = 0;           // highest level written, 0..3
  int ConsolePurgeAfter = 0;  // days; 0 = never purge
  int BackupPurgeAfter = 0;   // days; 0 = never purge
  std::string ConnectionString;
  std::string LastJob;  // job id last open in the console, or "None"
  std::string Pos;      // console window position, or "Default"
  bool ShowHints = false;
};

// Where the settings live in the registry store (under HKEY_LOCAL_MACHINE).
inline constexpr char kRegRootKey[] = "\\Software\\Ostrel Software\\Ostrel Harnet";
inline constexpr char kRegDataKey[] = "\\Software\\Ostrel Software\\Ostrel Harnet\\Data";
inline constexpr char kRegBackupKey[] = "\\Software\\Ostrel Software\\Ostrel Harnet\\Backup";
inline constexpr char kRegLoggingKey[] = "\\Software\\Ostrel Software\\Ostrel Harnet\\Logging";
inline constexpr char kRegRunKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Value names. The first three live in the root key.
inline constexpr char kRegLastJob[] = "Last Job";
inline constexpr char kRegPos[] = "Pos";
inline constexpr char kRegShowHints[] = "Show Hints";
inline constexpr char kRegDataFile[] = "Data File";                     // Data key
inline constexpr char kRegDefaultBackupPath[] = "Default Backup Path";  // Backup key
inline constexpr char kRegLogFileLocation[] = "Log File Location";      // Logging key
inline constexpr char kRegLogLevel[] = "Log Level";
inline constexpr char kRegConsolePurgeAfter[] = "Console Purge After";
inline constexpr char kRegBackupPurgeAfter[] = "Backup Purge After";
inline constexpr char kRegScheduler[] = "Ostrel Scheduler";  // Run key

inline constexpr int kDefaultLogLevel = 3;
inline constexpr int kDefaultPurgeAfter = 30;

// Loads the settings, creating missing keys, repairing missing or invalid
// values with their defaults (written back), asking the user for the job
// database when the stored path is wrong, and registering and starting the
// scheduler when its Run value is missing or empty. Raises
// platform::Exception with a message that tells what failed.
recRegInfo LoadRegInfo();

// The connection string of the job database that the settings name as they
// stand: nothing is repaired, written or asked, and the default data file
// stands in when none is named. For lookups outside a program's start-up.
std::string StoredConnectionString();

// What a program tells the user at its start when the registry store holds
// what the suite cannot read: the store's path and why, that the file is
// left as it is, and that the settings in use are the defaults, kept in
// memory and not saved. Nothing when the store can be read. Each program
// that loads the settings shows it once, as a warning, before anything else.
std::optional<std::string> UnreadableSettingsMessage();

// program folder + "/Data/Harnet.db"
std::string GetDefaultDataFile();
// program folder + "/Backups/"
std::string GetDefaultBackupPath();
// program folder + "/Logging/"
std::string GetDefaultLogLocation();
// The scheduler executable that the Run value names: "Pendrick" in the
// suite's own program folder (also when a wizard library is loaded by a
// program that lives elsewhere).
std::string GetSchedulerPath();

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dataFile +
// ";Persist Security Info=False", the path neither quoted nor escaped.
std::string BuildConnectionString(std::string_view dataFile);

// What the console writes when it closes. Errors are ignored: a failed save
// must not keep the console from ending.
void SaveLastJob(std::string_view jobId);  // an empty id stores "None"
void SaveWindowPos(std::string_view pos);

}  // namespace core
