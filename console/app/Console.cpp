// Console: the suite's main program.

#include <QApplication>
#include <memory>

#include "console/Startup.h"
#include "console/TfrmMain.h"
#include "ui/TQtUiHook.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(console::kAppTitle));
  // The program ends when its main window closes, whatever other windows
  // of it are still open.
  QApplication::setQuitOnLastWindowClosed(false);
  ui::InstallQtUiHook();

  auto frmMain = std::make_unique<console::TfrmMain>();
  QObject::connect(frmMain.get(), &console::TfrmMain::Closed, &app, &QApplication::quit);
  if (!console::RunStartup(*frmMain)) return 0;
  return app.exec();
}
