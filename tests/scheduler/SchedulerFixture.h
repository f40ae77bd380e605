#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/Shell.h"
#include "scheduler/TfrmMain.h"
#include "scheduler/TfrmStatus.h"
#include "ui/TTrayIcon.h"
#include "support/QtTestApp.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "tests/scheduler/SchedulerFakes.h"

namespace schedulertest {

// A job database in a program folder of its own and a registry store in a
// temporary folder, with the settings pointing at them, as a freshly set-up
// machine has them; the tray shows nothing.
class SchedulerDatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pendrick::PrepareApplication(testsupport::QtApp());
    platform::SetProgramFolder(db_.Folder());
    // The settings loader would start a scheduler when its Run value is empty.
    platform::SetProcessStarter([](const auto&, const auto&, const auto&) { return true; });
    tray_.SetIconOne(pendrick::TrayIconOne());
  }
  void TearDown() override {
    platform::SetProcessStarter({});
    platform::SetProgramFolder({});
  }

  testsupport::TempDir home_;
  testsupport::ScopedEnv registry_{"HARNET_REGISTRY", (home_ / "registry.reg").string()};
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (home_ / "config").string()};
  testsupport::TestJobDatabase db_;
  ui::TTrayIcon tray_{nullptr, std::make_unique<SilentTray>()};
};

}  // namespace schedulertest
