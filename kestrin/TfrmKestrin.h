#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/DateTimeFormat.h"
#include "kestrin/JobSummary.h"
#include "kestrin/WizardState.h"
#include "platform/Database.h"
#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace kestrin {

// The job wizard window: a start page, nine inner pages that walk through a
// job's settings, and a finish page shown after a successful save. It reads
// and writes the job's rows itself, on a connection of its own.
class TfrmKestrin : public QDialog {
  Q_OBJECT
  // What the window works on, for tools that look at it from outside.
  Q_PROPERTY(QString StartMessage READ StartMessage)
  Q_PROPERTY(bool EditMode READ EditMode)
  Q_PROPERTY(QString JobId READ JobId)

 public:
  // How the window ended; ShowWizard maps these to its results.
  enum class TEnd { Saved, Cancelled, Failed };

  // The inner pages in the order of the walk.
  enum TPage {
    pgJobName,
    pgDestination,
    pgFolders,
    pgFiles,
    pgSchedule,
    pgType,
    pgMaintenance,
    pgSecurity,
    pgSummary
  };

  TfrmKestrin();
  ~TfrmKestrin() override;

  TEnd End() const { return end_; }
  // Escape, the Cancel buttons and closing the window.
  void reject() override;

  // The mode's parts that ShowWizard sets.
  void ShowJobList(bool jobList);  // cbxJobName in place of edtJobName
  void SetStartMessage(const QString& text);
  const QString& StartMessage() const { return startMessage_; }
  bool EditMode() const;
  QString JobId() const;
  void FillNewJobDefaults();

  // Start, the pages and the lists.
  void cbStartClick();
  void cbMainNextClick();
  void cbMainBackClick();
  void cbSaveClick();
  void cbHelpClick();
  void cbBrowseClick();
  void OpenDatabase();
  void LoadJobList();
  bool LoadExistingJob();
  void LoadFolderGrid();
  void LoadFileGrid();
  void AddFileList(const TFileList& list);
  // Writes a folder's values into the grid. editRow names the row being
  // modified (it is rewritten in place); 0 finds the row by its folder. A
  // folder already listed keeps its stored id and takes the lists given.
  // Folders, files and their lists are the bytes stored and written back;
  // the grids show them escaped where they are not text.
  void SetFolderRow(const std::string& folder, const std::string& include,
                    const std::string& exclude, const QString& folderId, int editRow = 0);
  int FindFolderRow(const std::string& folder);
  // The data row that lists folder; 0 when none does.
  int ListedFolderRow(const std::string& folder) const;
  void AddFileRow(const std::string& path, const QString& fileId, bool checkDuplicate);
  bool FileInGrid(const std::string& path) const;
  void AddFolderActionExecute();
  void ModifyFolderExecute();
  void DeleteFoldersExecute();
  void AddFileActionExecute();
  void DeleteFilesExecute();
  void SaveJob();
  void FillSummary();
  TSummaryInput SummaryInput() const;

  // The rules that enable Next.
  void JobNameValidateExecute();
  void DestinationValidateExecute();
  void ScheduleChangeExecute();
  void MaintenanceChangeExecute();
  void SecurityChangeExecute();
  void edtBackupFilenameChange();
  void edtPasswordChange();
  void edtReuseFileNmeExit();

  TPage ActivePage() const;
  int HelpTopic() const { return FHelpTopic; }
  // The password as stored: scrambled bytes, never passed through text.
  const std::string& EncodedPassword() const { return encodedPassword_; }
  const std::vector<std::string>& JobIds() const { return FJobIds; }
  platform::Connection& Connection() { return FConnection; }

  // The drive type of a chosen destination; tests replace it.
  void SetDriveTypeQuery(std::function<int(std::string_view)> query) {
    driveType_ = std::move(query);
  }

  // Grid rows are counted as the lists count them: row 0 is the heading,
  // data rows start at 1.
  static QString Cell(const QTableWidget* grid, int column, int row);
  static void SetCell(QTableWidget* grid, int column, int row, const QString& text);
  // A cell that shows a name: the bytes it stands for, and setting them.
  static std::string CellName(const QTableWidget* grid, int column, int row);
  static void SetNameCell(QTableWidget* grid, int column, int row, std::string_view name);
  static int DataRows(const QTableWidget* grid) { return grid->rowCount(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The frame, the outer pages and the walk (TfrmKestrin.cpp).
  void BuildStartPage();
  void BuildMainPage();
  void BuildFinishPage();
  // Each inner page is built, with its handlers connected, in a file of its
  // own named after the page (TfrmKestrinSchedule.cpp, ...).
  QWidget* BuildJobNamePage();
  QWidget* BuildDestinationPage();
  QWidget* BuildFoldersPage();
  QWidget* BuildFilesPage();
  QWidget* BuildSchedulePage();
  QWidget* BuildTypePage();
  QWidget* BuildMaintenancePage();
  QWidget* BuildSecurityPage();
  QWidget* BuildSummaryPage();
  void ConnectHandlers();
  void PlaceOnScreen();
  // Runs handler on a click of button while the button is enabled.
  void ConnectClick(ui::TBitmapButton* button, std::function<void()> handler);

  ui::TBitmapButton* AddButton(QWidget* parent, const char* name, const QString& caption, int x,
                               int y, int width);
  QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y, int width,
                   QWidget* buddy = nullptr);
  QRadioButton* AddRadio(QWidget* parent, const char* name, const QString& text, int x, int y,
                         int width);
  // Makes buttons one group of which exactly one stays selected.
  void AddChoiceGroup(std::initializer_list<QRadioButton*> buttons);
  QTableWidget* AddGrid(QWidget* parent, const char* name, const QStringList& headings);

  void ShowMainPage();
  void SetPage(TPage page);
  void SetPageTitle();
  void SetNext(bool enabled);
  void Finish(TEnd end);
  void JobChoice();
  void ResetGrid(QTableWidget* grid);
  int EmptyOrNewRow(QTableWidget* grid);
  bool GridIsEmpty(const QTableWidget* grid) const;
  void OpenFolderDialog(bool adding);
  void DeleteRows(QTableWidget* grid, int idColumn, const char* what);
  bool PasswordPlaceholderKey(QKeyEvent* key);
  QString JobNameText() const;
  // The job's name as it is saved: a stored name keeps its bytes.
  std::string JobNameBytes() const;

  TEnd end_ = TEnd::Cancelled;
  QString startMessage_;
  platform::Connection FConnection;
  std::vector<std::string> FJobIds;
  int FHelpTopic = 0;
  std::string encodedPassword_;
  bool passwordPlaceholder_ = false;
  std::function<int(std::string_view)> driveType_;

  ui::TBitmapForm* skin_ = nullptr;
  QStackedWidget* pcOuter_ = nullptr;
  QWidget* tsStart_ = nullptr;
  QWidget* tsMain_ = nullptr;
  QWidget* tsFinish_ = nullptr;
  QLabel* lblStartMessage_ = nullptr;
  ui::TBitmapButton* cbStart_ = nullptr;
  ui::TBitmapButton* cbCancel_ = nullptr;
  QLabel* lblPageTitle_ = nullptr;
  QLabel* lblPageDescription_ = nullptr;
  ui::TBitmapButton* cbHelp_ = nullptr;
  QStackedWidget* pcInner_ = nullptr;
  ui::TBitmapButton* cbMainBack_ = nullptr;
  ui::TBitmapButton* cbMainNext_ = nullptr;
  ui::TBitmapButton* cbMainCancel_ = nullptr;
  ui::TBitmapButton* cbSave_ = nullptr;
  QLabel* lblFinish_ = nullptr;
  ui::TBitmapButton* cbClose_ = nullptr;

  QLineEdit* edtJobName_ = nullptr;
  QComboBox* cbxJobName_ = nullptr;
  QPlainTextEdit* memoDescription_ = nullptr;
  QLineEdit* edtBackupFilename_ = nullptr;
  QLabel* lblFilenameEx_ = nullptr;
  QLineEdit* edtDestination_ = nullptr;
  ui::TBitmapButton* cbBrowse_ = nullptr;
  QTableWidget* gridFolders_ = nullptr;
  ui::TBitmapButton* cbAddFolder_ = nullptr;
  ui::TBitmapButton* cdDeleteFolder_ = nullptr;
  QMenu* mnuFolders_ = nullptr;
  QTableWidget* gridFiles_ = nullptr;
  ui::TBitmapButton* cbAddFile_ = nullptr;
  ui::TBitmapButton* cbDeleteFile_ = nullptr;
  QMenu* mnuFiles_ = nullptr;
  QRadioButton* rbManualRun_ = nullptr;
  QRadioButton* rbScheduledRun_ = nullptr;
  QGroupBox* gbSchedule_ = nullptr;
  QDateEdit* dtNextRunDate_ = nullptr;
  QTimeEdit* dtNextRunTime_ = nullptr;
  QCheckBox* cbxRepeat_ = nullptr;
  QLineEdit* edtIntervalCount_ = nullptr;
  QComboBox* cbIntervalType_ = nullptr;
  QRadioButton* rbIncremental_ = nullptr;
  QRadioButton* rbComplete_ = nullptr;
  QRadioButton* rbManualDelete_ = nullptr;
  QRadioButton* rbUseExisting_ = nullptr;
  QLineEdit* edtReuseFileNme_ = nullptr;
  QRadioButton* rbDeleteExisting_ = nullptr;
  QGroupBox* gbMaintenanceSchedule1_ = nullptr;
  QRadioButton* rbDeleteAfter_ = nullptr;
  QRadioButton* rbDeleteBefore_ = nullptr;
  QGroupBox* gbMaintenanceSchedule2_ = nullptr;
  QRadioButton* rbDeleteWhenRun_ = nullptr;
  QRadioButton* rbDeleteAfterInterval_ = nullptr;
  QLineEdit* edtDeleteAfter_ = nullptr;
  QCheckBox* cbxPassword_ = nullptr;
  QLineEdit* edtPassword_ = nullptr;
  QGroupBox* gbSecurity_ = nullptr;
  QRadioButton* rbNormalSecurity_ = nullptr;
  QRadioButton* rbEnhancedSecurity_ = nullptr;
  QTableWidget* gridSummary_ = nullptr;
};

}  // namespace kestrin
