// The program itself, as the session meets it: it ends when it is told to,
// whatever message of it is open, and never spins while it waits.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "WatcherTestSupport.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using morlith::testing::FolderText;
using testsupport::ShellQuote;

// Starts the program in the background and waits until it has taken over
// SIGTERM (bit 15 of SigCgt), so that a slow start is not mistaken for a
// fault; gives up after a minute. Defines cpu, the process's CPU time in
// clock ticks.
std::string StartInBackground(const std::string& environment, const fs::path& program) {
  return environment + ShellQuote(program.string()) + " & pid=$!; " +
         "cpu() { awk '{print $14 + $15}' /proc/$pid/stat; }; "
         "for i in $(seq 600); do "
         "  mask=$(awk '/^SigCgt/ {print $2}' /proc/$pid/status 2>/dev/null); "
         "  [ -n \"$mask\" ] && [ $(( 0x$mask & 0x4000 )) -ne 0 ] && break; sleep 0.1; "
         "done; ";
}

// Sends SIGTERM and says "ended" once the process is gone (a bound, not a
// timing), else "kept running" with the CPU time it then burns over two
// seconds, and kills it.
const char* kTerminate =
    "kill -TERM $pid; "
    "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
    "if kill -0 $pid 2>/dev/null; then "
    "  c0=$(cpu); sleep 2; echo \"kept running, busy $(( $(cpu) - c0 )) ticks of 200\"; "
    "  kill -KILL $pid; "
    "else echo ended; fi; "
    "wait $pid; echo \"exit $?\"";

// A copy of the program in a folder of its own, since it reads Watcher.jvx
// beside itself; its libraries stay where they were built.
class MorlithProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(watched_);
    fs::copy_file(built_ / "Morlith", folder_ / "Morlith");
    testsupport::WriteFile(watched_ / "report.doc", "first\n");
  }

  std::string Environment() const {
    return "HARNET_REGISTRY=" + ShellQuote((temp_ / "registry.reg").string()) +
           " XDG_CONFIG_HOME=" + ShellQuote((temp_ / "config").string()) +
           " LD_LIBRARY_PATH=" + ShellQuote(built_.string()) + " QT_QPA_PLATFORM=offscreen ";
  }

  testsupport::TempDir temp_;
  fs::path built_ = testsupport::BinaryDir() / "bin";
  fs::path folder_ = temp_ / "program";
  fs::path watched_ = temp_ / "watched";
};

// A message box waits for the user on the program's GUI thread: the
// settings message while the program starts, before its event loop runs,
// and a copy's failure later, asked from a copy thread. Either way SIGTERM
// ends the program in order (exit status 0), and neither the open message
// nor the signal makes it use the processor.
TEST_F(MorlithProgram, EndsOnSigtermWithAMessageOpenAndNeverSpins) {
  struct Case {
    const char* what;
    std::string settings;
    std::string whileRunning;  // shell commands that open the message
  };
  const std::string section = "[" + FolderText(watched_) + "]\n";
  const Case cases[] = {
      {"the settings message at start", section + "report.doc=True|days|1|/c/\njunk\n", ""},
      {"a copy's failure from its thread", section + "report.doc=True|Infinite|0|/proc/\n",
       "echo more >> " + ShellQuote((watched_ / "report.doc").string()) + "; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFile(folder_ / "Watcher.jvx", c.settings);
    // The message is given time to open (the copy waits for its folder
    // to be quiet first); the CPU time is then read over two seconds.
    const std::string script = StartInBackground(Environment(), folder_ / "Morlith") +
                               c.whileRunning +
                               "sleep 3; c0=$(cpu); sleep 2; echo \"waiting busy "
                               "$(( $(cpu) - c0 )) ticks\"; " +
                               kTerminate;
    const auto run = testsupport::RunCommand("bash -c " + ShellQuote(script));
    EXPECT_NE(run.output.find("\nended\nexit 0\n"), std::string::npos) << run.output;
    // A quiet wait uses next to nothing; a spinning loop 200 ticks.
    int busy = -1;
    const std::size_t at = run.output.find("waiting busy ");
    ASSERT_NE(at, std::string::npos) << run.output;
    busy = std::stoi(run.output.substr(at + 13));
    EXPECT_LT(busy, 20) << run.output;
  }
}

// The settings file is read as the program starts, before its event loop
// runs: a large file, or one that comes slowly (a pipe stands in for a slow
// disk, and never ends), is left when SIGTERM comes, and the program ends
// in order.
TEST_F(MorlithProgram, EndsOnSigtermWhileItReadsItsSettings) {
  const std::string settings = ShellQuote((folder_ / "Watcher.jvx").string());
  const std::string section = "[" + FolderText(watched_) + "]";
  std::string large = section + "\n";
  for (int i = 0; i < 200000; ++i) large += "f" + std::to_string(i) + "=True|Infinite|0|/c/\n";
  struct Case {
    const char* what;
    std::string before;  // shell commands that make the settings file
  };
  const Case cases[] = {
      {"200,000 lines in one folder", ""},
      {"a pipe that never ends",
       "rm -f " + settings + "; mkfifo " + settings + "; " + "{ echo " + ShellQuote(section) +
           "; i=0; while :; do echo \"f$i=True|Infinite|0|/c/\"; i=$((i+1)); "
           "[ $((i % 100)) -eq 0 ] && sleep 0.01; done; } > " +
           settings + " 2>/dev/null & writer=$!; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_ / "Watcher.jvx");
    testsupport::WriteFile(folder_ / "Watcher.jvx", large);
    const std::string script = c.before + StartInBackground(Environment(), folder_ / "Morlith") +
                               kTerminate + "; [ -n \"$writer\" ] && kill $writer; true";
    const auto run = testsupport::RunCommand("bash -c " + ShellQuote(script));
    EXPECT_NE(run.output.find("ended\nexit 0\n"), std::string::npos) << run.output;
  }
}

}  // namespace
