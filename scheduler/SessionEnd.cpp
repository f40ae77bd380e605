#include "scheduler/SessionEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace pendrick {

namespace {

// A signal handler may do next to nothing: it writes one byte into a pipe
// that the event loop watches.
int wakeFd = -1;

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = write(wakeFd, &byte, 1);
}

}  // namespace

void QuitOnSessionEnd() {
  if (wakeFd >= 0) return;
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeFd = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [readFd = fds[0]] {
    std::array<char, 16> bytes{};
    while (read(readFd, bytes.data(), bytes.size()) > 0) {
    }
    QCoreApplication::quit();
  });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
}

}  // namespace pendrick
