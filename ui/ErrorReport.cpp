/*
 * Shows errors to the user through the platform hooks. RunGuarded and NotifyGuarded catch anything
 * their callback throws and pass it to ReportCurrentException, which rethrows the active exception
 * to pick the message. THarnetApplication sends every Qt event delivery through NotifyGuarded, so
 * a throwing handler produces an error dialog and a false result instead of an exception escaping
 * into Qt.
 */
#include "ui/ErrorReport.h"

#include <cstdio>
#include <string>

#include "platform/UiHook.h"

namespace ui {

std::string ReportTextOf(const std::exception& error) {
  return error.what();
}

// This must be called inside a catch block, because the bare throw rethrows the active exception,
// and with none active the program terminates.
void ReportCurrentException() {
  // The report itself must never throw back into Qt.
  try {
    try {
      throw;
    } catch (const std::exception& error) {
      platform::ShowError(ReportTextOf(error));
    } catch (...) {
      platform::ShowError("An unexpected error occurred.");
    }
  } catch (...) {
  }
}

// Writes the line to stderr, then shows an error box, and always returns 1.
int ReportStartFailure(const std::string& errorLine, const std::string& text,
                       const std::string& caption) {
  std::fputs((errorLine + "\n").c_str(), stderr);
  platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONERROR, caption);
  return 1;
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ReportCurrentException();
  }
}

bool NotifyGuarded(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}

THarnetApplication::THarnetApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Ostrel Harnet"));
}

bool THarnetApplication::notify(QObject* receiver, QEvent* event) {
  return NotifyGuarded([&] { return QApplication::notify(receiver, event); });
}

}  // namespace ui
