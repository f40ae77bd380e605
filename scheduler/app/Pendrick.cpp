// Pendrick: runs due backup jobs from the notification area.

#include <QApplication>
#include <cstdio>
#include <exception>
#include <string>

#include "core/Settings.h"
#include "platform/UiHook.h"
#include "scheduler/SingleInstance.h"
#include "scheduler/TfrmMain.h"
#include "ui/ErrorReport.h"
#include "ui/SessionEnd.h"

int main(int argc, char* argv[]) {
  // A second scheduler would poll the same database and could run the same
  // job twice at once: it leaves at once, before it shows anything.
  pendrick::TSingleInstance instance;
  std::string cannotStart;
  try {
    // Leaving is the normal answer; the line only tells someone who started
    // it from a terminal why nothing appeared.
    if (!instance.Acquire(pendrick::SchedulerLockPath())) {
      std::fputs("Pendrick is already running for this user.\n", stderr);
      return 0;
    }
  } catch (const std::exception& error) {
    // Without its lock file it cannot tell whether it runs twice.
    cannotStart = std::string("Pendrick cannot start: ") + error.what();
  }

  ui::THarnetApplication app(argc, argv);
  pendrick::PrepareApplication(app);
  ui::QuitOnSessionEnd();
  if (!cannotStart.empty()) {
    return ui::ReportStartFailure(cannotStart, cannotStart,
                                  QApplication::applicationName().toStdString());
  }
  // Said once, before the first poll loads the settings.
  if (const auto message = core::UnreadableSettingsMessage()) platform::ShowWarning(*message);
  pendrick::TfrmMain mainForm(std::make_shared<pendrick::TDatabaseJobFinder>(),
                              std::make_shared<pendrick::TBackupEngine>());
  if (ui::SessionEnding()) return 0;
  return app.exec();
}
