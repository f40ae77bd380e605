#include "WizardProbe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <cstdio>
#include <string>

#include "AnswerFileHook.h"

namespace testtools {
namespace {

std::string Quoted(const QString& text) {
  return "\"" + OneLine(text.toStdString()) + "\"";
}

void Print(const std::string& line) {
  std::printf("STATE %s\n", line.c_str());
}

// The cells of a list's data rows: cells joined by ",", rows by "|".
std::string Rows(const QTableWidget& grid) {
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
  const auto* widget = window.findChild<QWidget*>(QString::fromLatin1(name));
  if (widget == nullptr) {
    Print(std::string(name) + " missing");
    return;
  }
  std::string line = std::string(name) + " hidden=" + (widget->isHidden() ? "yes" : "no");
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
  Print("window StartMessage=" + Quoted(window.property("StartMessage").toString()) +
        " EditMode=" + (window.property("EditMode").toBool() ? "true" : "false") +
        " JobId=" + Quoted(window.property("JobId").toString()));
  for (const char* name :
       {"edtJobName", "cbxJobName", "edtDestination", "dtNextRunDate", "dtNextRunTime",
        "cbIntervalType", "edtIntervalCount", "gridFolders", "gridFiles"})
    PrintControl(window, name);
  std::fflush(stdout);
}

bool g_pressStart = false;

void WatchForTheWizard() {
  auto* poll = new QTimer(QCoreApplication::instance());
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() != QLatin1String("frmKestrin") || !widget->isVisible()) continue;
      poll->stop();
      PrintWizard(*widget);
      // Outside the timer's call: Start may show messages and close the window.
      QTimer::singleShot(0, widget, [window = QPointer<QWidget>(widget)] {
        if (g_pressStart) {
          if (auto* start = window->findChild<QAbstractButton*>(QStringLiteral("cbStart")))
            start->click();
        }
        // As the user's Cancel would.
        if (window && window->isVisible()) QMetaObject::invokeMethod(window, "reject");
      });
      return;
    }
  });
  poll->start();
}

}  // namespace

void CancelJobWizardWhenShown(bool pressStart) {
  g_pressStart = pressStart;
  qAddPreRoutine(&WatchForTheWizard);
}

}  // namespace testtools
