/*
 * Tests the Shell helpers: finding the program's and a module's folder, starting a program
 * detached from the terminal, starting one and waiting for how it ended, and opening targets with
 * xdg-open, with or without watching the handler's end and error output. RecordingStarter swaps in
 * a process starter that only records requests; it is installed in its constructor and removed in
 * its destructor, so the calls it should catch must happen while it lives. Exit statuses are
 * expected in the shell's form, where a program killed by signal N reports 128 + N.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/Shell.h"
#include "support/TestSupport.h"

namespace platform {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Its address lies in the test executable, so ModuleFolder of it is that executable's folder.
void FunctionOfTheTestProgram() {}

struct StartRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path workingFolder;
};

// Records what it is asked to start instead of starting it.
class RecordingStarter {
 public:
  // The lambda captures this, so every recorded request lands in this object's vector.
  RecordingStarter() {
    SetProcessStarter([this](const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingFolder) {
      requests.push_back({program, arguments, workingFolder});
      // Answering true makes the caller treat the start as successful.
      return true;
    });
  }
  // Hands back an empty function so no later start reaches this destroyed object.
  ~RecordingStarter() { SetProcessStarter({}); }

  std::vector<StartRequest> requests;
};

// By default the folder is the running executable's, which holds harnet_tests_platform;
// SetProgramFolder overrides it with any trailing slash dropped, and an empty path brings back the
// real folder.
TEST(Shell, ProgramFolderIsTheExecutablesFolderUnlessTestsSetIt) {
  const std::filesystem::path real = ProgramFolder();
  EXPECT_TRUE(std::filesystem::exists(real / "harnet_tests_platform")) << real;

  SetProgramFolder("/opt/harnet/");
  EXPECT_EQ(ProgramFolder(), "/opt/harnet");
  SetProgramFolder("/opt/harnet");
  EXPECT_EQ(ProgramFolder(), "/opt/harnet");
  // The folder of a module does not follow the setting.
  EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(&FunctionOfTheTestProgram)), real);
  SetProgramFolder({});
  EXPECT_EQ(ProgramFolder(), real);
}

// sqlite3_libversion lives in the shared SQLite library, so its folder holds libsqlite3.so.0 and
// differs from the program's; a null address gives an empty path.
TEST(Shell, ModuleFolderIsTheFolderOfTheLibraryItself) {
  const std::filesystem::path folder =
      ModuleFolder(reinterpret_cast<const void*>(&sqlite3_libversion));
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_TRUE(std::filesystem::exists(folder / "libsqlite3.so.0")) << folder;
  EXPECT_NE(folder, ProgramFolder());
  EXPECT_TRUE(ModuleFolder(nullptr).empty());
}

// Each target is passed as the single argument of xdg-open, unchanged except that one starting
// with "-" gets "./" in front.
TEST(Shell, DefaultHandlerIsReachedThroughTheProcessStarter) {
  struct Case {
    const char* target;
    const char* argument;
  };
  const Case cases[] = {
      {"https://www.example.com/support", "https://www.example.com/support"},
      {"/home/ann/Logging/Console 12-01-03.log", "/home/ann/Logging/Console 12-01-03.log"},
      // Never an option of xdg-open.
      {"-rf notes.txt", "./-rf notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RecordingStarter starter;
    EXPECT_TRUE(OpenWithDefaultHandler(c.target));
    ASSERT_EQ(starter.requests.size(), 1u);
    EXPECT_EQ(starter.requests[0].program, "xdg-open");
    EXPECT_EQ(starter.requests[0].arguments, std::vector<std::string>{c.argument});
  }
}

// A program waited for answers how it ended; one still running when the
// wait is over answers nothing yet and is left to run.
TEST(Shell, StartProcessAndWaitAnswersHowTheProgramEnded) {
  using namespace std::chrono_literals;
  // "kill -9 $$" kills the shell itself, so its status is 128 + 9 = 137; "sleep 3" outlives the
  // 100 ms wait, so it is reported started with no status yet.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::chrono::milliseconds waitFor;
    bool started;
    std::optional<int> exitStatus;
  };
  const Case cases[] = {
      {"success", {"-c", "exit 0"}, 20s, true, 0},
      {"no handler", {"-c", "exit 3"}, 20s, true, 3},
      {"killed", {"-c", "kill -9 $$"}, 20s, true, 128 + 9},
      {"still at work", {"-c", "sleep 3"}, 100ms, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int looks = 0;
    const auto begin = std::chrono::steady_clock::now();
    const TProcessOutcome outcome =
        StartProcessAndWait("sh", c.arguments, c.waitFor, [&] { ++looks; });
    EXPECT_EQ(outcome.started, c.started);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    // A still-running program must not hold the caller much past its wait.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s);
    if (!c.exitStatus) {
      EXPECT_GT(looks, 0);
    }
  }
  // A missing program reports not started and no status; the callback is left out.
  const TProcessOutcome missing = StartProcessAndWait("/nonexistent/xdg-open", {"page.html"}, 1s);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.exitStatus);
}

// Polls a watched program until it ends.
std::optional<int> EndOf(TWatchedProcess& process) {
  // The 60-second bound makes a hung case fail instead of hanging the suite; Poll answers nullopt
  // while the program runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::optional<int> status;
  while (!(status = process.Poll()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return status;
}

TEST(Shell, TheWatchedDefaultHandlerIsHeardWhenItFailsHoweverLate) {
  TempDir dir;
  // The temporary folder goes first in PATH, so the script named xdg-open there is found before
  // any real one.
  const testsupport::ScopedEnv path("PATH", dir.path().string() + ":" + std::getenv("PATH"));
  struct Case {
    const char* script;
    int status;
    std::string said;
  };
  // Each script's status and whatever it wrote to standard error are expected back; the third is
  // still running at its first poll, so error output must be gathered across polls.
  const Case cases[] = {
      {"exit 0", 0, ""},
      {"echo 'no method' >&2; exit 3", 3, "no method\n"},
      // Still at work when it is first looked at; what it says last is kept.
      {"echo 'trying' >&2; sleep 4; echo 'gave up' >&2; exit 4", 4, "trying\ngave up\n"},
      {"kill -9 $$", 128 + 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    WriteFile(dir / "xdg-open", std::string("#!/bin/sh\n") + c.script + "\n");
    // Makes the script executable so it can be found and run through PATH.
    chmod((dir / "xdg-open").c_str(), 0700);
    const auto opener = OpenWithDefaultHandlerWatched("/help/index.html");
    ASSERT_TRUE(opener->Started());
    EXPECT_EQ(EndOf(*opener), c.status);
    EXPECT_EQ(opener->ErrorOutput(), c.said);
  }
  // A browser the handler started may hold its error output long after:
  // the handler's end is heard all the same.
  WriteFile(dir / "xdg-open", "#!/bin/sh\n(sleep 10; echo late >&2) &\nexit 5\n");
  const auto starter = OpenWithDefaultHandlerWatched("/help/index.html");
  EXPECT_EQ(EndOf(*starter), 5);

  // A start failure keeps the system's text for the error, here the one for ENOENT.
  const TWatchedProcess missing("/nonexistent/xdg-open", {"page.html"});
  EXPECT_FALSE(missing.Started());
  EXPECT_EQ(missing.StartError(), std::strerror(ENOENT));

  // With the recorder in place, the watched handler reports started and status 0 at once, and the
  // leading "-" again gets "./" in front.
  RecordingStarter recorder;
  const auto recorded = OpenWithDefaultHandlerWatched("-page.html");
  EXPECT_TRUE(recorded->Started());
  EXPECT_EQ(recorded->Poll(), 0);
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].program, "xdg-open");
  EXPECT_EQ(recorder.requests[0].arguments, std::vector<std::string>{"./-page.html"});
}

// A viewer that the handler started inherits its error output, and may
// write there long after the program that started the handler has ended:
// it goes on, and what it writes is taken.
TEST(Shell, AViewerOfTheWatchedHandlerOutlivesTheProgramThatStartedIt) {
  TempDir dir;
  const auto opener = dir / "xdg-open";
  WriteFile(opener,
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "( while [ ! -e \"$dir/go\" ]; do sleep 0.05; done\n"
            "  echo 'viewer: still showing the page' >&2\n"
            "  echo 'viewer: closed' >&2\n"
            "  touch \"$dir/closed\" ) &\n"
            "echo 'opener: handed over' >&2\n");
  chmod(opener.c_str(), 0700);
  // watchprobe runs the opener watched and prints its status and error output; only the opener's
  // own line is expected, since the viewer writes only after "go" appears.
  const auto probe = testsupport::RunCommand(
      testsupport::ShellQuote((testsupport::BinaryDir() / "bin" / "watchprobe").string()) + " " +
      testsupport::ShellQuote(opener.string()) + " /help/index.html");
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_EQ(probe.output, "exit status 0: opener: handed over\n");

  // Lets the viewer write only now, after the program that watched the opener has ended; the
  // "closed" file then shows the viewer lived through its writes.
  WriteFile(dir / "go", "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(dir / "closed") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(dir / "closed")) << "the viewer was ended by its writes";
}

TEST(Shell, StartProcessStartsTheProgramWithItsArgumentsInItsFolder) {
  TempDir dir;
  const auto script = dir / "recorder.sh";
  const auto output = dir / "output.txt";
  const auto folder = dir / "work folder";
  std::filesystem::create_directory(folder);
  // The script writes its folder and each argument in brackets to a .part file and renames it, so
  // the test never reads half the output.
  WriteFile(script,
            "#!/bin/sh\n"
            "{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$1.part\"\n"
            "mv \"$1.part\" \"$1\"\n");
  chmod(script.c_str(), 0700);

  // The space, the empty argument and "$HOME" must arrive literally, so no shell splits or expands
  // them.
  ASSERT_TRUE(StartProcess(script, {output.string(), "two words", "", "$HOME"}, folder));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // StartProcess does not wait, so the output file is polled for up to 20 seconds.
  while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(ReadFile(output),
            folder.string() + "\n[" + output.string() + "]\n[two words]\n[]\n[$HOME]\n");
}

// A started program outlives the terminal it was started from: it must
// neither write into it nor read from it.
TEST(Shell, StartProcessDetachesTheProgramFromTheStartersTerminal) {
  TempDir dir;
  const auto script = dir / "streams.sh";
  const auto output = dir / "streams.txt";
  // Reads the links of descriptors 0, 1 and 2 under /proc; all three are expected to name
  // /dev/null.
  WriteFile(script,
            "#!/bin/sh\n"
            "in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1)"
            " err=$(readlink /proc/$$/fd/2)\n"
            "echo \"$in $out $err\" > \"$1.part\"\n"
            "mv \"$1.part\" \"$1\"\n");
  chmod(script.c_str(), 0700);

  ASSERT_TRUE(StartProcess(script, {output.string()}, {}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(ReadFile(output), "/dev/null /dev/null /dev/null\n");
}

TEST(Shell, StartProcessAnswersFalseWhenNothingCouldStart) {
  TempDir dir;
  WriteFile(dir / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::filesystem::path program;
    std::filesystem::path folder;
  };
  // Missing file, no execute bit, a working folder that does not exist, and a bare name not found
  // on PATH must each give false.
  const Case cases[] = {
      {dir / "missing", dir.path()},
      {dir / "not-executable", dir.path()},
      {"/bin/sh", dir / "missing folder"},
      {"no-such-program-on-the-path", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string() + " in " + c.folder.string());
    EXPECT_FALSE(StartProcess(c.program, {"-c", "exit 0"}, c.folder));
  }
}

}  // namespace
}  // namespace platform
