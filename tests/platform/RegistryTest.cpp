/*
 * Tests the Registry class, which keeps keys and typed values in one text store in the .reg form,
 * found through HARNET_REGISTRY. Each fixture test gets a fresh temporary folder, with the store
 * and XDG_CONFIG_HOME pointed inside it, so no test touches a real store or autostart folder.
 * Separate Registry objects share state only through that store: what one writes, a second one
 * made later or alongside it reads back. The tests cover case-blind lookup, typed reads and their
 * error messages, key and value deletion, the exact file text and its modes, hand-written and
 * unreadable stores, where the store lies, and the mirroring of one Run value into an autostart
 * entry.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Exception.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace platform {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Leading and trailing backslashes are given on purpose: the registry is expected to drop them, as
// CurrentPath shows.
constexpr const char* kRoot = "\\Software\\Ostrel Software\\Ostrel Harnet\\";
// The Run key of the machine root; a scheduler value written here is expected to be mirrored as an
// autostart file.
constexpr const char* kRun = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";

class RegistryTest : public ::testing::Test {
 protected:
  // The "store" folder does not exist when a test starts, so the registry must make it itself (its
  // mode is checked as 0700).
  std::filesystem::path StorePath() const { return dir_ / "store" / "registry.reg"; }
  std::filesystem::path ConfigHome() const { return dir_ / "config"; }

  // dir_ must be declared before the ScopedEnv members: their initialisers call StorePath and
  // ConfigHome, which read dir_, and members are built in declaration order.
  TempDir dir_;
  // The environment is set before any Registry in the test body is made, so every one of them
  // finds the temporary store.
  ScopedEnv registry_{"HARNET_REGISTRY", StorePath().string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", ConfigHome().string()};
};

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a regular file with rw for its owner compares equal to 0600. If stat fails, a failure
// is recorded and the zeroed struct gives 0.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Creating a three-level key also makes its ancestors, and lookup ignores case and outer
// backslashes, but a key must match whole path components.
TEST_F(RegistryTest, KeysAreCreatedOnOpenAndFoundWithoutRegardToCase) {
  Registry registry;
  // With no store yet, opening without create fails and leaves nothing behind, so KeyExists stays
  // false.
  EXPECT_FALSE(registry.OpenKey(kRoot, false));
  EXPECT_FALSE(registry.KeyExists(kRoot));
  ASSERT_TRUE(registry.OpenKey(kRoot, true));
  EXPECT_EQ(registry.CurrentPath(), "Software\\Ostrel Software\\Ostrel Harnet");

  // A second object sees the key the first one made, so keys are not held per object.
  Registry other;
  EXPECT_TRUE(other.KeyExists("software\\OSTREL SOFTWARE\\ostrel harnet"));
  EXPECT_TRUE(other.KeyExists("\\Software\\Ostrel Software"));
  EXPECT_TRUE(other.KeyExists("Software"));
  // "Ostrel" is only the front of the component "Ostrel Software", not a key of its own.
  EXPECT_FALSE(other.KeyExists("\\Software\\Ostrel"));
  EXPECT_TRUE(other.OpenKey("\\SOFTWARE\\Ostrel Software\\Ostrel Harnet", false));
  // The trailing backslash is ignored, and the key made through other is seen at once through
  // registry.
  EXPECT_TRUE(other.CreateKey("\\Software\\Ostrel Software\\Ostrel Harnet\\Data\\"));
  EXPECT_TRUE(registry.KeyExists("\\Software\\Ostrel Software\\Ostrel Harnet\\Data"));

  // A name that cannot stand on a line of the store is refused.
  EXPECT_FALSE(registry.OpenKey("Software\\Line\nBreak", true));
  // The same refused name gives a different answer per method: OpenKey answers false, CreateKey
  // throws ERegistryException, KeyExists answers false.
  EXPECT_THROW(registry.CreateKey("Software\\Line\nBreak"), ERegistryException);
  EXPECT_FALSE(registry.KeyExists("Software\\Line\nBreak"));
}

// Values are written by an object that is destroyed before a fresh one reads them, so they must
// have reached the store with their type.
TEST_F(RegistryTest, ValuesComeBackWithTheirTypes) {
  // Each string tries the text form: quotes and backslashes need escaping, CR, LF and tab would
  // break or fake a line, bracketed text and a name=dword line imitate store syntax, and the last
  // one is built with an explicit length of 10 so its inner NUL byte is kept.
  const std::string strings[] = {"",
                                 "None",
                                 "C:\\Data\\",
                                 "/home/ann/Backups/",
                                 "say \"hi\"",
                                 "line one\r\nline two\ttab",
                                 "Grüße, ½ €",
                                 "[not a key]",
                                 "\"Name\"=dword:00000001",
                                 "trailing backslash \\",
                                 std::string("nul\0inside", 10)};
  // -1 and INT32_MIN check that the sign survives the store's hexadecimal dword form.
  const std::int32_t numbers[] = {0, 1, -1, 3, 30, INT32_MIN, INT32_MAX};
  {
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(kRoot, true));
    for (size_t i = 0; i < std::size(strings); ++i)
      registry.WriteString("S" + std::to_string(i), strings[i]);
    for (size_t i = 0; i < std::size(numbers); ++i)
      registry.WriteInteger("N" + std::to_string(i), numbers[i]);
  }
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(kRoot, false));
  for (size_t i = 0; i < std::size(strings); ++i) {
    // Names the failing string in the test output.
    SCOPED_TRACE(strings[i]);
    EXPECT_TRUE(registry.ValueExists("S" + std::to_string(i)));
    EXPECT_EQ(registry.ReadString("S" + std::to_string(i)), strings[i]);
  }
  for (size_t i = 0; i < std::size(numbers); ++i) {
    SCOPED_TRACE(numbers[i]);
    EXPECT_EQ(registry.ReadInteger("N" + std::to_string(i)), numbers[i]);
    // ReadBool of an integer value answers whether it is non-zero, so INT32_MIN reads as true and
    // only 0 reads as false.
    EXPECT_EQ(registry.ReadBool("N" + std::to_string(i)), numbers[i] != 0);
  }
}

// A hand-written store holds one string, one dword (hex 1e, that is 30) and one hex value; each
// reader accepts only its own type.
TEST_F(RegistryTest, ReadingAValueOfTheWrongTypeFails) {
  std::filesystem::create_directories(StorePath().parent_path());
  WriteFile(StorePath(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel Harnet\\Logging]\n"
            "\"Log Level\"=\"3\"\n"
            "\"Console Purge After\"=dword:0000001e\n"
            "\"Blob\"=hex:01,02,03\n\n");
  Registry registry;
  ASSERT_TRUE(registry.OpenKey("\\Software\\Ostrel Software\\Ostrel Harnet\\Logging\\", false));

  // A uniform function-pointer signature lets readers of different return types share one table
  // with the message each must raise.
  struct Case {
    const char* name;
    std::string (*read)(Registry&, const char*);
    const char* message;  // nullptr: reads without error
  };
  // The lambdas capture nothing, so the unary + in the table turns each into a plain function
  // pointer that fits Case::read.
  const auto readString = [](Registry& r, const char* name) { return r.ReadString(name); };
  const auto readInteger = [](Registry& r, const char* name) {
    return std::to_string(r.ReadInteger(name));
  };
  const auto readBool = [](Registry& r, const char* name) {
    return std::string(r.ReadBool(name) ? "true" : "false");
  };
  // A wrong type gives "Invalid data type"; a missing value makes ReadInteger and ReadBool throw
  // "Failed to get data", while ReadString returns without error. The lower-case names show that
  // lookup ignores case.
  const Case cases[] = {
      {"Log Level", +readInteger, "Invalid data type for 'Log Level'"},
      {"Log Level", +readBool, "Invalid data type for 'Log Level'"},
      {"Console Purge After", +readString, "Invalid data type for 'Console Purge After'"},
      {"Blob", +readString, "Invalid data type for 'Blob'"},
      {"Blob", +readInteger, "Invalid data type for 'Blob'"},
      {"Missing", +readInteger, "Failed to get data for 'Missing'"},
      {"Missing", +readBool, "Failed to get data for 'Missing'"},
      {"Missing", +readString, nullptr},
      {"log level", +readString, nullptr},
      {"console purge after", +readInteger, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.message) {
      EXPECT_NO_THROW(c.read(registry, c.name));
      continue;
    }
    // try and catch are used instead of EXPECT_THROW so the message text can be compared, and
    // ADD_FAILURE marks a read that did not throw.
    try {
      c.read(registry, c.name);
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  // The failed reads change nothing: the right readers still get "3" and 30 from the same values.
  EXPECT_EQ(registry.ReadString("Log Level"), "3");
  EXPECT_EQ(registry.ReadInteger("Console Purge After"), 30);
}

// Writing under another spelling replaces the value and even its type (integer, then bool, then
// string), yet the file keeps the spelling first used.
TEST_F(RegistryTest, ValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(kRoot, true));
  registry.WriteInteger("Show Hints", 1);
  registry.WriteBool("SHOW HINTS", false);
  EXPECT_FALSE(registry.ReadBool("show hints"));
  registry.WriteString("show hints", "now a string");
  // The file itself is read to see the spelling that was stored, which the Registry readers, being
  // case-blind, cannot show.
  const std::string text = ReadFile(StorePath());
  EXPECT_NE(text.find("\"Show Hints\"=\"now a string\"\n"), std::string::npos) << text;
  // Neither later spelling may appear anywhere in the store text.
  EXPECT_EQ(text.find("SHOW"), std::string::npos) << text;
  EXPECT_EQ(text.find("show"), std::string::npos) << text;
}

// DeleteKey removes a key and every key below it, but "A\\B2", "A\\Bx\\C" and "A B" only share a
// prefix of text with "A\\B" and must survive.
TEST_F(RegistryTest, DeleteKeyTakesItsSubKeysButNotItsNeighbours) {
  Registry registry;
  // Making "A\\B\\C" and "A\\Bx\\C" also makes "A", "A\\B" and "A\\Bx".
  for (const char* key : {"A\\B\\C", "A\\B2", "A B", "A\\Bx\\C"})
    ASSERT_TRUE(registry.CreateKey(key));
  ASSERT_TRUE(registry.OpenKey("A\\B\\C", false));
  registry.WriteString("Kept", "no");
  // The key held open is closed before one of its ancestors is deleted.
  registry.CloseKey();

  // Case and outer backslashes are ignored here as well.
  EXPECT_TRUE(registry.DeleteKey("\\a\\b\\"));
  EXPECT_FALSE(registry.KeyExists("A\\B"));
  EXPECT_FALSE(registry.KeyExists("A\\B\\C"));
  for (const char* key : {"A", "A\\B2", "A B", "A\\Bx\\C"})
    EXPECT_TRUE(registry.KeyExists(key)) << key;
  // Deleting a key that is already gone answers false, and so does the empty path, so the root
  // itself is not deleted.
  EXPECT_FALSE(registry.DeleteKey("A\\B"));
  EXPECT_FALSE(registry.DeleteKey(""));

  // A re-created key starts empty.
  ASSERT_TRUE(registry.OpenKey("A\\B\\C", true));
  // The value written before the deletion does not come back with the re-created key.
  EXPECT_FALSE(registry.ValueExists("Kept"));
}

// DeleteValue answers true only when a value was there to remove; matching ignores case, and after
// removal ReadString gives the empty string instead of throwing.
TEST_F(RegistryTest, DeleteValueAndValueExists) {
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(kRoot, true));
  registry.WriteString("Pos", "Default");
  EXPECT_TRUE(registry.ValueExists("pos"));
  EXPECT_TRUE(registry.DeleteValue("POS"));
  EXPECT_FALSE(registry.ValueExists("Pos"));
  EXPECT_FALSE(registry.DeleteValue("Pos"));
  EXPECT_EQ(registry.ReadString("Pos"), "");
}

// A key held open by writer is deleted through its parent by another object; the later write must
// throw rather than re-create the key, which stays absent.
TEST_F(RegistryTest, WritingToAKeyDeletedMeanwhileFails) {
  Registry writer;
  ASSERT_TRUE(writer.OpenKey(kRoot, true));
  Registry other;
  ASSERT_TRUE(other.DeleteKey("Software\\Ostrel Software"));
  EXPECT_THROW(writer.WriteString("Last Job", "None"), ERegistryException);
  EXPECT_FALSE(other.KeyExists(kRoot));
}

// The store text is checked byte for byte: the header line, then each key as a bracketed line with
// its root name, its values, and a blank line, with every ancestor written as a key of its own.
// Strings are quoted with backslash escapes, integers are dword with eight lower-case hex digits,
// and the empty value name is written as @.
TEST_F(RegistryTest, StoreFileHasTheRegFormAndOwnerOnlyMode) {
  {
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(kRoot, true));
    registry.WriteString("Last Job", "None");
    registry.WriteInteger("Log Level", 3);
    registry.WriteString("Path", "C:\\Data\\\"x\"");
    // A registry on the classes root writes into the same store file; its keys are expected before
    // those of the machine root.
    Registry classes(RootKey::ClassesRoot);
    ASSERT_TRUE(classes.OpenKey("CLSID\\{0A1B}\\InprocServer32", true));
    // The empty name is the key's default value, written as @ in the file.
    classes.WriteString("", "/opt/harnet/Kestrin.so");
  }
  // In memory Path is C:\Data\"x"; each backslash and quote gains a backslash, so the file holds
  // "C:\\Data\\\"x\"", which the C++ literal below escapes once more.
  EXPECT_EQ(ReadFile(StorePath()),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B}]\n"
            "\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B}\\InprocServer32]\n"
            "@=\"/opt/harnet/Kestrin.so\"\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel Harnet]\n"
            "\"Last Job\"=\"None\"\n"
            "\"Log Level\"=dword:00000003\n"
            "\"Path\"=\"C:\\\\Data\\\\\\\"x\\\"\"\n"
            "\n");
  // The store and its .lock file are read and write for the owner only, and the folder the
  // registry made is owner-only as well.
  EXPECT_EQ(ModeOf(StorePath()), 0600u);
  EXPECT_EQ(ModeOf(StorePath().string() + ".lock"), 0600u);
  EXPECT_EQ(ModeOf(StorePath().parent_path()), 0700u);

  // The two roots do not see each other's keys.
  Registry machine;
  // A default Registry works on the machine root and must not see the classes root's CLSID key.
  EXPECT_FALSE(machine.KeyExists("CLSID"));
  Registry classes(RootKey::ClassesRoot);
  EXPECT_FALSE(classes.KeyExists("Software"));
}

// The hand-written file has a byte order mark, CRLF line ends, comments, a lower-case root and
// path, padding around a value, a hex value continued over two lines, and "Log Level" given twice.
TEST_F(RegistryTest, AFileWrittenByHandIsReadAndKeptWhenRewritten) {
  std::filesystem::create_directories(StorePath().parent_path());
  WriteFile(StorePath(),
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
            "\r\n"
            "; settings copied from the old machine\r\n"
            "[hkey_local_machine\\software\\ostrel software\\ostrel harnet\\data]\r\n"
            "\"Data File\"=\"C:\\Program Files\\Harnet\\Data\\Harnet.db\"\r\n"
            "\"Log Level\"=DWORD:1E\r\n"
            "  \"Spaced\" = \"yes\"  \r\n"
            "\"Binary\"=hex:01,02,\\\r\n"
            "  03,04\r\n"
            "; keep me\r\n"
            "\"Log Level\"=dword:00000002\r\n");
  Registry registry;
  ASSERT_TRUE(registry.OpenKey("\\Software\\Ostrel Software\\Ostrel Harnet\\Data\\", false));
  EXPECT_TRUE(registry.KeyExists("Software\\Ostrel Software"));
  EXPECT_EQ(registry.ReadString("Data File"), "C:\\Program Files\\Harnet\\Data\\Harnet.db");
  // The later "Log Level" line, 2, wins over the earlier DWORD:1E, which would be 30.
  EXPECT_EQ(registry.ReadInteger("Log Level"), 2);
  // Spaces around the name, the equals sign and the quoted value are dropped.
  EXPECT_EQ(registry.ReadString("Spaced"), "yes");

  // This write rewrites the store file.
  registry.WriteString("Added", "1");
  const std::string text = ReadFile(StorePath());
  // Each kept piece is searched with LF line ends: comments, the two-line hex value, the winning
  // "Log Level" line and the new value are all expected in the rewritten text.
  for (const char* kept : {"; settings copied from the old machine\n", "; keep me\n",
                           "\"Binary\"=hex:01,02,\\\n  03,04\n", "\"Log Level\"=dword:00000002\n",
                           "\"Added\"=\"1\"\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  EXPECT_EQ(registry.ReadString("Data File"), "C:\\Program Files\\Harnet\\Data\\Harnet.db");
  // The hex value is kept but still cannot be read as a string.
  EXPECT_THROW(registry.ReadString("Binary"), ERegistryException);
}

// The store path runs through a regular file, so its folder can never be made: OpenKey with create
// and DeleteValue answer false, CreateKey and WriteString throw, and KeyExists answers false.
TEST_F(RegistryTest, AStoreThatCannotBeWrittenFailsLoudly) {
  // A file where the store's folder should be: nothing can be created there.
  WriteFile(dir_ / "blocker", "");
  ScopedEnv blocked("HARNET_REGISTRY", (dir_ / "blocker" / "registry.reg").string());
  Registry registry;
  EXPECT_FALSE(registry.OpenKey(kRoot, true));
  EXPECT_THROW(registry.CreateKey(kRoot), ERegistryException);
  EXPECT_THROW(registry.WriteString("Last Job", "None"), ERegistryException);
  EXPECT_FALSE(registry.DeleteValue("Last Job"));
  EXPECT_FALSE(registry.KeyExists(kRoot));
}

// The store is HARNET_REGISTRY when it is set and non-empty, else registry.reg under the
// ostrel-harnet folder of XDG_CONFIG_HOME when that is absolute, else under HOME/.config; the
// autostart entry follows the same config-folder rule and ignores HARNET_REGISTRY.
TEST(RegistryLocation, FollowsTheEnvironment) {
  struct Case {
    // std::nullopt stands for a variable the case leaves unset; the empty HARNET_REGISTRY and the
    // relative XDG_CONFIG_HOME are both expected to be passed over.
    std::optional<std::string> registry, config, home;
    const char* store;
    const char* autostart;
  };
  const Case cases[] = {
      {"/r/reg.reg", "/c", "/h", "/r/reg.reg", "/c/autostart/ostrel-scheduler.desktop"},
      {"", "/c", "/h", "/c/ostrel-harnet/registry.reg", "/c/autostart/ostrel-scheduler.desktop"},
      {std::nullopt, std::nullopt, "/h", "/h/.config/ostrel-harnet/registry.reg",
       "/h/.config/autostart/ostrel-scheduler.desktop"},
      {std::nullopt, "relative/config", "/h", "/h/.config/ostrel-harnet/registry.reg",
       "/h/.config/autostart/ostrel-scheduler.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    ScopedEnv registry("HARNET_REGISTRY", c.registry);
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(RegistryStorePath(), c.store);
    EXPECT_EQ(AutostartEntryPath(), c.autostart);
  }
}

// Only the scheduler value in the machine root's Run key is mirrored to a desktop entry under the
// fixture's config folder; other value names, and the same path under the classes root, write no
// file.
TEST_F(RegistryTest, TheSchedulerRunValueIsMirroredAsAnAutostartEntry) {
  const auto entry = ConfigHome() / "autostart" / "ostrel-scheduler.desktop";
  ASSERT_EQ(AutostartEntryPath(), entry);
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(kRun, true));
  registry.WriteString("Other Program", "/usr/bin/other");
  EXPECT_FALSE(std::filesystem::exists(entry));

  registry.WriteString("Ostrel Scheduler", "/opt/My \"Apps\"/$HOME/100%/Pendrick");
  // The Exec value is quoted, and every double quote, backslash and dollar sign gains a backslash
  // that is itself doubled, while % becomes %%: "Apps" becomes \\"Apps\\", $HOME becomes \\$HOME
  // and 100% becomes 100%%.
  EXPECT_EQ(ReadFile(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Ostrel Scheduler\n"
            "Exec=\"/opt/My \\\\\"Apps\\\\\"/\\\\$HOME/100%%/Pendrick\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  // The entry must go whichever way the value goes: set to empty, deleted as a value, or deleted
  // with an ancestor key.
  struct Removal {
    const char* what;
    void (*remove)(Registry&);
  };
  const Removal removals[] = {
      {"emptied", [](Registry& r) { r.WriteString("ostrel scheduler", ""); }},
      {"value deleted", [](Registry& r) { EXPECT_TRUE(r.DeleteValue("OSTREL SCHEDULER")); }},
      {"key deleted", [](Registry& r) { EXPECT_TRUE(r.DeleteKey("Software\\Microsoft")); }},
  };
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.what);
    // The key is opened with create on each round, because the last removal deletes it together
    // with its ancestor.
    ASSERT_TRUE(registry.OpenKey(kRun, true));
    registry.WriteString("Ostrel Scheduler", "/opt/harnet/Pendrick");
    ASSERT_TRUE(std::filesystem::exists(entry));
    removal.remove(registry);
    EXPECT_FALSE(std::filesystem::exists(entry));
  }

  // The same names under the other root start nothing.
  Registry classes(RootKey::ClassesRoot);
  ASSERT_TRUE(classes.OpenKey(kRun, true));
  classes.WriteString("Ostrel Scheduler", "/opt/harnet/Pendrick");
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// With a file where the autostart folder belongs, the entry cannot be written: the write throws
// and the value is not kept in the store either, so store and entry agree.
TEST_F(RegistryTest, TheRunValueIsNotStoredWhenItsAutostartEntryCannotBeWritten) {
  std::filesystem::create_directories(ConfigHome());
  WriteFile(ConfigHome() / "autostart", "a file where the folder belongs");
  Registry registry;
  ASSERT_TRUE(registry.OpenKey(kRun, true));
  EXPECT_THROW(registry.WriteString("Ostrel Scheduler", "/opt/harnet/Pendrick"),
               ERegistryException);
  EXPECT_FALSE(registry.ValueExists("Ostrel Scheduler"));
}

// A store in an encoding the suite cannot read, or of binary bytes, is named
// and never written; meanwhile the process keeps its keys and values in
// memory. Empty, header-only and other plain .reg texts stay readable, so
// that a first start still makes the store.
TEST_F(RegistryTest, AStoreThatCannotBeReadIsNamedAndLeftByteForByte) {
  // A .reg export with CRLF line ends, used as the text of both UTF-16 cases.
  const std::string exported =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel Harnet]\r\n"
      "\"Last Job\"=\"202612121530001234\"\r\n";
  // Each byte of the ASCII text is paired with a zero byte after it for little-endian or before it
  // for big-endian, after the matching byte order mark.
  const auto utf16 = [&](bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : exported) {
      bytes += littleEndian ? c : '\0';
      bytes += littleEndian ? '\0' : c;
    }
    return bytes;
  };
  // Binary data may hold a line that reads as a key; it is still no text.
  std::string binary = "\n[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software]\n";
  // Since 37 is odd, i * 37 % 256 over 1024 steps gives each byte value exactly four times, zero
  // included; for example i = 7 gives 259 % 256 = 3.
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i * 37 % 256);
  // Unreadable stores give a reason naming the cause; empty, header-only, blank, comment-only
  // files and a lone unusable key line count as readable, so a first start can still make the
  // store.
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;  // nullptr: readable
  } cases[] = {
      {"UTF-16 as Windows exports it", utf16(true),
       "it is saved as UTF-16 text, and the store is read only as UTF-8 text"},
      {"UTF-16, big-endian", utf16(false),
       "it is saved as UTF-16 text, and the store is read only as UTF-8 text"},
      {"binary bytes", binary,
       "it holds bytes of value zero: it is binary data or UTF-16 text, and the store is read "
       "only as UTF-8 text"},
      {"zeros left by a crash", std::string(4096, '\0'),
       "it holds bytes of value zero: it is binary data or UTF-16 text, and the store is read "
       "only as UTF-8 text"},
      {"text of another kind", "\n; settings\nname = value\n",
       "it holds no key, and its line 3 is not in the .reg form"},
      {"empty", "", nullptr},
      {"the header the store writes", "Windows Registry Editor Version 5.00\n\n", nullptr},
      {"an old header", "\xEF\xBB\xBFREGEDIT4\r\n", nullptr},
      {"blank lines", " \r\n\n", nullptr},
      {"a comment", "; nothing set yet\n", nullptr},
      {"only a key line that cannot be used", "[-HKEY_LOCAL_MACHINE\\Software\\Old]\n", nullptr},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, so the files beside its store can be listed afterwards.
    const std::filesystem::path folder = dir_ / ("case" + std::to_string(++number));
    const std::filesystem::path store = folder / "registry.reg";
    ScopedEnv storeEnv("HARNET_REGISTRY", store.string());
    std::filesystem::create_directories(folder);
    WriteFile(store, c.bytes);

    // Answers the full message for an unreadable store, or nullopt when the store can be read or
    // does not exist.
    const std::optional<std::string> problem = UnreadableRegistryStore();
    if (c.reason) {
      EXPECT_EQ(problem, "Cannot read the registry store " + store.string() + ": " + c.reason);
    } else {
      EXPECT_EQ(problem, std::nullopt);
    }
    // Writing and reading back work in every case, kept in memory when the store cannot be read.
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(kRoot, true));
    registry.WriteString("Last Job", "7");
    EXPECT_EQ(registry.ReadString("Last Job"), "7");
    Registry run;
    ASSERT_TRUE(run.OpenKey(kRun, true));
    run.WriteString("Ostrel Scheduler", "/opt/harnet/Pendrick");
    // No autostart entry is written while the store is unreadable, though the write itself
    // succeeds.
    EXPECT_EQ(std::filesystem::exists(AutostartEntryPath()), !c.reason);
    // Removed so the next case starts without an entry.
    std::filesystem::remove(AutostartEntryPath());

    const std::string after = ReadFile(store);
    if (c.reason) {
      // An unreadable store is left byte for byte, with nothing beside it but the lock file.
      EXPECT_EQ(after, c.bytes);
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << name;
      }
      // What the process wrote meanwhile goes on in memory, deletions too.
      EXPECT_TRUE(registry.DeleteKey("Software\\Ostrel Software"));
      EXPECT_FALSE(registry.KeyExists(kRoot));
      EXPECT_EQ(ReadFile(store), c.bytes);
    } else {
      // A readable store is rewritten and now holds the value.
      EXPECT_NE(after.find("\"Last Job\"=\"7\"\n"), std::string::npos) << after;
    }
  }
}

}  // namespace
}  // namespace platform
