#pragma once

#include <QMainWindow>
#include <QTableWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LogObject.h"

namespace console {

// The colour a log line is shown on: red for an error line the log writer
// wrote (it begins with the tag "<E> "), yellow for a warning line ("<W> ");
// none for every other line, whatever its second character.
enum class LineColour { None, Red, Yellow };
LineColour LogLineColour(const QString& line);

// A window for reading one log file: the live console log, the log of a run
// or an older console log. Modeless, and it frees itself when it is closed
// or when its file cannot be loaded.
class TfrmViewLog : public QMainWindow {
  Q_OBJECT

 public:
  TfrmViewLog();

  core::TLogObject* FLog = nullptr;
  bool FCurrentLog = false;
  std::string FFileName;
  std::vector<std::string> FLines;

  // How a copy is written; tests replace it to make the write fail.
  std::function<void(const std::string& path, std::string_view contents)> FWriteFile;

  void LoadLogFile();
  void SaveAs1Click();
  void Exit1Click();

  QTableWidget* gridLogFile;
  QAction* SaveAs1;
  QAction* Exit1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool loaded_ = false;
};

}  // namespace console
