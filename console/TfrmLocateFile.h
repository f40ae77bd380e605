#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <string>

#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace core {
class TLogObject;
}

namespace console {

// Finds every archived version of a file by its name (with "%" as the
// wildcard) in the history of all jobs, newest first, and restores a chosen
// version into a folder, asking for the archive's password when the
// history holds one.
class TfrmLocateFile : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 760;
  static constexpr int kClientHeight = 440;
  enum { colDate = 1, colFile = 2, colArchive = 3, colPassword = 4 };

  explicit TfrmLocateFile(QWidget* owner = nullptr);

  // Set by the console before the dialog is shown: its log (may stay null)
  // and the connection string of its settings.
  core::TLogObject* FLog = nullptr;
  std::string FConnectionString;

  void cbSearchClick();
  void cbBrowseClick();
  void gridHistoryClick();
  void cbRestoreClick();

  // The result rows in use (an empty list has none).
  int ResultCount() const;
  // A cell's text as shown (names escaped); row counted from 1.
  QString Cell(int row, int column) const;
  // The bytes of the path a file or archive cell shows.
  std::string PathOf(int row, int column) const;
  // The folder a restore writes into, as bytes; the edit shows it.
  const std::string& DestinationFolder() const { return FDestination; }
  const std::string& Password() const { return FPassword; }

  QLineEdit& FileName() { return *edtFileName_; }
  QLineEdit& Destination() { return *edtDestination_; }
  QTableWidget& GridHistory() { return *gridHistory_; }
  ui::TBitmapButton& SearchButton() { return *cbSearch_; }
  ui::TBitmapButton& BrowseButton() { return *cbBrowse_; }
  ui::TBitmapButton& RestoreButton() { return *cbRestore_; }
  ui::TBitmapButton& CloseButton() { return *cbClose_; }

 private:
  void ClearResults();
  // The list row a new result goes into: the empty row of an empty list,
  // else a new one at the end.
  int AddResultRow();
  // The stored password of a result row, still scrambled; empty for none.
  std::string StoredPassword(int row) const;
  // Asks until the typed password is the version's own; false on Cancel.
  bool ConfirmPassword(const std::string& scrambled);

  void SetDestination(const std::string& folder);

  // The last password typed here that matched a version's.
  std::string FPassword;
  // The destination folder's bytes, set with the edit that shows it.
  std::string FDestination;

  ui::TBitmapForm* bitmapForm_;
  QLineEdit* edtFileName_;
  QLineEdit* edtDestination_;
  QTableWidget* gridHistory_;
  ui::TBitmapButton* cbSearch_;
  ui::TBitmapButton* cbBrowse_;
  ui::TBitmapButton* cbRestore_;
  ui::TBitmapButton* cbClose_;
};

}  // namespace console
