#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ui/HelpSystem.h"
#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"
#include "zip/ExtractPath.h"

namespace zip {
class TUnzarvo;
class TZarvo;
}  // namespace zip

namespace sorvane {

class TRunDisplay;

// The restore wizard: a skinned, borderless window with a start page and a
// main page holding the restore parameters, the files of one archive
// (console mode) or the archived versions of one file (shell mode).
//
// Everything runs on the thread that shows it; a restore pumps the window's
// messages while it extracts, so while one is in progress every command but
// Stop and Help does nothing and the window cannot close.
class TfrmSorvane : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 545;
  static constexpr int kClientHeight = 406;
  // Row status codes of the files list, which are also the indexes of the
  // status images.
  enum TStatus { stRestoring = 0, stRestored = 1, stWarning = 2, stError = 3 };
  // Columns of the files list.
  enum { colIcon = 0, colFile = 1, colDate = 2, colStatus = 3, colMessage = 4, colSpare = 5 };
  // Columns of the versions list.
  enum { colVersionDate = 1, colVersionSize = 2, colVersionArchive = 3, colVersionFile = 4 };

  TfrmSorvane();
  ~TfrmSorvane() override;

  // What ShowWizard hands over.
  bool FSingleFile = false;
  std::string FBackupFile;
  std::string FJobPassword;
  bool FEnhancedSecurity = false;
  bool FMostRecent = false;
  std::string FJobId;
  std::string FSelectedFile;

  // The number of archived versions of fileName added to the versions list.
  // Raises with "Reading registry failed (...)", "Database connection
  // failed" or "Querying the database failed".
  int LoadFileHistory(const std::string& fileName);
  // Takes the password and security flag the history holds for the archive;
  // leaves both as they are when it holds none or cannot be read.
  void LoadArchiveSecurity(const std::string& archiveFile);
  // Lists the archive's entries; raises with the message to show when the
  // archive cannot be read or is empty.
  void LoadArchive(const std::string& archiveFile);

  // Sets the page title, description and help topic of the inner page.
  void SetPageTitle();
  void SetStartMessage(const QString& text) { lblStartMessage_->setText(text); }
  void SetDestinationFile(const QString& text) { lblDestination_->setText(text); }

  // The handlers, public so that tests drive them as clicks would.
  void cbStartClick();
  void cbMainBackClick();
  void cbMainNextClick();
  void DestCheckChangeExecute();
  void cbBrowseClick();
  void cbHelpClick();
  void cbRestoreClick();
  void cbStopClick();
  void cbResumeClick();
  void cbRemoveFilesClick();
  void cbViewErrorsClick();
  void cbCancelClick();
  void gridFilesDblClick();
  void gridBackupFilesDblClick();

  // Writes a row's status code and message (row counted from 1).
  void SetFileStatus(const QString& code, const QString& message, int row);
  // The batch run from row (counted from 1) to the end of the list.
  void RestoreFiles(int startRow);

  // The state a test looks at.
  bool ArchiveEncrypted() const { return FArchiveEncrypted; }
  const std::string& Password() const { return FPassword; }
  int HelpTopic() const { return FHelpTopic; }
  int CurrentRow() const { return FCurrentRow; }
  int ErrorCount() const { return FErrorCount; }
  int WarningCount() const { return FWarningCount; }
  bool Restoring() const { return restoring_; }
  zip::TZarvo& Zip() { return *FZip; }
  // The list rows in use (an empty list has none).
  int FileCount() const;
  // A cell's text as shown: names escaped (ui::NameText).
  QString FileCell(int row, int column) const;
  // The stored folder and name of a row's entry, as bytes.
  std::string EntryOf(int row) const;

  QStackedWidget& OuterPages() { return *pcOuter_; }
  QStackedWidget& InnerPages() { return *pcInner_; }
  QWidget& StartPage() { return *tsStart_; }
  QWidget& MainPage() { return *tsMain_; }
  QWidget& ParametersPage() { return *tsParameters_; }
  QWidget& FilesPage() { return *tsFiles_; }
  QWidget& SingleFilePage() { return *tsSingleFile_; }
  QLabel& StartMessage() { return *lblStartMessage_; }
  QLabel& PageTitle() { return *lblPageTitle_; }
  QLabel& PageDescription() { return *lblPageDescription_; }
  QLabel& DestinationFile() { return *lblDestination_; }
  QTableWidget& GridFiles() { return *gridFiles_; }
  QTableWidget& GridBackupFiles() { return *gridBackupFiles_; }
  QRadioButton& Overwrite() { return *rbOverwrite_; }
  QRadioButton& NoOverwrite() { return *rbNoOverwrite_; }
  QRadioButton& PromptOverwrite() { return *rbPrompt_; }
  QRadioButton& Original() { return *rbOriginal_; }
  QRadioButton& SelectedDir() { return *rbSelectedDir_; }
  QCheckBox& BuildPath() { return *chkBuildPath_; }
  QLineEdit& DestDir() { return *edtDestDir_; }
  QLabel& DestDirLabel() { return *lblDestDir_; }
  QLabel& BuildPathLabel() { return *lblBuildPath_; }
  QProgressBar& MainBar() { return *pbRestoreMain_; }
  QProgressBar& FileBar() { return *pbRestoreFile_; }
  ui::TBitmapButton& StartButton() { return *cbStart_; }
  ui::TBitmapButton& CancelButton() { return *cbCancel_; }
  ui::TBitmapButton& HelpButton() { return *cbHelp_; }
  ui::TBitmapButton& BackButton() { return *cbMainBack_; }
  ui::TBitmapButton& NextButton() { return *cbMainNext_; }
  ui::TBitmapButton& MainCancelButton() { return *cbMainCancel_; }
  ui::TBitmapButton& RestoreButton() { return *cbRestore_; }
  ui::TBitmapButton& BrowseButton() { return *cbBrowse_; }
  ui::TBitmapButton& RemoveButton() { return *cbRemoveFiles_; }
  ui::TBitmapButton& ViewErrorsButton() { return *cbViewErrors_; }
  ui::TBitmapButton& StopButton() { return *cbStop_; }
  ui::TBitmapButton& ResumeButton() { return *cbResume_; }

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void NameControls();
  void BuildStartPage();
  void BuildMainPage();
  void BuildParametersPage();
  void BuildFilesPage();
  void BuildSingleFilePage();
  ui::TBitmapButton* MakeButton(QWidget* parent, const QString& caption, int x, int y,
                                int width = 84);
  // Enables or disables a button; a disabled one takes neither focus nor a
  // click, so that a covered button never acts.
  static void SetEnabled(ui::TBitmapButton& button, bool enabled);
  // Shows one of two stacked buttons and hides the other.
  static void Uncover(ui::TBitmapButton& shown, ui::TBitmapButton& covered);
  static bool Enabled(const ui::TBitmapButton& button);

  // The versions list row (counted from 1) a new row goes into: the empty
  // row of an empty list, else a new one at the end.
  int AddVersionRow();
  // Sets one role of a files list cell, making the cell's item when it has none.
  void SetCell(int index, int column, int role, const QVariant& value);
  // A versions list cell that shows a path and keeps its bytes.
  static QTableWidgetItem* PathItem(const std::string& path);
  bool FilesListEmpty() const;
  void ClearFilesList();
  // Takes the marks of the last run off the list: the list is shown as
  // one no run has been through.
  void ForgetLastRun();

  // Disables the commands that do nothing while a batch run goes on.
  void DisableForRun();
  // Console mode: the password step before a run; false when nothing may start.
  bool DecidePassword();
  // Restores one row; false when the run must end at once (Abort). advance
  // is cleared when the row does not count on the main bar.
  bool RestoreRow(int row, bool& advance);
  // Where a row's entry goes under the destination rules, worked out from
  // the entry's stored folder and name as the extraction itself reads them;
  // nullopt, with the reason, for a name that may not be restored there.
  std::optional<zip::TExtractTarget> TargetOf(int row, std::string& refusal) const;
  // The file's date and time as text; empty when it cannot be read.
  static std::string FileDateText(const std::string& path);
  void RestoreSingleVersion();
  void BadPassword(zip::TUnzarvo& sender, int fileIndex, std::string& newPassword);
  void ShowProgress(bool shown);
  void ProcessMessages();
  // Before a question during a run: the list shows the row asked about.
  void ShowRunNow();

  std::unique_ptr<zip::TZarvo> FZip;
  bool FArchiveEncrypted = false;
  // The chosen destination folder's bytes; edtDestDir shows them.
  std::string destDir_;
  std::string FPassword;
  bool FRunning = true;
  int FCurrentRow = 1;
  int FErrorCount = 0;
  int FWarningCount = 0;
  int FHelpTopic = 0;
  // The help pages lie beside the library itself, not the program that
  // loaded it.
  ui::THelpFile FHelpFile;
  // A restore (a batch run or one version) is in progress.
  bool restoring_ = false;
  // The status images as the list draws them, made once: a run sets two
  // statuses for every row.
  std::array<QPixmap, 4> statusPictures_;
  // What the files list shows of the batch run in progress; null between runs.
  TRunDisplay* runDisplay_ = nullptr;
  // The destination folders of the batch run in progress, walked and made
  // once for all the rows that go there; empty between runs, so that no
  // folder is held open while the wizard waits.
  zip::TTargetFolderCache runFolders_;

  ui::TBitmapForm* bitmapForm_;
  QStackedWidget* pcOuter_;
  QWidget* tsStart_;
  QWidget* tsMain_;
  QStackedWidget* pcInner_;
  QWidget* tsParameters_;
  QWidget* tsFiles_;
  QWidget* tsSingleFile_;

  QLabel* lblStartMessage_;
  ui::TBitmapButton* cbStart_;
  ui::TBitmapButton* cbCancel_;

  QLabel* lblPageTitle_;
  QLabel* lblPageDescription_;
  ui::TBitmapButton* cbHelp_;
  ui::TBitmapButton* cbMainBack_;
  ui::TBitmapButton* cbMainNext_;
  ui::TBitmapButton* cbMainCancel_;
  ui::TBitmapButton* cbRestore_;
  QProgressBar* pbRestoreMain_;
  QProgressBar* pbRestoreFile_;
  QLabel* lblTotal_;
  QLabel* lblCurrent_;

  QRadioButton* rbOverwrite_;
  QRadioButton* rbNoOverwrite_;
  QRadioButton* rbPrompt_;
  QRadioButton* rbOriginal_;
  QRadioButton* rbSelectedDir_;
  QCheckBox* chkBuildPath_;
  QLabel* lblBuildPath_;
  QLabel* lblDestDir_;
  QLineEdit* edtDestDir_;
  ui::TBitmapButton* cbBrowse_;

  QTableWidget* gridFiles_;
  ui::TBitmapButton* cbRemoveFiles_;
  ui::TBitmapButton* cbViewErrors_;
  ui::TBitmapButton* cbStop_;
  ui::TBitmapButton* cbResume_;

  QTableWidget* gridBackupFiles_;
  QLabel* lblDestination_;
};

}  // namespace sorvane
