#pragma once

#include <QDialog>
#include <QTableWidget>

#include "core/LogObject.h"
#include "ui/TBitmapButton.h"

namespace console {

class TfrmMain;

// The columns of the job list.
enum JobColumn {
  jcIcon = 0,
  jcActive = 1,
  jcCreated = 2,
  jcJobName = 3,
  jcLastRun = 4,
  jcLastResult = 5,
  jcJobId = 6,
};

// Lists every job, active ones first and the newest first within each
// group, and opens the chosen one in the main window.
class TfrmOpenJob : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 628;
  static constexpr int kClientHeight = 354;

  // The list is filled here, before the dialog is shown, so that its
  // messages come first.
  TfrmOpenJob(TfrmMain& mainForm, core::TLogObject* log);

  core::TLogObject* FLog;

  void PopulateJobList();
  void OpenJobExecute();

  // A data row's cell text (row 1 is the first data row).
  QString JobCell(int row, int column) const;
  int JobRowCount() const { return gridJobs->rowCount() + 1; }

  QTableWidget* gridJobs;
  ui::TBitmapButton* cbOpen;
  ui::TBitmapButton* cbCancel;

 private:
  TfrmMain& FMainForm;
};

}  // namespace console
