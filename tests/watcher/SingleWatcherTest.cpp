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

}  // namespace
