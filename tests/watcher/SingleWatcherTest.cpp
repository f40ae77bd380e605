// One watcher per user: a second would copy every changed file again.

#include <gtest/gtest.h>

#include <string>

#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ShellQuote;

TEST(SingleWatcher, ASecondWatcherSaysSoAndLeavesAtOnce) {
  testsupport::TempDir dir;
  const auto store = dir / "registry.reg";
  testsupport::ScopedEnv registry("HARNET_REGISTRY", store.string());
  EXPECT_EQ(platform::InstanceLockPath("Morlith"), dir / "Morlith.lock");

  platform::TSingleInstance first;
  ASSERT_TRUE(first.Acquire(platform::InstanceLockPath("Morlith")));
  const std::string program = (testsupport::BinaryDir() / "bin" / "Morlith").string();
  const std::string environment = "HARNET_REGISTRY=" + ShellQuote(store.string()) +
                                  " XDG_CONFIG_HOME=" + ShellQuote((dir / "config").string()) +
                                  " QT_QPA_PLATFORM=offscreen ";
  // A bound, not a timing: a second watcher that stayed would be killed.
  const auto second = testsupport::RunCommand(environment + "timeout 30 " + ShellQuote(program));
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find("Morlith is already running for this user."), std::string::npos)
      << second.output;
}

// A lock file that cannot be made says nothing about another watcher: the
// program names the file and the system's reason, on its error output and
// in a message on the screen, and fails once the message is answered (here
// by the end of the session). The settings' folder is a plain file, which
// stops even root.
TEST(SingleWatcher, ALockFileThatCannotBeMadeIsNamedAndFailsTheStart) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "settings", "a file where the folder should be");
  const std::string line = "Morlith cannot start: The lock file \"" +
                           (dir / "settings" / "Morlith.lock").string() +
                           "\" could not be made (Not a directory)";
  const std::string errors = (dir / "errors").string();
  // A program that left at once would have shown nothing; one that is
  // still there once its line is out waits for its message to be answered.
  const auto run =
      testsupport::RunUntilItCannotStart(testsupport::BinaryDir() / "bin" / "Morlith",
                                         dir / "settings" / "registry.reg", dir / "config", errors);
  EXPECT_EQ(run.output, "showing\nexit 1\n");
  EXPECT_NE(testsupport::ReadFile(errors).find(line + "\n"), std::string::npos)
      << testsupport::ReadFile(errors);
}

}  // namespace
