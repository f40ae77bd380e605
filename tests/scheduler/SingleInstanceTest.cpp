#include <gtest/gtest.h>

#include <filesystem>

#include "scheduler/SingleInstance.h"
#include "support/TestSupport.h"

using pendrick::TSingleInstance;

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

}  // namespace
