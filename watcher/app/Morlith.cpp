// Morlith: keeps dated copies of chosen files as their folders change.

#include <QApplication>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/SingleInstance.h"
#include "ui/ErrorReport.h"
#include "ui/SessionEnd.h"
#include "ui/TQtUiHook.h"
#include "watcher/app/Main.h"

int main(int argc, char* argv[]) {
  // A second watcher would copy every changed file a second time: it leaves
  // at once, before it shows anything.
  platform::TSingleInstance instance;
  std::string cannotStart;
  try {
    // Leaving is the normal answer; the line only tells someone who started
    // it from a terminal why nothing appeared.
    if (!instance.Acquire(platform::InstanceLockPath("Morlith"))) {
      std::fputs("Morlith is already running for this user.\n", stderr);
      return 0;
    }
  } catch (const std::exception& error) {
    // Without its lock file it cannot tell whether it runs twice.
    cannotStart = std::string("Morlith cannot start: ") + error.what();
  }

  ui::THarnetApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Morlith"));
  // Closing a message box must not end a program that has no window.
  app.setQuitOnLastWindowClosed(false);
  ui::InstallQtUiHook();
  // The program ends when the session ends or the process is stopped,
  // also while a message of it is open: the watcher then stops its threads
  // and waits for them as the program closes.
  ui::QuitOnSessionEnd();
  if (!cannotStart.empty()) {
    return ui::ReportStartFailure(cannotStart, morlith::CannotStartMessage(cannotStart),
                                  morlith::TMessageGate::kCaption);
  }
  morlith::TfrmMain mainForm;
  if (ui::SessionEnding()) return 0;
  return app.exec();
}
