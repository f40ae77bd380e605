/*
 * Installs watchers for the job wizard ("frmKestrin") and the restore wizard ("frmSorvane") that
 * begin when the Qt application is created, through qAddPreRoutine. Each watcher polls the
 * top-level windows until its window shows, then runs its action from the event loop and rejects
 * the window if it is still open. The job watcher prints window properties and control states, and
 * can click Start. The restore watcher clicks the buttons in g_presses in order and times each
 * click, then counts the status codes in the files list. The two globals must be set before the
 * pre-routine runs.
 */
#include "WizardProbe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "AnswerFileHook.h"

namespace testtools {
namespace {

// OneLine escapes line breaks and quotes, so a multi-line value still fits on one STATE line.
std::string Quoted(const QString& text) {
  return "\"" + OneLine(text.toStdString()) + "\"";
}

void Print(const std::string& line) {
  std::printf("STATE %s\n", line.c_str());
}

// The cells of a list's data rows: cells joined by ",", rows by "|".
std::string Rows(const QTableWidget& grid) {
  // Column 0 is skipped; a missing cell leaves an empty field, so separators stay in place: two
  // rows of three columns print as "a,b|c,d".
  std::string rows;
  for (int row = 0; row < grid.rowCount(); ++row) {
    if (row > 0) rows += "|";
    for (int column = 1; column < grid.columnCount(); ++column) {
      if (column > 1) rows += ",";
      const QTableWidgetItem* item = grid.item(row, column);
      if (item != nullptr) rows += item->text().toStdString();
    }
  }
  return rows;
}

void PrintControl(const QWidget& window, const char* name) {
  // findChild searches children at any depth by objectName.
  const auto* widget = window.findChild<QWidget*>(QString::fromLatin1(name));
  if (widget == nullptr) {
    Print(std::string(name) + " missing");
    return;
  }
  std::string line = std::string(name) + " hidden=" + (widget->isHidden() ? "yes" : "no");
  // The branch order decides what a control reports; a widget matching no branch prints only
  // hidden=.
  if (const auto* date = qobject_cast<const QDateEdit*>(widget);
      date != nullptr && qobject_cast<const QTimeEdit*>(widget) == nullptr) {
    line += " date=" + date->date().toString(Qt::ISODate).toStdString();
  } else if (const auto* time = qobject_cast<const QTimeEdit*>(widget)) {
    line += " time=" + time->time().toString(Qt::ISODate).toStdString();
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    line += " text=" + Quoted(edit->text());
  } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    line += " index=" + std::to_string(combo->currentIndex()) +
            " text=" + Quoted(combo->currentText()) + " items=" + std::to_string(combo->count());
  } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    line += " text=" + Quoted(label->text());
  } else if (const auto* grid = qobject_cast<const QTableWidget*>(widget)) {
    line += " rows=" + Quoted(QString::fromStdString(Rows(*grid)));
  }
  Print(line);
}

void PrintWizard(const QWidget& window) {
  // A property the window lacks reads as an invalid QVariant, which prints "" or false.
  Print("window StartMessage=" + Quoted(window.property("StartMessage").toString()) +
        " EditMode=" + (window.property("EditMode").toBool() ? "true" : "false") +
        " JobId=" + Quoted(window.property("JobId").toString()));
  for (const char* name :
       {"edtJobName", "cbxJobName", "edtDestination", "dtNextRunDate", "dtNextRunTime",
        "cbIntervalType", "edtIntervalCount", "gridFolders", "gridFiles"})
    PrintControl(window, name);
  // Flushed so a reader of standard output gets these lines before a click that may block or end
  // the process.
  std::fflush(stdout);
}

// Runs action once on the first visible top-level window of this name,
// outside the timer's call: what it presses may show messages, run a
// restore and close the window.
void WhenShown(const QString& windowName, std::function<void(QWidget&)> action) {
  // The timer is parented to the application and checks every 20 ms.
  auto* poll = new QTimer(QCoreApplication::instance());
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, windowName, action] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() != windowName || !widget->isVisible()) continue;
      // Stopped before scheduling, so the action runs once even while the window stays visible.
      poll->stop();
      // singleShot(0) runs the action after this timeout slot returns, so dialogs or a restore it
      // starts do not nest inside the timer call; QPointer becomes null if the action deletes the
      // window.
      QTimer::singleShot(0, widget, [window = QPointer<QWidget>(widget), action] {
        if (window) action(*window);
        // As the user's Cancel would.
        if (window && window->isVisible()) QMetaObject::invokeMethod(window, "reject");
      });
      return;
    }
  });
  poll->start();
}

// Set by CancelJobWizardWhenShown before the pre-routine is registered.
bool g_pressStart = false;

void WatchForTheJobWizard() {
  WhenShown(QStringLiteral("frmKestrin"), [](QWidget& window) {
    PrintWizard(window);
    if (g_pressStart) {
      if (auto* start = window.findChild<QAbstractButton*>(QStringLiteral("cbStart")))
        start->click();
    }
  });
}

// The outcome of a restore as the files list shows it: how many rows got
// each status code, and the message of the first failure.
void PrintRestoreOutcome(const QWidget& window) {
  const auto* grid = window.findChild<QTableWidget*>(QStringLiteral("gridFiles"));
  if (grid == nullptr) {
    Print("gridFiles missing");
    return;
  }
  // Index = status code 0..3; code 0 is counted but not printed. An empty or missing cell gives -1
  // and is skipped, while non-numeric text parses as 0.
  int counts[4] = {0, 0, 0, 0};
  QString firstFailure;
  for (int row = 0; row < grid->rowCount(); ++row) {
    const QTableWidgetItem* code = grid->item(row, 3);
    const int value = code != nullptr && !code->text().isEmpty() ? code->text().toInt() : -1;
    if (value >= 0 && value < 4) ++counts[value];
    const QTableWidgetItem* message = grid->item(row, 4);
    // Any code of 2 or more with a message qualifies. Example: codes 1,2,3 print restored=1
    // warnings=1 errors=1, and first= shows the message of the row with code 2.
    if (value >= 2 && firstFailure.isEmpty() && message != nullptr) firstFailure = message->text();
  }
  Print("gridFiles rows=" + std::to_string(grid->rowCount()) +
        " restored=" + std::to_string(counts[1]) + " warnings=" + std::to_string(counts[2]) +
        " errors=" + std::to_string(counts[3]));
  if (!firstFailure.isEmpty()) Print("gridFiles first=" + Quoted(firstFailure));
}

// Button names for the restore watcher, set before its pre-routine is registered.
std::vector<std::string> g_presses;

void PressThroughTheRestoreWizard() {
  WhenShown(QStringLiteral("frmSorvane"), [](QWidget& window) {
    for (const std::string& name : g_presses) {
      auto* button = window.findChild<QAbstractButton*>(QString::fromStdString(name));
      if (button == nullptr) {
        Print(name + " missing");
        break;
      }
      QElapsedTimer timer;
      timer.start();
      // click() returns only when the button's command ends, so the timer measures the whole
      // command.
      button->click();
      std::printf("PRESSED %s seconds=%.3f\n", name.c_str(),
                  static_cast<double>(timer.nsecsElapsed()) / 1e9);
      std::fflush(stdout);
      // Once a press closes the window, the rest are skipped, but the outcome is still read from
      // the closed window.
      if (!window.isVisible()) break;
    }
    PrintRestoreOutcome(window);
    std::fflush(stdout);
  });
}

}  // namespace

void CancelJobWizardWhenShown(bool pressStart) {
  g_pressStart = pressStart;
  // The flag must be stored before the routine runs at application creation.
  qAddPreRoutine(&WatchForTheJobWizard);
}

void PressThroughRestoreWizard(std::vector<std::string> names) {
  g_presses = std::move(names);
  qAddPreRoutine(&PressThroughTheRestoreWizard);
}

}  // namespace testtools
