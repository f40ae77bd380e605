#include "console/Startup.h"

#include <QApplication>
#include <exception>
#include <memory>

#include "console/TfrmHints.h"
#include "console/TfrmMain.h"
#include "console/TfrmSplash.h"
#include "core/DataAccess.h"
#include "core/LogObject.h"
#include "core/SchemaUpgrade.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "ui/HelpSystem.h"

namespace console {

namespace {

void ShowFatal(const std::string& text) {
  platform::Ui().MessageBox(text, kAppTitle, platform::MB_OK | platform::MB_ICONERROR);
}

// The splash and the hourglass last exactly as long as the start-up.
class TStartupScreen {
 public:
  TStartupScreen() {
    splash_->show();
    QApplication::processEvents();
    platform::Ui().SetBusyCursor(true);
  }
  ~TStartupScreen() {
    splash_.reset();
    platform::Ui().SetBusyCursor(false);
  }
  TStartupScreen(const TStartupScreen&) = delete;
  TStartupScreen& operator=(const TStartupScreen&) = delete;

 private:
  std::unique_ptr<TfrmSplash> splash_ = std::make_unique<TfrmSplash>();
};

// The tips wait for the user, so the start-up's hourglass gives way to the
// normal cursor while they are up and comes back when they close.
class TWaitingForUser {
 public:
  TWaitingForUser() { platform::Ui().SetBusyCursor(false); }
  ~TWaitingForUser() { platform::Ui().SetBusyCursor(true); }
  TWaitingForUser(const TWaitingForUser&) = delete;
  TWaitingForUser& operator=(const TWaitingForUser&) = delete;
};

void ShowHintsDialog(TfrmMain& form) {
  TfrmHints hints(&form);
  hints.exec();
}

// Reopens the job the user last had open. A job whose own loading fails is
// not the one to reopen next time: with it kept, every later start would
// end the same way. A failure before it, such as a database out of reach,
// may pass, so the job stays for the next start.
void ReopenLastJob(TfrmMain& form) {
  if (form.FSettings.LastJob == "None") return;
  try {
    form.LoadJob(form.FSettings.LastJob, true);
  } catch (const EJobLoadError&) {
    core::SaveLastJob("None");
    throw;
  }
}

bool RunSteps(TfrmMain& form, const TStartupSteps& steps) {
  // Before anything else asks the user, in particular for the data file
  // that the settings which cannot be read may well name.
  if (const auto message = core::UnreadableSettingsMessage()) {
    const TWaitingForUser waiting;
    platform::ShowWarning(*message);
  }
  if (!(steps.checkDataAccess ? steps.checkDataAccess() : core::CheckDataAccess(false, nullptr))) {
    return false;
  }
  form.FHelpFile = HelpContentsPage();
  QApplication::processEvents();

  try {
    form.FSettings = steps.loadRegInfo ? steps.loadRegInfo() : core::LoadRegInfo();
  } catch (const std::exception& error) {
    ShowFatal(std::string("Unable to initialize application (") + error.what() + ")");
    return false;
  }

  try {
    if (steps.upgradeDatabase) {
      steps.upgradeDatabase(form.FSettings.ConnectionString);
    } else {
      core::UpgradeDatabase(form.FSettings.ConnectionString);
    }
  } catch (const std::exception& error) {
    ShowFatal(std::string("Upgrading the database failed\r\n\r\nContact Ostrel Support and "
                          "provide the error message\r\n\r\nError Message ") +
              error.what());
    return false;
  }

  try {
    form.FLog = std::make_unique<core::TLogObject>(
        core::kConsoleLogPrefix, form.FSettings.LogLocation, form.FSettings.LogLevel,
        form.FSettings.ConsolePurgeAfter, core::kConsoleLogTitle);
  } catch (const std::exception&) {
    // The console runs without a log; every write to it is skipped.
  }

  form.ApplyWindowPos(form.FSettings.Pos);

  ReopenLastJob(form);

  form.show();
  form.FStarted = true;
  if (form.FSettings.ShowHints) {
    const TWaitingForUser waiting;
    (steps.showHints ? steps.showHints : ShowHintsDialog)(form);
  }
  return true;
}

}  // namespace

std::string HelpContentsPage() {
  return ui::HelpPageOf(ui::HelpFolderBeside(platform::ProgramFolder()), ui::kHelpContents)
      .string();
}

bool RunStartup(TfrmMain& form, const TStartupSteps& steps) {
  TStartupScreen screen;
  try {
    return RunSteps(form, steps);
  } catch (const std::exception& error) {
    ShowFatal(std::string("Unable to initialize Harnet: ") + error.what());
    return false;
  }
}

}  // namespace console
