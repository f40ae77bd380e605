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
// program names the file and the system's reason, and fails. Here the
// settings' folder is a plain file, which stops even root.
TEST(SingleWatcher, ALockFileThatCannotBeMadeIsNamedAndFailsTheStart) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "settings", "a file where the folder should be");
  const std::string program = (testsupport::BinaryDir() / "bin" / "Morlith").string();
  const auto run = testsupport::RunCommand(
      "HARNET_REGISTRY=" + ShellQuote((dir / "settings" / "registry.reg").string()) +
      " XDG_CONFIG_HOME=" + ShellQuote((dir / "config").string()) +
      " QT_QPA_PLATFORM=offscreen timeout 30 " + ShellQuote(program));
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "Morlith cannot start: The lock file \"" +
                            (dir / "settings" / "Morlith.lock").string() +
                            "\" could not be made (Not a directory)\n");
}

}  // namespace
