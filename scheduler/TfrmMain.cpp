#include "scheduler/TfrmMain.h"

#include "ui/TQtUiHook.h"

namespace pendrick {

TfrmMain::TfrmMain(std::shared_ptr<TJobFinder> finder, std::shared_ptr<TJobEngine> engine,
                   std::unique_ptr<ui::TTrayBackend> tray, int pollInterval)
    : trayIcon_(this, std::move(tray)) {
  viewStatus1_ = menuTrayIcon_.addAction(QStringLiteral("View Status"));
  trayIcon_.SetHint(QStringLiteral("Harnet job scheduler"));
  trayIcon_.SetIconId(1);
  trayIcon_.SetIconOne(TrayIconOne());
  trayIcon_.SetIconTwo(TrayIconTwo());
  trayIcon_.SetMenu(&menuTrayIcon_);
  trayIcon_.SetAnimateInterval(500);

  backupObj_ =
      std::make_unique<TBackupObj>(trayIcon_, std::move(finder), std::move(engine), pollInterval);
  connect(viewStatus1_, &QAction::triggered, backupObj_.get(), &TBackupObj::ShowStatus);
}

// The scheduler goes first: it stops the icon's animation and its worker.
TfrmMain::~TfrmMain() {
  backupObj_.reset();
}

void PrepareApplication(QApplication& app) {
  // The application's title; unlike a display name it is not appended to the
  // windows' own captions.
  app.setApplicationName(QStringLiteral("Ostrel Harnet"));
  QApplication::setQuitOnLastWindowClosed(false);
  ui::InstallQtUiHook();
  InitSchedulerPictures();
}

}  // namespace pendrick
