#pragma once

#include <QDialog>
#include <QTableWidget>
#include <string>

#include "core/LogObject.h"
#include "ui/TBitmapButton.h"

namespace console {

// Lists the older console logs of the log folder, opens one in a log viewer
// and deletes the selected ones. The live console log is not listed.
class TfrmSelectLogFile : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 650;
  static constexpr int kClientHeight = 400;

  // Centred on owner (the main window).
  explicit TfrmSelectLogFile(QWidget* owner = nullptr);

  core::TLogObject* FLog = nullptr;
  std::string FFolder;
  std::string FExcludeName;

  // Fills the list; the dialog does it when it is first shown.
  void FormShow();
  void OpenSelectedLogExecute();
  void cbDeleteSelectedClick();

  // The listed paths, top to bottom.
  QStringList Rows() const;

  QTableWidget* gridLogFiles;
  ui::TBitmapButton* cbDeleteSelected;
  ui::TBitmapButton* BitmapButton2;
  ui::TBitmapButton* cbCancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool shown_ = false;
};

}  // namespace console
