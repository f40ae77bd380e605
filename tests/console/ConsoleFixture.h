#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/Startup.h"
#include "console/TfrmMain.h"
#include "console/TfrmViewLog.h"
#include "core/Settings.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "support/QtTestApp.h"
#include "support/ScriptedUi.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace consoletest {

// A job database in a program folder of its own and a registry store in a
// temporary folder, as a freshly set-up machine has them. The user is
// scripted: a message box with no answer queued for it gets its default
// button's answer, any other prompt must be scripted.
class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtApp();
    platform::SetProgramFolder(db_.Folder());
    // The settings loader would start a scheduler when its Run value is empty.
    platform::SetProcessStarter([](const auto&, const auto&, const auto&) { return true; });
    user_->AnswerEveryMessage([](const testsupport::Prompt& prompt) {
      return platform::DefaultAnswer(prompt.buttons | prompt.defaultButton);
    });
  }
  void TearDown() override {
    platform::SetProcessStarter({});
    platform::SetProgramFolder({});
  }

  // The message boxes shown so far, and the file dialogs.
  std::vector<testsupport::Prompt> Messages() const {
    std::vector<testsupport::Prompt> messages;
    for (const testsupport::Prompt& prompt : user_->Prompts()) {
      if (prompt.kind == testsupport::PromptKind::Message) messages.push_back(prompt);
    }
    return messages;
  }
  std::vector<platform::FilePrompt> FilePrompts() const {
    std::vector<platform::FilePrompt> files;
    for (const testsupport::Prompt& prompt : user_->Prompts()) {
      if (prompt.kind == testsupport::PromptKind::OpenFile) files.push_back(prompt.file);
    }
    return files;
  }
  // A message box's buttons, icon and default button.
  static unsigned FlagsOf(const testsupport::Prompt& message) {
    return message.buttons | message.icon | message.defaultButton;
  }

  // The log viewer a command opened, once the events that show it have run.
  static QPointer<console::TfrmViewLog> ShownLogViewer() {
    QApplication::processEvents();
    QPointer<console::TfrmViewLog> viewer;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<console::TfrmViewLog*>(window)) viewer = found;
    }
    return viewer;
  }

  // The settings as the start-up loads them.
  core::recRegInfo Settings() const { return core::LoadRegInfo(); }

  std::string RootValue(const std::string& name) const {
    platform::Registry registry;
    registry.OpenKey(core::kRegRootKey, false);
    return registry.ReadString(name);
  }
  void SetRootValue(const std::string& name, const std::string& value) const {
    platform::Registry registry;
    registry.OpenKey(core::kRegRootKey, true);
    registry.WriteString(name, value);
  }
  void SetShowHints(bool show) const {
    platform::Registry registry;
    registry.OpenKey(core::kRegRootKey, true);
    registry.WriteInteger(core::kRegShowHints, show ? 1 : 0);
  }

  // A job row with the columns the console shows.
  void AddJob(const std::string& jobId, const std::string& name, bool active = true,
              const std::string& created = "2026-01-05 10:00:00",
              const std::string& lastResult = "") const {
    db_.Exec(
        "INSERT INTO BackupJobs (JobId, Created, Active, JobName, Description, FileName, "
        "Path, RunOnce, SchedType, SchedCount, Incremental, RunSilent, LastResult, "
        "MaintType, MaintExecute, MaintInterval, Protected, Enhanced) VALUES ('" +
        jobId + "', '" + created + "', " + (active ? "-1" : "0") + ", '" + name + "', 'About " +
        name + "', 'Docs', '" + (db_.Folder() / "Backups").string() + "/', 0, 1, 1, 0, 0, '" +
        lastResult + "', 'Manual', 'After', -1, 0, 0)");
  }
  void AddHistory(const std::string& historyId, const std::string& jobId,
                  const std::string& runDate, const std::string& status,
                  const std::string& archive = "None", const std::string& log = "") const {
    db_.Exec(
        "INSERT INTO History (HistoryId, JobId, RunDate, ArchiveFile, Status, LogFile) "
        "VALUES ('" +
        historyId + "', '" + jobId + "', '" + runDate + "', '" + archive + "', '" + status +
        "', '" + log + "')");
  }

  // Runs drive on the modal window named name once it is up: the command
  // that shows it does not return while it is open, so the event loop it
  // runs does the driving. Gives up after a few seconds, failing the test.
  static void WhenModalOpens(const QString& name, std::function<void(QWidget&)> drive) {
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->objectName() == name) {
        timer->stop();
        timer->deleteLater();
        drive(*modal);
      } else if (++*tries > 500) {
        timer->stop();
        timer->deleteLater();
        ADD_FAILURE() << "no modal window " << name.toStdString() << " came up";
      }
    });
    timer->start();
  }
  // A control of a window found by its name; a missing one fails the test
  // and closes the window, so that the command showing it returns.
  template <typename Control>
  static Control* FindControl(QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(QString::fromLatin1(name));
    if (!control) {
      ADD_FAILURE() << "no control " << name << " in " << window.objectName().toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->done(QDialog::Rejected);
    }
    return control;
  }
  static void ClickControl(QWidget& window, const char* name) {
    if (auto* button = FindControl<QAbstractButton>(window, name)) button->click();
  }

  // The main window as the start-up leaves it, without the hints.
  static std::unique_ptr<console::TfrmMain> Started() {
    auto form = std::make_unique<console::TfrmMain>();
    console::TStartupSteps steps;
    steps.showHints = [](console::TfrmMain&) {};
    EXPECT_TRUE(console::RunStartup(*form, steps));
    return form;
  }
  // Lets queued calls (from a run's worker, from a wizard) arrive until
  // done says so; fails the test when it does not within timeoutMs.
  template <typename Done>
  static void Pump(Done&& done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(done());
  }
  // The "RECORD name=value" lines a recording server printed.
  static std::map<std::string, std::string> Records(const std::string& output) {
    std::map<std::string, std::string> records;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("RECORD ", 0) != 0) continue;
      const std::size_t equals = line.find('=');
      records[line.substr(7, equals - 7)] = line.substr(equals + 1);
    }
    return records;
  }

  // A screenshot of a window under the build folder, for a person to look at.
  static void SaveScreenshot(QWidget& window, const std::string& name) {
    const std::filesystem::path folder = testsupport::BinaryDir() / "screenshots" / "console";
    std::filesystem::create_directories(folder);
    window.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
  }

  testsupport::TempDir home_;
  testsupport::ScopedEnv registry_{"HARNET_REGISTRY", (home_ / "registry.reg").string()};
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (home_ / "config").string()};
  testsupport::TestJobDatabase db_;
  testsupport::ScriptedUiScope user_;
};

}  // namespace consoletest
