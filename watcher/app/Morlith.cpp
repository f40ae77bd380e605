// Morlith: keeps dated copies of chosen files as their folders change.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>

#include "platform/SingleInstance.h"
#include "ui/ErrorReport.h"
#include "ui/TQtUiHook.h"
#include "watcher/app/Main.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

// The program ends when the session ends or the process is stopped: the
// signal leaves the event loop, so that the watcher stops its threads and
// waits for them as the program closes.
void QuitOnSignals(QApplication& app) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
  // A second watcher would copy every changed file a second time: it leaves
  // at once, before it shows anything.
  platform::TSingleInstance instance;
  try {
    // Leaving is the normal answer; the line only tells someone who started
    // it from a terminal why nothing appeared.
    if (!instance.Acquire(platform::InstanceLockPath("Morlith"))) {
      std::fputs("Morlith is already running for this user.\n", stderr);
      return 0;
    }
  } catch (const std::exception& error) {
    // Without its lock file it cannot tell whether it runs twice.
    std::fprintf(stderr, "Morlith cannot start: %s\n", error.what());
    return 1;
  }

  ui::THarnetApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Morlith"));
  // Closing a message box must not end a program that has no window.
  app.setQuitOnLastWindowClosed(false);
  ui::InstallQtUiHook();
  QuitOnSignals(app);
  morlith::TfrmMain mainForm;
  return app.exec();
}
