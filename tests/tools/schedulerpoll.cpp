// schedulerpoll: one poll of the scheduler, as its timer starts one, on the
// job database that the settings of HARNET_REGISTRY name, with the backup
// engine; it ends once the scheduler is idle again, with exit code 0. With
// HARNET_TEST_KILL_AT=POINT set, it kills itself with SIGKILL the first time
// a run passes that test point, as a crash or the hard end of a session
// would; with HARNET_TEST_KILL_JOB=ID set as well, only a run of that job
// is killed there.

#include <QApplication>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/TestPoints.h"
#include "scheduler/TJobEngine.h"
#include "scheduler/TJobFinder.h"
#include "scheduler/TfrmMain.h"
#include "ui/TTrayIcon.h"

namespace {

std::string killPoint;
std::string killJob;
std::atomic<bool> runningKillJob{false};

void KillAtPoint(std::string_view point) {
  if (point == killPoint && runningKillJob) std::raise(SIGKILL);
}

// The backup engine, telling the kill point whose run passes it.
class MarkingEngine : public pendrick::TBackupEngine {
 public:
  void RunJob(const std::string& jobId, core::TBackupThreadAncestor& thread) override {
    runningKillJob = killJob.empty() || jobId == killJob;
    TBackupEngine::RunJob(jobId, thread);
    runningKillJob = false;
  }
};

// The notification area of a machine without one.
class NoTray : public ui::TTrayBackend {
 public:
  bool Notify(ui::TNotifyMessage, const ui::TNotifyIconData&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* point = std::getenv("HARNET_TEST_KILL_AT"); point != nullptr && *point) {
    killPoint = point;
    if (const char* job = std::getenv("HARNET_TEST_KILL_JOB")) killJob = job;
    core::SetTestPointHook(KillAtPoint);
  }
  QApplication app(argc, argv);
  pendrick::PrepareApplication(app);
  pendrick::TfrmMain mainForm(std::make_shared<pendrick::TDatabaseJobFinder>(),
                              std::make_shared<MarkingEngine>(), std::make_unique<NoTray>());
  QObject::connect(&mainForm.BackupObj(), &pendrick::TBackupObj::BecameIdle, &app,
                   &QCoreApplication::quit, Qt::QueuedConnection);
  mainForm.BackupObj().CheckForDueJobs();
  return app.exec();
}
