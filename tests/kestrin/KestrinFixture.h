#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/Settings.h"
#include "kestrin/TfrmFolder.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardState.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "support/QtTestApp.h"
#include "support/ScriptedUi.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace kestrintest {

namespace fs = std::filesystem;

template <typename T>
T* Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// A job database in a program folder of its own, a registry store in a
// temporary folder with the settings pointing at them, and format settings
// pinned, as a freshly set-up machine has them.
class KestrinFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtApp();
    platform::SetProgramFolder(db_.Folder());
    platform::SetFormatSettings(platform::FormatSettings{});
    // The settings loader would start a scheduler when its Run value is empty.
    platform::SetProcessStarter([](const auto&, const auto&, const auto&) { return true; });
    fs::create_directories(backups_);
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegDataKey, true));
    registry.WriteString(core::kRegDataFile, db_.DataFile().string());
    ASSERT_TRUE(registry.OpenKey(core::kRegBackupKey, true));
    registry.WriteString(core::kRegDefaultBackupPath, backups_.string() + "/");
    kestrin::Wizard() = kestrin::TWizardState{};
    kestrin::Wizard().WizardSettings = core::LoadRegInfo();
    kestrin::Wizard().WizardSettings.ConnectionString =
        core::BuildConnectionString(kestrin::Wizard().WizardSettings.DataFile);
  }
  void TearDown() override {
    platform::SetProcessStarter({});
    platform::SetProgramFolder({});
  }

  // Saves a picture of a widget under the build folder for a person to look at.
  static void Screenshot(QWidget& widget, const std::string& name) {
    const fs::path folder = testsupport::BinaryDir() / "screenshots" / "kestrin";
    fs::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
  }

  // A control of window by its name.
  template <typename T>
  static T* C(QWidget& window, const char* name) {
    return Child<T>(window, name);
  }

  // Opens the wizard in the editing mode of the job and presses Start.
  static void StartEditing(kestrin::TfrmKestrin& window, const std::string& jobId) {
    kestrin::Wizard().EditMode = true;
    kestrin::Wizard().WizardJob.JobId = jobId;
    window.cbStartClick();
  }

  // Answers the next message boxes with OK.
  void ExpectMessages(int count) {
    for (int i = 0; i < count; ++i) user_->Answer(platform::IDOK);
  }
  // The texts of the message boxes shown so far.
  std::vector<std::string> Messages() const { return user_->Texts(); }

  // Runs SQL through the sqlite3 command-line tool on the job database.
  void Sqlite(const std::string& sql) {
    const testsupport::CommandResult result =
        testsupport::RunCommand("sqlite3 " + testsupport::ShellQuote(db_.DataFile().string()) +
                                " " + testsupport::ShellQuote(sql));
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  std::string SqliteOut(const std::string& sql) {
    const testsupport::CommandResult result =
        testsupport::RunCommand("sqlite3 " + testsupport::ShellQuote(db_.DataFile().string()) +
                                " " + testsupport::ShellQuote(sql));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  }

  testsupport::TempDir home_;
  testsupport::ScopedEnv registry_{"HARNET_REGISTRY", (home_ / "registry.reg").string()};
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (home_ / "config").string()};
  testsupport::TestJobDatabase db_;
  fs::path backups_ = home_ / "Backups";
  // The user: answers from the test's script; what it left unanswered, or
  // what it was asked without an answer, fails the test.
  testsupport::ScriptedUiScope user_;
};

// A new job's wizard of the test's own, its controls by name, and the walk
// from page to page by Next.
class KestrinWindowFixture : public KestrinFixture {
 public:
  void TearDown() override {
    window_.reset();
    KestrinFixture::TearDown();
  }

  // A new job's wizard, shown as New Job shows it, in place of the last.
  void ShowNewJobWizard() {
    window_ = std::make_unique<kestrin::TfrmKestrin>();
    window_->FillNewJobDefaults();
    window_->show();
  }
  template <typename T>
  T* C(const char* name) {
    return Child<T>(*window_, name);
  }
  ui::TBitmapButton* Next() { return C<ui::TBitmapButton>("cbMainNext"); }
  // Walks by Next to page; Next is enabled on every page on the way.
  void NextTo(kestrin::TfrmKestrin::TPage page) {
    while (window_->ActivePage() != page) {
      ASSERT_TRUE(Next()->ButtonIsEnabled()) << window_->ActivePage();
      window_->cbMainNextClick();
    }
  }

  std::unique_ptr<kestrin::TfrmKestrin> window_;
};

// What the user does in the folder dialog once it shows.
using DialogAction = std::function<void(kestrin::TfrmFolder&)>;

// Runs command; when the folder dialog shows, runs action in it. Answers
// whether the dialog showed.
inline bool WithFolderDialog(kestrin::TfrmKestrin& window, const std::function<void()>& command,
                             const DialogAction& action) {
  bool shown = false;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (kestrin::TfrmFolder* dialog : window.findChildren<kestrin::TfrmFolder*>()) {
      if (!dialog->isVisible()) continue;
      poll.stop();
      shown = true;
      action(*dialog);
      return;
    }
  });
  poll.start();
  command();
  poll.stop();
  return shown;
}

}  // namespace kestrintest
