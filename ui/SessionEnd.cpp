#include "ui/SessionEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace ui {

namespace {

// A signal handler may do next to nothing: it marks the program as ending,
// for work that runs before or outside the event loop, and writes one byte
// into a pipe that the event loop watches.
int wakeFd = -1;
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnSignal(int) {
  ending.store(true);
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = write(wakeFd, &byte, 1);
  errno = saved;
}

// Every byte is read: one left behind keeps the pipe readable, and the
// event loop would then wake for it again and again without end.
void Drain(int readFd) {
  std::array<char, 64> bytes{};
  while (read(readFd, bytes.data(), bytes.size()) > 0) {
  }
}

void AnswerDialogs() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
      dialog->reject();
  }
}

}  // namespace

void QuitOnSessionEnd() {
  if (wakeFd >= 0) return;
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeFd = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [readFd = fds[0]] {
    Drain(readFd);
    ending = true;
    // A dialog's own loop, or a start-up message shown before the
    // application's loop runs, would otherwise keep the program: quit()
    // waits for the windows to close, and does nothing before exec().
    AnswerDialogs();
    QCoreApplication::exit(0);
  });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
}

bool SessionEnding() {
  return ending;
}

}  // namespace ui
