#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "platform/TemporaryFiles.h"
#include "support/TestSupport.h"

namespace platform {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Runs body in a child process and answers its id; the child leaves with
// _exit so that nothing of the test program runs twice.
template <typename Body>
pid_t InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 0;
    try {
      body();
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return status;
}

// A store file is valid when it is exactly what we would write for what it
// holds: nothing half-written, nothing we did not understand.
void ExpectValidStoreFile(const std::filesystem::path& path) {
  const std::string text = ReadFile(path);
  EXPECT_EQ(RegistryStore::Parse(text).Serialize(), text);
}

bool TemporaryFileIn(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (platform::IsTemporaryName(it->path().filename().string())) return true;
  }
  return false;
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path StorePath() const { return dir_ / "registry.reg"; }

  TempDir dir_;
  ScopedEnv registry_{"HARNET_REGISTRY", StorePath().string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
};

// Writes kValues values of both types into its own key and as many into a
// key that the other writer writes too, one write at a time.
constexpr int kValues = 60;
void WriteMany(const std::string& writer) {
  Registry registry;
  if (!registry.OpenKey("Software\\Test\\" + writer, true)) throw 1;
  Registry shared;
  if (!shared.OpenKey("Software\\Test\\Shared", true)) throw 1;
  for (int i = 0; i < kValues; ++i) {
    const std::string name = std::string("V").append(std::to_string(i));
    if (i % 2)
      registry.WriteInteger(name, i);
    else
      registry.WriteString(name, writer + std::to_string(i));
    shared.WriteString(writer + std::to_string(i), "x");
  }
}

void ExpectEverythingWritten(const std::string& writer) {
  SCOPED_TRACE(writer);
  Registry registry;
  ASSERT_TRUE(registry.OpenKey("Software\\Test\\" + writer, false));
  for (int i = 0; i < kValues; ++i) {
    const std::string name = "V" + std::to_string(i);
    if (i % 2)
      EXPECT_EQ(registry.ReadInteger(name), i) << name;
    else
      EXPECT_EQ(registry.ReadString(name), writer + std::to_string(i)) << name;
  }
  Registry shared;
  ASSERT_TRUE(shared.OpenKey("Software\\Test\\Shared", false));
  for (int i = 0; i < kValues; ++i)
    EXPECT_TRUE(shared.ValueExists(writer + std::to_string(i))) << i;
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  const pid_t first = InChild([] { WriteMany("A"); });
  const pid_t second = InChild([] { WriteMany("B"); });
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitFor(first), 0);
  EXPECT_EQ(WaitFor(second), 0);

  ExpectValidStoreFile(StorePath());
  ExpectEverythingWritten("A");
  ExpectEverythingWritten("B");
}

// Threads of one program must exclude each other as well, which a lock
// owned by the process (fcntl or lockf) would not do.
TEST_F(RegistryStoreTest, TwoThreadsWritingAtOnceLoseNothing) {
  std::atomic<bool> failed{false};
  const auto writer = [&failed](const char* name) {
    return [&failed, name] {
      try {
        WriteMany(name);
      } catch (...) {
        failed = true;
      }
    };
  };
  std::thread first(writer("A"));
  std::thread second(writer("B"));
  first.join();
  second.join();
  EXPECT_FALSE(failed);

  ExpectValidStoreFile(StorePath());
  ExpectEverythingWritten("A");
  ExpectEverythingWritten("B");
}

TEST_F(RegistryStoreTest, AWriterKilledMidWayLeavesTheLastCompleteFile) {
  // A temporary file with a name, as where the file system has no unnamed
  // ones: that is the one a kill can leave behind.
  platform::SetUnnamedTemporaryFiles(false);
  struct Restore {
    ~Restore() { platform::SetUnnamedTemporaryFiles(true); }
  } restore;
  // Each version is large, so that most of a writer's time goes into
  // writing the temporary file and a kill mostly lands in the middle of it.
  constexpr size_t kSize = 256 << 10;
  const auto version = [](int counter) {
    return std::string(kSize, static_cast<char>('a' + counter % 26));
  };
  {
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Crash", true));
    registry.WriteInteger("Counter", 0);
    registry.WriteString("Big", version(0));
  }
  int lastCounter = 0;
  int killedMidWrite = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = InChild([&] {
      Registry registry;
      if (!registry.OpenKey("Software\\Crash", false)) throw 1;
      for (int counter = registry.ReadInteger("Counter") + 1;; ++counter) {
        // One write holds both, so that their agreement shows a whole file.
        RegistryTransaction transaction(RegistryStorePath());
        RegistryKey* key = transaction.Store().FindKey("HKEY_LOCAL_MACHINE\\Software\\Crash");
        key->SetValue(
            {"Counter", RegistryValue::Kind::Number, {}, static_cast<std::uint32_t>(counter)});
        key->SetValue({"Big", RegistryValue::Kind::String, version(counter), 0});
        transaction.Commit();
      }
    });
    ASSERT_GT(child, 0);
    // Kill the writer as soon as its temporary file shows, that is while it
    // writes or flushes the next version.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!TemporaryFileIn(dir_.path()) && std::chrono::steady_clock::now() < deadline) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
    kill(child, SIGKILL);
    const int status = WaitFor(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;
    if (TemporaryFileIn(dir_.path())) ++killedMidWrite;

    ExpectValidStoreFile(StorePath());
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Crash", false));
    const int counter = registry.ReadInteger("Counter");
    EXPECT_GE(counter, lastCounter);
    EXPECT_EQ(registry.ReadString("Big"), version(counter));
    lastCounter = counter;
  }

  EXPECT_GT(killedMidWrite, 0) << "no writer was caught in the middle of a write";

  // The lock died with the writer, and its temporary files go at the next write.
  Registry registry;
  ASSERT_TRUE(registry.OpenKey("Software\\Crash", false));
  registry.WriteInteger("After", 1);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << name;
  }
  EXPECT_EQ(registry.ReadInteger("After"), 1);
}

// A store reached through a symbolic link (a dotfiles folder, say) is
// written where the link points: the link stays a link.
TEST_F(RegistryStoreTest, WritesThroughASymbolicLinkToItsTarget) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::string target;  // as the link holds it
    bool targetExists;
  } cases[] = {{"absolute", (dir_ / "real" / "store.reg").string(), true},
               {"relative", "real/store.reg", true},
               {"to a file not made yet", "real/new.reg", false},
               {"to another link", "second-link", true}};
  fs::create_directories(dir_ / "real");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(StorePath());
    fs::remove(dir_ / "second-link");
    fs::remove(dir_ / "real" / "store.reg");
    fs::remove(dir_ / "real" / "new.reg");
    testsupport::WriteFile(dir_ / "real" / "store.reg",
                           "[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"Old\"=\"kept\"\n");
    fs::create_symlink("real/store.reg", dir_ / "second-link");
    fs::create_symlink(c.target, StorePath());
    {
      Registry registry;
      ASSERT_TRUE(registry.OpenKey("Software\\Test", true));
      registry.WriteString("New", "written");
    }
    EXPECT_TRUE(fs::is_symlink(StorePath()));
    EXPECT_EQ(fs::read_symlink(StorePath()), c.target);
    const fs::path real = dir_ / (c.targetExists ? "real/store.reg" : "real/new.reg");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
    ExpectValidStoreFile(real);
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Test", false));
    EXPECT_EQ(registry.ReadString("New"), "written");
    if (c.targetExists) {
      EXPECT_EQ(registry.ReadString("Old"), "kept");
    }
    EXPECT_FALSE(TemporaryFileIn(dir_.path() / "real"));
  }
  // A loop of links is an error, never a file put in the link's place.
  fs::remove(StorePath());
  fs::create_symlink("registry.reg", StorePath());
  Registry registry;
  EXPECT_THROW(
      {
        registry.OpenKey("Software\\Test", true);
        registry.WriteString("New", "written");
      },
      ERegistryException);
  EXPECT_TRUE(fs::is_symlink(StorePath()));
}

// A key line that the store cannot use takes the lines below it along as
// text: the values there belong to no key, least of all to the key above,
// whose own values of the same names stay its own through every write.
TEST_F(RegistryStoreTest, ValuesUnderAKeyLineThatCannotBeUsedStayLinesOfTheirOwn) {
  const std::string keysAbove =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software]\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software]\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel Harnet]\n\n";
  const std::string logging =
      "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel Harnet\\Logging]\n"
      "\"Log File Location\"=\"/home/user/harnet-logs/\"\n"
      "\"Log Level\"=dword:00000001\n";
  const std::string valuesBelow =
      "\"Log File Location\"=\"/opt/other-vendor/logs/\"\n"
      "\"Log Level\"=dword:00000000\n"
      "; the other vendor's note\n";
  const struct {
    const char* what;
    const char* keyLine;
  } cases[] = {
      {"a comment after the key", "[HKEY_LOCAL_MACHINE\\Software\\Other Vendor] ; my note"},
      {"a deletion line", "[-HKEY_LOCAL_MACHINE\\Software\\Old]"},
      {"a tab in the name", "[HKEY_LOCAL_MACHINE\\Software\\Other\tVendor]"},
      {"no closing bracket", "[HKEY_LOCAL_MACHINE\\Software\\Other Vendor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string foreign = std::string(c.keyLine) + "\n" + valuesBelow;
    testsupport::WriteFile(StorePath(), keysAbove + logging + "\n" + foreign);
    {
      Registry registry;
      ASSERT_TRUE(registry.OpenKey("Software\\Ostrel Software\\Ostrel Harnet\\Logging", false));
      EXPECT_EQ(registry.ReadString("Log File Location"), "/home/user/harnet-logs/");
      EXPECT_EQ(registry.ReadInteger("Log Level"), 1);
      registry.WriteInteger("Console Purge After", 30);
      EXPECT_EQ(registry.ReadString("Log File Location"), "/home/user/harnet-logs/");
      EXPECT_EQ(registry.ReadInteger("Log Level"), 1);
    }
    EXPECT_EQ(ReadFile(StorePath()),
              keysAbove + logging + "\"Console Purge After\"=dword:0000001e\n\n" + foreign + "\n");

    // Deleting the key above leaves the lines where they stood.
    Registry registry;
    ASSERT_TRUE(registry.DeleteKey("Software\\Ostrel Software\\Ostrel Harnet\\Logging"));
    EXPECT_EQ(ReadFile(StorePath()), keysAbove + foreign + "\n");
    EXPECT_FALSE(registry.KeyExists("Software\\Ostrel Software\\Ostrel Harnet\\Logging"));
  }
}

TEST(RegistryStoreText, ParsesWhatItWritesAndKeepsWhatItDoesNotKnow) {
  struct Case {
    const char* text;
    const char* written;  // the same store written back
  };
  const Case cases[] = {
      {"", "Windows Registry Editor Version 5.00\n\n"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n",
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\n"},
      // A value before any key, and a deletion line, stay as text.
      {"\"lost\"=\"1\"\n[-HKEY_LOCAL_MACHINE\\A]\n",
       "Windows Registry Editor Version 5.00\n\n\"lost\"=\"1\"\n[-HKEY_LOCAL_MACHINE\\A]\n\n"},
      // Keys come out sorted, parents first; a duplicate value keeps the last.
      {"[HKEY_LOCAL_MACHINE\\B\\C]\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:1\n\"V\"=dword:2\n",
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000002\n\n"
       "[HKEY_LOCAL_MACHINE\\B]\n\n[HKEY_LOCAL_MACHINE\\B\\C]\n\n"},
      // Control characters are escaped so that every value keeps to its line.
      {"[HKEY_LOCAL_MACHINE\\A]\n\"a\\x0ab\"=\"c\\x0d\\x0a\"\n\"bad\"=dword:123456789\n",
       "Windows Registry Editor Version "
       "5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\\x0ab\"=\"c\\x0d\\x0a\"\n"
       "\"bad\"=dword:123456789\n\n"},
      // Comments keep their place among the values.
      {"[HKEY_LOCAL_MACHINE\\A]\n; one\n\"x\"=\"1\"\n; two\n",
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n; one\n\"x\"=\"1\"\n; "
       "two\n\n"},
      // A value that ends in a line continuation must not swallow what we
      // write after it; stray carriage returns and odd deletion lines must
      // not change meaning between one save and the next.
      {"[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,\\\n",
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,\\\n\n"},
      {"; comment\r\r\n[\\-b]\n", "Windows Registry Editor Version 5.00\n\n; comment\n[\\-b]\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string written = RegistryStore::Parse(c.text).Serialize();
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(RegistryStore::Parse(written).Serialize(), written);
  }
  RegistryStore store = RegistryStore::Parse(
      "[HKEY_LOCAL_MACHINE\\A]\n\"a\\x0ab\"=\"c\\x0d\\x0a\"\n\"bad\"=dword:123456789\n");
  RegistryKey* key = store.FindKey("hkey_local_machine\\a");
  ASSERT_NE(key, nullptr);
  ASSERT_NE(key->FindValue("a\nb"), nullptr);
  EXPECT_EQ(key->FindValue("a\nb")->text, "c\r\n");
  EXPECT_EQ(key->FindValue("bad")->kind, RegistryValue::Kind::Other);
}

}  // namespace
}  // namespace platform
