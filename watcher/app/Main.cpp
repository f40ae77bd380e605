#include "watcher/app/Main.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "platform/UiHook.h"

namespace morlith {

namespace {

// The one picture of the icon: a folder with a green check, drawn here so
// that the program carries no picture files.
QIcon WatcherIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(120, 90, 20), 1.5));
  painter.setBrush(QColor(240, 200, 80));
  painter.drawRect(QRectF(3, 9, 26, 18));
  painter.drawRect(QRectF(3, 6, 11, 4));
  painter.setPen(QPen(QColor(20, 140, 40), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(10, 18), QPointF(15, 23), QPointF(24, 13)}));
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

void CloseMessageBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->reject();
  }
}

TfrmMain::TfrmMain(const std::filesystem::path& programFolder,
                   std::unique_ptr<pendrick::TTrayBackend> tray)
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
    watcher_ = std::make_unique<TWatcher>(programFolder, [] {
      // Called on the GUI thread while it stops the watcher.
      CloseMessageBoxes();
    });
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
