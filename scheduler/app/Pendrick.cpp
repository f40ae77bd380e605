// Pendrick: runs due backup jobs from the notification area.

#include <QApplication>

#include "scheduler/SessionEnd.h"
#include "scheduler/SingleInstance.h"
#include "scheduler/TfrmMain.h"

int main(int argc, char* argv[]) {
  // A second scheduler would poll the same database and could run the same
  // job twice at once: it leaves at once, before it shows anything.
  pendrick::TSingleInstance instance;
  if (!instance.Acquire(pendrick::SchedulerLockPath())) return 0;

  QApplication app(argc, argv);
  pendrick::PrepareApplication(app);
  pendrick::QuitOnSessionEnd();
  pendrick::TfrmMain mainForm(std::make_shared<pendrick::TDatabaseJobFinder>(),
                              std::make_shared<pendrick::TBackupEngine>());
  return app.exec();
}
