// The program's hidden form with the real Qt message boxes. These tests stay
// out of the ThreadSanitizer run: Qt's own thread hand-overs are not built
// for it and would be reported as races.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WatcherTestSupport.h"
#include "ui/TQtUiHook.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/QtTestApp.h"
#include "support/TestSupport.h"
#include "watcher/WatcherObject.h"
#include "watcher/app/Main.h"

namespace morlith {
namespace {

namespace fs = std::filesystem;
using testing::FolderText;
using testing::WaitFor;

class NoTray : public ui::TTrayBackend {
 public:
  bool Notify(ui::TNotifyMessage, const ui::TNotifyIconData&) override { return true; }
};

// Runs the application's event loop until it is asked to quit; false when
// nothing asked within a long while.
bool RunUntilQuit() {
  bool timedOut = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  watchdog.start(30000);
  QCoreApplication::exec();
  return !timedOut;
}

class MorlithForm : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtApp().setQuitOnLastWindowClosed(false);
    fs::create_directories(program_);
    fs::create_directories(watched_);
  }
  void TearDown() override { platform::InstallUiHook(nullptr); }

  std::unique_ptr<TfrmMain> MakeForm(const fs::path& programFolder) {
    return std::make_unique<TfrmMain>(programFolder, std::make_unique<NoTray>());
  }

  testsupport::TempDir temp_;
  fs::path program_ = temp_ / "program";
  fs::path watched_ = temp_ / "watched";
};

TEST_F(MorlithForm, ShowsItsIconAndWatches) {
  auto form = MakeForm(program_);
  EXPECT_TRUE(form->TrayIcon().Shown());
  EXPECT_EQ(form->TrayIcon().Hint(), QStringLiteral("Ostrel File Vigrel"));
  EXPECT_EQ(form->TrayIcon().IconId(), 1);
  EXPECT_EQ(form->TrayIcon().AnimateInterval(), 250);
  // The picture really loads: a resource left out of the program gives none.
  EXPECT_FALSE(form->TrayIcon().IconOne().pixmap(32, 32).isNull());
  ASSERT_NE(form->Watcher(), nullptr);
  EXPECT_EQ(form->Watcher()->SettingsFile(), (program_ / "Watcher.jvx").string());
}

TEST_F(MorlithForm, AWatcherThatCannotStartIsReportedAndEndsTheProgram) {
  testsupport::ScriptedUiScope user;
  user->Answer(platform::IDOK);
  // The settings thread cannot watch a program folder that is not there.
  const fs::path missing = temp_ / "missing";
  auto form = MakeForm(missing);
  EXPECT_EQ(form->Watcher(), nullptr);
  EXPECT_TRUE(form->TrayIcon().Shown());
  ASSERT_EQ(user->Texts().size(), 1u);
  EXPECT_EQ(user->Texts()[0],
            StartupFailureMessage(missing.string() + "/: No such file or directory"));
  EXPECT_TRUE(RunUntilQuit());
}

// The session ends while copy threads wait for message boxes on screen and
// in the queue: every box is answered and the form waits for every thread.
TEST_F(MorlithForm, EndingWithMessageBoxesPendingStopsEveryThread) {
  ui::InstallQtUiHook();
  testsupport::WriteFile(watched_ / "a.txt", "a");
  testsupport::WriteFile(watched_ / "b.txt", "b");
  testsupport::WriteFile(program_ / "Watcher.jvx", "[" + FolderText(watched_) +
                                                       "]\na.txt=True|Infinite|0|/proc/\n"
                                                       "b.txt=False|Infinite|0|/proc/\n");
  auto form = MakeForm(program_);
  ASSERT_NE(form->Watcher(), nullptr);
  testsupport::WriteFile(watched_ / "a.txt", "changed");

  // Once a box is on screen, the session ends.
  QTimer ending;
  QObject::connect(&ending, &QTimer::timeout, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) QCoreApplication::quit();
    }
  });
  ending.start(10);
  EXPECT_TRUE(RunUntilQuit());
  ending.stop();
  TWatcher& watcher = *form->Watcher();
  EXPECT_EQ(watcher.CopiesStarted(), 2u);
  form.reset();  // must come back: no thread is left waiting
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(qobject_cast<QMessageBox*>(widget) && widget->isVisible());
  }
}

}  // namespace
}  // namespace morlith
