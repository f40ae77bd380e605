#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include "core/LogObject.h"
#include "ui/TBitmapButton.h"

namespace console {

// Shows and saves the four values of the logging key: the log folder, the
// log level and the purge periods of console and run logs.
class TfrmLoggingOptions : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 440;
  static constexpr int kClientHeight = 340;

  explicit TfrmLoggingOptions(QWidget* mainForm = nullptr);

  core::TLogObject* FLog = nullptr;

  // Reads the stored values into the controls; the dialog does it when it is
  // first shown.
  void FormShow();
  void cbBrowseClick();
  void cbOkClick();
  void ConsoleRBChangeExecute();
  void BackupRBChangeExecute();

  QLineEdit* edtLogDirectory;
  ui::TBitmapButton* cbBrowse;
  QRadioButton* rbErrors;
  QRadioButton* rbErrorsAndWarnings;
  QRadioButton* rbTrace;
  QRadioButton* rbConsoleKeepForever;
  QRadioButton* rbConsoleDelete;
  QLineEdit* edtConsolePurgeAfter;
  QRadioButton* rbBackupKeepForever;
  QRadioButton* rbBackupDelete;
  QLineEdit* edtBackupPurgeAfter;
  ui::TBitmapButton* cbOk;
  ui::TBitmapButton* cbCancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool shown_ = false;
};

}  // namespace console
