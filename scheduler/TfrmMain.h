#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QObject>
#include <memory>

#include "scheduler/BackupObjects.h"
#include "ui/TTrayIcon.h"

namespace pendrick {

// The scheduler's hidden main form: the tray icon with its one-item menu,
// and the scheduler itself. Nothing of it is ever shown but the icon.
class TfrmMain : public QObject {
  Q_OBJECT

 public:
  // The program passes the job database and the backup engine, and leaves
  // the icon to the desktop's tray; tests pass their own.
  TfrmMain(std::shared_ptr<TJobFinder> finder, std::shared_ptr<TJobEngine> engine,
           std::unique_ptr<ui::TTrayBackend> tray = nullptr,
           int pollInterval = TBackupObj::kPollInterval);
  ~TfrmMain() override;

  ui::TTrayIcon& TrayIcon() { return trayIcon_; }
  QMenu& TrayMenu() { return menuTrayIcon_; }
  QAction& ViewStatus1() { return *viewStatus1_; }
  TBackupObj& BackupObj() { return *backupObj_; }

 private:
  QMenu menuTrayIcon_;
  QAction* viewStatus1_;
  ui::TTrayIcon trayIcon_;
  std::unique_ptr<TBackupObj> backupObj_;
};

// What the program sets up before its first window: the title, the Qt user
// interface hook, the pictures, and that closing a window (the status
// window, a message box) never ends the program.
void PrepareApplication(QApplication& app);

}  // namespace pendrick
