#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Exception.h"
#include "scheduler/SingleInstance.h"
#include "support/TestSupport.h"

using pendrick::TSingleInstance;
using testsupport::ShellQuote;

namespace {

TEST(SingleInstance, OnlyOneHolderAtATime) {
  testsupport::TempDir dir;
  const auto lock = dir / "settings" / "Pendrick.lock";
  {
    TSingleInstance first;
    ASSERT_TRUE(first.Acquire(lock));
    TSingleInstance second;
    EXPECT_FALSE(second.Acquire(lock));
    EXPECT_TRUE(first.Acquire(lock)) << "the holder keeps it";
  }
  TSingleInstance third;
  EXPECT_TRUE(third.Acquire(lock)) << "free again once the holder is gone";
}

TEST(SingleInstance, TheLockLivesBesideTheUsersSettings) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv registry("HARNET_REGISTRY", (dir / "store" / "registry.reg").string());
  EXPECT_EQ(pendrick::SchedulerLockPath(), dir / "store" / "Pendrick.lock");
}

TEST(SingleInstance, ASecondSchedulerLeavesAtOnce) {
  testsupport::TempDir dir;
  const auto store = dir / "registry.reg";
  const std::string program = (testsupport::BinaryDir() / "bin" / "Pendrick").string();
  const std::string environment = "HARNET_REGISTRY=" + ShellQuote(store.string()) +
                                  " XDG_CONFIG_HOME=" + ShellQuote((dir / "config").string()) +
                                  " QT_QPA_PLATFORM=offscreen ";
  testsupport::ScopedEnv registry("HARNET_REGISTRY", store.string());

  TSingleInstance first;
  ASSERT_TRUE(first.Acquire(pendrick::SchedulerLockPath()));
  // A bound, not a timing: a second scheduler that stayed would be killed.
  auto second = testsupport::RunCommand(environment + "timeout 60 " + ShellQuote(program));
  EXPECT_EQ(second.exitCode, 0) << second.output;
}

// A lock file that cannot be made says nothing about another scheduler: the
// program names the file and the system's reason, and fails. Here the
// settings' folder is a plain file, which stops even root.
TEST(SingleInstance, ALockFileThatCannotBeMadeIsNamedAndFailsTheStart) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "settings", "a file where the folder should be");
  const auto lock = dir / "settings" / "Pendrick.lock";
  TSingleInstance instance;
  try {
    instance.Acquire(lock);
    ADD_FAILURE() << "the lock was taken";
  } catch (const platform::EInOutError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The lock file \"" + lock.string() + "\" could not be made (Not a directory)");
  }

  // The program says it on its error output and in a message on the
  // screen, and fails once the message is answered (here by the end of the
  // session). One that left at once would have shown nothing; one that is
  // still there once its line is out waits for its message.
  const std::string errors = (dir / "errors").string();
  const auto run =
      testsupport::RunUntilItCannotStart(testsupport::BinaryDir() / "bin" / "Pendrick",
                                         dir / "settings" / "registry.reg", dir / "config", errors);
  EXPECT_EQ(run.output, "showing\nexit 1\n");
  const std::string line = "Pendrick cannot start: The lock file \"" + lock.string() +
                           "\" could not be made (Not a directory)\n";
  EXPECT_NE(testsupport::ReadFile(errors).find(line), std::string::npos)
      << testsupport::ReadFile(errors);
}

TEST(SingleInstance, TheFirstSchedulerStays) {
  testsupport::TempDir dir;
  const std::string program = (testsupport::BinaryDir() / "bin" / "Pendrick").string();
  const std::string environment = "HARNET_REGISTRY=" + ShellQuote((dir / "registry.reg").string()) +
                                  " XDG_CONFIG_HOME=" + ShellQuote((dir / "config").string()) +
                                  " QT_QPA_PLATFORM=offscreen ";
  // Still running when the end of a log-on (SIGTERM) reaches it: it polls only
  // after five minutes, so it touches nothing meanwhile, and closes down in
  // order with a clean exit. The signal is sent once the scheduler has taken
  // it over (bit 15 of SigCgt), so a slow start is not mistaken for a crash;
  // the loop gives up after a minute.
  const std::string script =
      environment + ShellQuote(program) + " & pid=$!; " +
      "for i in $(seq 600); do "
      "  mask=$(awk '/^SigCgt/ {print $2}' /proc/$pid/status 2>/dev/null); "
      "  [ -n \"$mask\" ] && [ $(( 0x$mask & 0x4000 )) -ne 0 ] && break; sleep 0.1; "
      "done; kill -TERM $pid; wait $pid";
  auto run = testsupport::RunCommand("bash -c " + ShellQuote(script));
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
