#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace kestrin {

class TfrmKestrin;

// The small dialog with which the wizard adds a folder to the job or
// changes one: the folder, chosen in a folder selection, and the lists of
// extensions to include and to exclude.
class TfrmFolder : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmFolder(TfrmKestrin* wizard);

  // Set by the opener before Run.
  QString FFolderId;                  // the edited row's id, "New" for a folder being added
  int FEditRow = 0;                   // the edited row of the folder grid, 0 when adding
  bool FBrowseOnShow = false;         // the folder selection opens at once
  bool FCloseOnBrowseCancel = false;  // cancelling the selection cancels the dialog

  // Shows the dialog modally; when the folder selection opens at once and
  // is cancelled, the dialog ends with Rejected before it is ever seen.
  int Run();

  void cbBrowseClick();
  void cbOkClick();

  QLineEdit* edtFolder() const { return edtFolder_; }
  QLineEdit* edtInclude() const { return edtInclude_; }
  QLineEdit* edtExclude() const { return edtExclude_; }
  ui::TBitmapButton* cbBrowse() const { return cbBrowse_; }
  ui::TBitmapButton* cbOk() const { return cbOk_; }
  ui::TBitmapButton* cbCancel() const { return cbCancel_; }
  const std::string& BrowseDir() const { return FBrowseDir; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* AddLabel(const QString& text, int x, int y, int width);
  QLineEdit* AddEdit(const char* name, int x, int y, int width);

  TfrmKestrin* FWizard;
  std::string FBrowseDir;
  bool FCancelPending = false;
  ui::TBitmapForm* skin_;
  ui::TBitmapButton* cbBrowse_;
  QLineEdit* edtInclude_;
  QLineEdit* edtExclude_;
  ui::TBitmapButton* cbOk_;
  ui::TBitmapButton* cbCancel_;
  QLineEdit* edtFolder_;
};

}  // namespace kestrin
