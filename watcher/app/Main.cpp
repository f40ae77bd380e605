#include "watcher/app/Main.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "platform/UiHook.h"
#include "ui/SessionEnd.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitMorlithPictures() {
  Q_INIT_RESOURCE(morlith_pictures);
}

namespace morlith {

namespace {

// The icon's picture, drawn with the suite's other pictures by
// scripts/make-pictures.py.
QIcon WatcherIcon() {
  InitMorlithPictures();
  return QIcon(QStringLiteral(":/morlith/tray.png"));
}

}  // namespace

void CloseMessageBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->reject();
  }
}

TfrmMain::TfrmMain(const std::filesystem::path& programFolder,
                   std::unique_ptr<ui::TTrayBackend> tray)
    : trayIcon_(this, std::move(tray)) {
  setObjectName(QStringLiteral("frmMain"));
  trayIcon_.SetHint(QString::fromUtf8(kCaption));
  trayIcon_.SetIconId(1);
  trayIcon_.SetIconOne(WatcherIcon());
  trayIcon_.SetAnimateInterval(250);
  FormCreate(programFolder);
}

TfrmMain::~TfrmMain() {
  FormDestroy();
}

void TfrmMain::FormCreate(const std::filesystem::path& programFolder) {
  try {
    watcher_ = std::make_unique<TWatcher>(
        programFolder,
        [] {
          // Called on the GUI thread while it stops the watcher.
          CloseMessageBoxes();
        },
        // The settings are read here, before the event loop runs: a
        // signal reaches the reading only through this.
        ui::SessionEnding);
  } catch (const std::exception& error) {
    platform::Ui().MessageBox(StartupFailureMessage(error.what()), TMessageGate::kCaption,
                              platform::MB_OK | platform::MB_ICONERROR);
    // Queued: the event loop may not run yet, and quit does nothing then.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  }
  trayIcon_.ShowIcon();
}

void TfrmMain::FormDestroy() {
  try {
    trayIcon_.HideIcon();
    if (!watcher_) return;
    // A thread may be about to show a message box: the GUI thread keeps
    // handling events while it waits for the threads, and every box that
    // opens meanwhile is answered at once (also inside the box's own loop).
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] { CloseMessageBoxes(); });
    closer.start(10);
    watcher_->Stop([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
    watcher_.reset();
  } catch (...) {
    // Ending the program goes on whatever happens here.
  }
}

}  // namespace morlith
