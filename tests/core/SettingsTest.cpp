/*
 * Tests the settings loader and its savers, each against a machine of its own: a private registry
 * store file, a program folder, a process starter that only records, and a scripted user.
 * LoadRegInfo reads every value from the store. It writes back a default wherever a value is
 * missing or out of range, and stops with an error where a value has the wrong type. On a fresh
 * store it also registers the scheduler and starts it once. The fixture installs the global hooks
 * in its constructor and removes them in its destructor, so every test body runs between the two.
 * Helpers read a stored value back together with its type, so a test can tell a number from text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Scrambler.h"
#include "core/Settings.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// One call the process starter received, kept so a test can check which program a load started,
// with which arguments and from which folder.
struct StartRequest {
  fs::path program;
  std::vector<std::string> arguments;
  fs::path workingFolder;
};

// A machine of its own for each test: an empty registry store, a program
// folder holding Data/Harnet.db, a process starter that only records, and
// a scripted user.
class SettingsTest : public testing::Test {
 protected:
  // Members are built in the order they are declared, so temp_ exists before store_ and config_
  // point HARNET_REGISTRY and XDG_CONFIG_HOME into it. Both variables are restored when the
  // fixture is destroyed.
  SettingsTest()
      : store_("HARNET_REGISTRY", (temp_ / "registry.reg").string()),
        config_("XDG_CONFIG_HOME", (temp_ / "config").string()),
        program_(temp_ / "program"),
        ui_(std::make_shared<testsupport::ScriptedUi>()) {
    // An empty Data/Harnet.db makes the default data file exist, so a load on a fresh store finds
    // it without asking the user.
    fs::create_directories(program_ / "Data");
    testsupport::WriteFile(program_ / "Data" / "Harnet.db", "");
    platform::SetProgramFolder(program_);
    // Nothing is launched; the starter reports success and appends the request, so started_.size()
    // counts scheduler starts.
    platform::SetProcessStarter([this](const fs::path& program,
                                       const std::vector<std::string>& arguments,
                                       const fs::path& workingFolder) {
      started_.push_back({program, arguments, workingFolder});
      return true;
    });
    platform::InstallUiHook(ui_);
  }

  // Undoes the constructor's global hooks, so a later test never sees this fixture's user, starter
  // or program folder.
  ~SettingsTest() override {
    platform::InstallUiHook(nullptr);
    platform::SetProcessStarter({});
    platform::SetProgramFolder({});
  }

  std::string Program(const std::string& rest) const { return program_.string() + rest; }

  // Returns the message of a platform::Exception thrown by LoadRegInfo, or "(no error)" when the
  // load returns; other exception types pass through to the test.
  static std::string ErrorOfLoad() {
    try {
      LoadRegInfo();
    } catch (const platform::Exception& error) {
      return error.Message();
    }
    return "(no error)";
  }

  testsupport::TempDir temp_;
  testsupport::ScopedEnv store_;
  testsupport::ScopedEnv config_;
  fs::path program_;
  std::shared_ptr<testsupport::ScriptedUi> ui_;
  std::vector<StartRequest> started_;
};

// Opens the key, creating it when the second argument is true, and writes one value. A failed
// ASSERT here returns only from this helper, not from the calling test.
void WriteString(const char* key, const char* name, const std::string& value) {
  platform::Registry registry;
  ASSERT_TRUE(registry.OpenKey(key, true));
  registry.WriteString(name, value);
}

void WriteInteger(const char* key, const char* name, int value) {
  platform::Registry registry;
  ASSERT_TRUE(registry.OpenKey(key, true));
  registry.WriteInteger(name, value);
}

// What the store holds, with its type: "text" for a string, the number for
// an integer.
struct Stored {
  // True when the value reads only as a string; text is then filled and number stays 0.
  bool isText;
  std::string text;
  int number;
};

// Tries the integer read first and takes an ERegistryException as the sign of text. For example,
// Log Level holding 3 gives {false, "", 3}, and Data File holding a path gives {true, path, 0}.
// The key is opened without creating it, so a missing key fails the expectation.
Stored ReadStored(const char* key, const char* name) {
  platform::Registry registry;
  EXPECT_TRUE(registry.OpenKey(key, false)) << key;
  EXPECT_TRUE(registry.ValueExists(name)) << name;
  try {
    return {false, "", registry.ReadInteger(name)};
  } catch (const platform::ERegistryException&) {
    return {true, registry.ReadString(name), 0};
  }
}

// Returns the text and fails the test when the value is stored as a number.
std::string StoredText(const char* key, const char* name) {
  const Stored stored = ReadStored(key, name);
  EXPECT_TRUE(stored.isText) << name << " is a number";
  return stored.text;
}

// Returns the number and fails the test when the value is stored as text.
int StoredNumber(const char* key, const char* name) {
  const Stored stored = ReadStored(key, name);
  EXPECT_FALSE(stored.isText) << name << " is a text";
  return stored.number;
}

TEST_F(SettingsTest, FreshMachineGetsEveryDefaultAndOneSchedulerStart) {
  // The store starts empty, so every value below comes from a default that the load also writes
  // back.
  const recRegInfo info = LoadRegInfo();

  EXPECT_EQ(info.DataFile, Program("/Data/Harnet.db"));
  EXPECT_EQ(info.BackupPath, Program("/Backups/"));
  EXPECT_EQ(info.LogLocation, Program("/Logging/"));
  EXPECT_EQ(info.LogLevel, 3);
  EXPECT_EQ(info.ConsolePurgeAfter, 30);
  EXPECT_EQ(info.BackupPurgeAfter, 30);
  // The connection string wraps the data file path, so it follows whatever path the load settles
  // on.
  EXPECT_EQ(info.ConnectionString, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                       Program("/Data/Harnet.db") + ";Persist Security Info=False");
  EXPECT_EQ(info.LastJob, "None");
  EXPECT_EQ(info.Pos, "Default");
  EXPECT_TRUE(info.ShowHints);
  EXPECT_TRUE(ui_->Prompts().empty());

  struct Value {
    const char* key;
    const char* name;
    bool isText;
    std::string text;
    int number;
  };
  // Each value's type is checked as well as its content, so a number written back as text fails.
  // Show Hints is stored as the number 1.
  const Value values[] = {
      {kRegRootKey, kRegLastJob, true, "None", 0},
      {kRegRootKey, kRegPos, true, "Default", 0},
      {kRegRootKey, kRegShowHints, false, "", 1},
      {kRegDataKey, kRegDataFile, true, Program("/Data/Harnet.db"), 0},
      {kRegBackupKey, kRegDefaultBackupPath, true, Program("/Backups/"), 0},
      {kRegLoggingKey, kRegLogFileLocation, true, Program("/Logging/"), 0},
      {kRegLoggingKey, kRegLogLevel, false, "", 3},
      {kRegLoggingKey, kRegConsolePurgeAfter, false, "", 30},
      {kRegLoggingKey, kRegBackupPurgeAfter, false, "", 30},
      {kRegRunKey, kRegScheduler, true, Program("/Pendrick"), 0},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    const Stored stored = ReadStored(v.key, v.name);
    EXPECT_EQ(stored.isText, v.isText);
    EXPECT_EQ(stored.text, v.text);
    EXPECT_EQ(stored.number, v.number);
  }

  EXPECT_TRUE(fs::is_directory(program_ / "Backups"));
  EXPECT_FALSE(fs::exists(program_ / "Logging")) << "the log writer makes it when it opens a log";
  EXPECT_TRUE(fs::exists(platform::AutostartEntryPath()));
  // Exactly one start, with no arguments, run from the program folder.
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, program_ / "Pendrick");
  EXPECT_TRUE(started_[0].arguments.empty());
  EXPECT_EQ(started_[0].workingFolder, program_);

  // Everything is in place now: a second load repairs nothing and starts nothing.
  const std::string storeText = testsupport::ReadFile(platform::RegistryStorePath());
  // The store file is compared byte for byte with its text before this load, so any rewrite at all
  // fails the test.
  const recRegInfo again = LoadRegInfo();
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(again.DataFile, info.DataFile);
  EXPECT_EQ(testsupport::ReadFile(platform::RegistryStorePath()), storeText);
}

TEST_F(SettingsTest, AsksForTheDataFileWhenTheStoredOneIsWrong) {
  const fs::path other = temp_ / "elsewhere" / "Harnet.db";
  fs::create_directories(other.parent_path());
  testsupport::WriteFile(other, "");
  // A copy named only in lower case lets one case store a path that differs from an existing file
  // by letter case alone; that path is still treated as wrong and prompts.
  testsupport::WriteFile(program_ / "Data" / "harnet.db", "");

  struct Case {
    const char* name;
    std::string stored;  // "Data File" before the load
    bool canPrompt;
    // No answer means the user cancels the open-file prompt.
    std::optional<std::string> answer;
    std::string error;     // empty when the load succeeds
    std::string dataFile;  // "Data File" after the load
  };
  const Case cases[] = {
      {"missing file, answered", Program("/Data/Gone.db"), true, other.string(), "",
       other.string()},
      {"name differs in case", Program("/Data/harnet.db"), true, other.string(), "",
       other.string()},
      {"cancelled", Program("/Data/Gone.db"), true, std::nullopt, "No valid data file selected.",
       Program("/Data/Gone.db")},
      {"answer does not exist", Program("/Data/Gone.db"), true, Program("/Data/None/Harnet.db"),
       "No valid data file selected", Program("/Data/Gone.db")},
      {"no user on this thread", Program("/Data/Gone.db"), false, other.string(),
       "No valid data file selected.", Program("/Data/Gone.db")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteString(kRegDataKey, kRegDataFile, c.stored);
    // Each case clears earlier prompts and scripts exactly one reply; when prompting is off,
    // nothing is scripted.
    ui_->ClearPrompts();
    ui_->SetCanPrompt(c.canPrompt);
    if (c.canPrompt && c.answer) ui_->ChooseFile(*c.answer);
    if (c.canPrompt && !c.answer) ui_->Cancel(testsupport::PromptKind::OpenFile);

    // The expected messages are compared exactly, so the text of each case, down to its last
    // character, must match.
    EXPECT_EQ(ErrorOfLoad(), c.error.empty() ? "(no error)" : c.error);
    EXPECT_EQ(StoredText(kRegDataKey, kRegDataFile), c.dataFile);
    // Without a user to ask, the load fails without prompting and the stored path stays as it was.
    if (!c.canPrompt) {
      EXPECT_TRUE(ui_->Prompts().empty());
      continue;
    }
    // Zero unanswered replies shows the scripted reply was used by this load's single prompt.
    EXPECT_EQ(ui_->Unanswered(), 0u);
    ASSERT_EQ(ui_->Prompts().size(), 1u);
    const platform::FilePrompt asked = ui_->Prompts()[0].file;
    EXPECT_EQ(asked.title, "Locate the Harnet.db file");
    EXPECT_EQ(asked.filter, "Ostrel Harnet Database|Harnet.db");
    EXPECT_EQ(asked.initialFolder, program_.string());
    EXPECT_TRUE(asked.mustExist);
  }
}

TEST_F(SettingsTest, RepairsBadStoredValues) {
  const fs::path file = temp_ / "a-file";
  testsupport::WriteFile(file, "");
  // A path below a regular file, where folders cannot be created, forces the load back to the
  // default folder.
  const std::string underFile = (file / "sub/").string();

  struct Case {
    const char* name;
    std::function<void()> store;
    std::function<void(const recRegInfo&)> check;
  };
  // All cases share one store and run in order, so each load also sees what earlier cases left.
  // The cases show the ranges kept: log level 0 stays while 7 and -1 become 3, purge 0 and 400
  // stay while -5 becomes 30, and text where a number belongs is replaced by the default number.
  const Case cases[] = {
      {"log level too high", [] { WriteInteger(kRegLoggingKey, kRegLogLevel, 7); },
       [](const recRegInfo& info) {
         EXPECT_EQ(info.LogLevel, 3);
         EXPECT_EQ(StoredNumber(kRegLoggingKey, kRegLogLevel), 3);
       }},
      {"log level below 0", [] { WriteInteger(kRegLoggingKey, kRegLogLevel, -1); },
       [](const recRegInfo& info) {
         EXPECT_EQ(info.LogLevel, 3);
         EXPECT_EQ(StoredNumber(kRegLoggingKey, kRegLogLevel), 3);
       }},
      {"log level as text", [] { WriteString(kRegLoggingKey, kRegLogLevel, "2"); },
       [](const recRegInfo& info) {
         EXPECT_EQ(info.LogLevel, 3);
         EXPECT_EQ(StoredNumber(kRegLoggingKey, kRegLogLevel), 3);
       }},
      {"log level 0 stays", [] { WriteInteger(kRegLoggingKey, kRegLogLevel, 0); },
       [](const recRegInfo& info) { EXPECT_EQ(info.LogLevel, 0); }},
      {"console purge 0 stays", [] { WriteInteger(kRegLoggingKey, kRegConsolePurgeAfter, 0); },
       [](const recRegInfo& info) {
         EXPECT_EQ(info.ConsolePurgeAfter, 0);
         EXPECT_EQ(StoredNumber(kRegLoggingKey, kRegConsolePurgeAfter), 0);
       }},
      {"console purge negative", [] { WriteInteger(kRegLoggingKey, kRegConsolePurgeAfter, -5); },
       [](const recRegInfo& info) {
         EXPECT_EQ(info.ConsolePurgeAfter, 30);
         EXPECT_EQ(StoredNumber(kRegLoggingKey, kRegConsolePurgeAfter), 30);
       }},
      {"backup purge as text", [] { WriteString(kRegLoggingKey, kRegBackupPurgeAfter, "7"); },
       [](const recRegInfo& info) {
         EXPECT_EQ(info.BackupPurgeAfter, 30);
         EXPECT_EQ(StoredNumber(kRegLoggingKey, kRegBackupPurgeAfter), 30);
       }},
      {"backup purge kept", [] { WriteInteger(kRegLoggingKey, kRegBackupPurgeAfter, 400); },
       [](const recRegInfo& info) { EXPECT_EQ(info.BackupPurgeAfter, 400); }},
      {"empty data file", [] { WriteString(kRegDataKey, kRegDataFile, ""); },
       [this](const recRegInfo& info) {
         EXPECT_EQ(info.DataFile, Program("/Data/Harnet.db"));
         EXPECT_EQ(StoredText(kRegDataKey, kRegDataFile), Program("/Data/Harnet.db"));
       }},
      {"backup folder cannot be made",
       [&] { WriteString(kRegBackupKey, kRegDefaultBackupPath, underFile); },
       [this](const recRegInfo& info) {
         EXPECT_EQ(info.BackupPath, Program("/Backups/"));
         EXPECT_EQ(StoredText(kRegBackupKey, kRegDefaultBackupPath), Program("/Backups/"));
         EXPECT_TRUE(fs::is_directory(program_ / "Backups"));
       }},
      {"backup folder made when missing",
       [this] { WriteString(kRegBackupKey, kRegDefaultBackupPath, (temp_ / "b/c/").string()); },
       [this](const recRegInfo& info) {
         EXPECT_EQ(info.BackupPath, (temp_ / "b/c/").string());
         EXPECT_TRUE(fs::is_directory(temp_ / "b/c"));
       }},
      {"log folder cannot be made",
       [&] { WriteString(kRegLoggingKey, kRegLogFileLocation, underFile); },
       [this](const recRegInfo& info) {
         EXPECT_EQ(info.LogLocation, Program("/Logging/"));
         EXPECT_EQ(StoredText(kRegLoggingKey, kRegLogFileLocation), Program("/Logging/"));
       }},
      {"show hints off", [] { WriteInteger(kRegRootKey, kRegShowHints, 0); },
       [](const recRegInfo& info) { EXPECT_FALSE(info.ShowHints); }},
      {"show hints any number", [] { WriteInteger(kRegRootKey, kRegShowHints, 5); },
       [](const recRegInfo& info) { EXPECT_TRUE(info.ShowHints); }},
      {"last job and position kept",
       [] {
         // The last job and window position are kept as written; the load does not check their
         // format.
         WriteString(kRegRootKey, kRegLastJob, "202612121530001234");
         WriteString(kRegRootKey, kRegPos, "10,20,640,480");
       },
       [](const recRegInfo& info) {
         EXPECT_EQ(info.LastJob, "202612121530001234");
         EXPECT_EQ(info.Pos, "10,20,640,480");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.store();
    c.check(LoadRegInfo());
  }
  // None of these repairs asks the user anything.
  EXPECT_TRUE(ui_->Prompts().empty());
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeFailTheLoad) {
  struct Case {
    const char* key;
    const char* name;
  };
  const Case cases[] = {{kRegDataKey, kRegDataFile},
                        {kRegBackupKey, kRegDefaultBackupPath},
                        {kRegRootKey, kRegPasswordKey}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A first load writes every value with its right type, so the integer written next is the only
    // wrong value in the store.
    LoadRegInfo();
    WriteInteger(c.key, c.name, 1);
    // The load passes the registry's own message on.
    std::string registryMessage;
    // Reads the same value as a string directly, to get the exact message the load is expected to
    // pass on unchanged.
    try {
      platform::Registry registry;
      registry.OpenKey(c.key, false);
      registry.ReadString(c.name);
    } catch (const platform::ERegistryException& error) {
      registryMessage = error.Message();
    }
    ASSERT_FALSE(registryMessage.empty());
    EXPECT_EQ(ErrorOfLoad(), registryMessage);
    // Text again, even empty, so the next iteration's load repairs it instead of failing on this
    // value.
    WriteString(c.key, c.name, "");  // repaired by the next load
  }
}

// A registration pointing elsewhere counts as present: it is not overwritten and no scheduler is
// started.
TEST_F(SettingsTest, SchedulerAlreadyRegisteredIsLeftAlone) {
  WriteString(kRegRunKey, kRegScheduler, "/opt/elsewhere/Pendrick");
  LoadRegInfo();
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(StoredText(kRegRunKey, kRegScheduler), "/opt/elsewhere/Pendrick");
}

TEST_F(SettingsTest, SchedulerIsNotStartedWhenItsRegistrationIsNotStored) {
  LoadRegInfo();
  // Clears the first load's start, so only starts made by the second load are counted.
  started_.clear();
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(kRegRunKey, false));
    ASSERT_TRUE(registry.DeleteValue(kRegScheduler));
  }
  // Every other value is in place, so the load only needs to write the Run
  // value; with its lock file replaced by a folder the store takes no write.
  const fs::path lock = platform::RegistryStorePath().string() + ".lock";
  fs::remove(lock);
  fs::create_directory(lock);
  // The load has to survive the write it cannot make to the store.
  EXPECT_NO_THROW(LoadRegInfo());
  EXPECT_TRUE(started_.empty()) << "a scheduler would be started at every load";
  // Removes the folder standing in for the lock file.
  fs::remove(lock);
}

// The store path lies under a regular file, so the store cannot be opened and the root key message
// leads the error, followed by a non-empty reason.
TEST_F(SettingsTest, UnusableStoreFailsWithTheRootKeyMessage) {
  const fs::path file = temp_ / "not-a-folder";
  testsupport::WriteFile(file, "");
  testsupport::ScopedEnv broken("HARNET_REGISTRY", (file / "registry.reg").string());
  const std::string error = ErrorOfLoad();
  const std::string prefix =
      "Opening root key (\\Software\\Ostrel Software\\Ostrel Harnet\\) failed: ";
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_GT(error.size(), prefix.size());
  EXPECT_TRUE(started_.empty());

  // The console's savers must not fail its close on such a store.
  EXPECT_NO_THROW(SaveLastJob("1"));
  EXPECT_NO_THROW(SaveWindowPos("Default"));
}

// A store saved as UTF-16, as Windows exports a .reg file, is named with
// why it cannot be read and never written. The settings are the defaults,
// kept in memory: a data file chosen once holds for the next load, nothing
// registers or starts a scheduler, and the scrambler's key, which the file
// may hold, is not taken for the default.
TEST_F(SettingsTest, AStoreThatCannotBeReadIsNamedAndTheDefaultsLiveInMemory) {
  // A little-endian byte-order mark, then each ASCII character followed by a zero byte, gives the
  // UTF-16 text of a .reg export.
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel "
                                  "Harnet\\Logging]\r\n\"Log Level\"=dword:00000001\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const fs::path store = platform::RegistryStorePath();
  testsupport::WriteFile(store, utf16);
  // The message is available before any load and names the store path and the cause.
  EXPECT_EQ(UnreadableSettingsMessage(),
            "Cannot read the registry store " + store.string() +
                ": it is saved as UTF-16 text, and the store is read only as UTF-8 text.\r\n\r\n"
                "The file is left as it is. Until it can be read, the default settings are used, "
                "and changes to them are kept only until the program ends: they are not saved.");

  const fs::path chosen = temp_ / "elsewhere" / "Harnet.db";
  fs::create_directories(chosen.parent_path());
  testsupport::WriteFile(chosen, "");
  // Without the default data file the load must prompt; the single prompt counted below shows the
  // second load reuses the chosen file held in memory.
  fs::remove(program_ / "Data" / "Harnet.db");
  ui_->ChooseFile(chosen.string());
  const recRegInfo info = LoadRegInfo();
  EXPECT_EQ(info.DataFile, chosen.string());
  EXPECT_EQ(info.LogLevel, 3);
  EXPECT_EQ(info.LogLocation, Program("/Logging/"));
  EXPECT_EQ(info.LastJob, "None");
  // The saver keeps the value in memory only, yet the next load still returns it.
  SaveLastJob("202612121530001234");
  const recRegInfo again = LoadRegInfo();
  EXPECT_EQ(again.DataFile, chosen.string());
  EXPECT_EQ(again.LastJob, "202612121530001234");
  EXPECT_EQ(ui_->Prompts().size(), 1u);

  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(fs::exists(platform::AutostartEntryPath()));
  // PasswordKey must throw rather than fall back to the default key; its message starts with the
  // unreadable-store text.
  try {
    PasswordKey();
    ADD_FAILURE() << "the default key was taken for the user's";
  } catch (const platform::ERegistryException& error) {
    EXPECT_EQ(error.Message().rfind("Cannot read the registry store " + store.string(), 0), 0u);
  }
  // The unreadable store is never rewritten.
  EXPECT_EQ(testsupport::ReadFile(store), utf16);
}

TEST_F(SettingsTest, SaversWriteWhatTheConsoleGives) {
  struct Case {
    std::function<void()> save;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {[] { SaveLastJob(""); }, kRegLastJob, "None"},
      {[] { SaveLastJob("202612121530001234"); }, kRegLastJob, "202612121530001234"},
      {[] { SaveWindowPos("0,0,800,600"); }, kRegPos, "0,0,800,600"},
      {[] { SaveWindowPos(""); }, kRegPos, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    c.save();
    EXPECT_EQ(StoredText(kRegRootKey, c.name), c.expected);
  }
}

TEST(Settings, LibraryRegistersTheSchedulerBesideItselfNotItsHost) {
  // The test is skipped when the probe library or its host program has not been built.
  const fs::path bin = fs::weakly_canonical(testsupport::BinaryDir() / "bin");
  const fs::path probe = bin / "libharnet_settings_probe.so";
  if (!fs::exists(probe) || !fs::exists(bin / "dlprobe"))
    GTEST_SKIP() << "the probe library or its host is not built in " << bin;
  // A host program in a folder of its own loads the suite's library where
  // it was built, as a foreign program loads a wizard library.
  testsupport::TempDir temp;
  const fs::path host = temp / "dlprobe";
  fs::copy_file(bin / "dlprobe", host);
  // The host is copied to a temporary folder and asked to load the probe library with the argument
  // HarnetProbeSchedulerPath. It must print the scheduler path beside the library in bin, not
  // beside itself.
  const auto result = testsupport::RunCommand(testsupport::ShellQuote(host.string()) + " " +
                                              testsupport::ShellQuote(probe.string()) +
                                              " HarnetProbeSchedulerPath");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, (bin / "Pendrick").string() + "\n");
}

TEST(Settings, ConnectionStringKeepsThePathAsItIs) {
  // The path is placed into the string with no quoting or escaping, even when it holds ; or '.
  EXPECT_EQ(BuildConnectionString("/srv/a;b'c/Harnet.db"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/a;b'c/Harnet.db;"
            "Persist Security Info=False");
  // An empty path leaves Data Source empty.
  EXPECT_EQ(BuildConnectionString(""),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;Persist Security Info=False");
}

}  // namespace
}  // namespace core
