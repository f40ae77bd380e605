#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/TBackupThread.h"
#include "core/HistoryRows.h"
#include "core/JobInfo.h"
#include "core/LogObject.h"
#include "core/RunTurns.h"
#include "core/Settings.h"
#include "core/ZipUtilities.h"
#include "platform/Database.h"
#include "platform/Exception.h"
#include "platform/UiHook.h"

namespace console {

class THistoryDeletion;

// Whether a history's archive or log names an existing file: an empty,
// "None" or relative name names none.
bool ExistingFile(const std::string& path);
// The same for the archive of a history that a command is about to use, with
// the hourglass; an archive whose run was killed before the archive took its
// name is first put in place by the records of connectionString.
bool ArchiveFound(const std::string& path, const std::string& connectionString,
                  core::TLogObject* log);

// The text of a history's properties box.
std::string HistoryPropertiesText(const std::string& runDate, const std::string& status,
                                  const std::string& archive, const std::string& log);

// What the console hands the restore wizard (besides an empty file list).
struct TRestoreArguments {
  bool singleFile = false;
  std::string backupFile;
  std::string password;  // plain
  bool enhancedSecurity = false;
  bool mostRecent = false;
  std::string jobId;
};
// Creates the restore wizard by its class id for this one use and shows it.
void ShowRestoreWizard(const TRestoreArguments& arguments);

// The caption every plain message box of the console carries.
inline constexpr char kAppTitle[] = "Ostrel Harnet";

// The status picture a run's status text gets: its first character decides,
// case-sensitively: "N" or "S" 0 (green check mark), "0" 1 (yellow X), any
// other 2 (red X); an empty text none (-1).
int StatusIconIndex(const QString& status);

// Paints a row's status picture in its first column from the text of the
// status column.
class TStatusIconDelegate : public QStyledItemDelegate {
 public:
  TStatusIconDelegate(int statusColumn, QObject* parent)
      : QStyledItemDelegate(parent), statusColumn_(statusColumn) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  int statusColumn_;
};

// The widths of the history grid's columns 0 to 5 for a grid width.
std::array<int, 6> HistoryColumnWidths(int gridWidth);

// A saved window position: "Default", or left, top, width and height
// separated by commas. The items read before a missing or bad one are kept;
// maximised is set unless all four were read.
struct TWindowPos {
  std::optional<int> left, top, width, height;
  bool maximised = true;
};
TWindowPos ParseWindowPos(const std::string& pos);

// The columns of the history grid.
enum HistoryColumn {
  colIcon = 0,
  colRunDate = 1,
  colStatus = 2,
  colArchiveFile = 3,
  colLogFile = 4,
  colHistoryId = 5,
  colPassword = 6,
};

// The job being opened was found, but its history could not be read: the
// failure is the job's own, not the database's.
class EJobLoadError : public platform::Exception {
 public:
  using Exception::Exception;
};

// The console's main window: the open job, its run history and every
// command of the console.
class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  TfrmMain();
  ~TfrmMain() override;

  // What the start-up fills in.
  core::recRegInfo FSettings;
  std::unique_ptr<core::TLogObject> FLog;
  // The open job, its password left unread (no command here uses it).
  core::recJobInfo FJob;
  bool FBackupRunning = false;
  // The help file every help request of the console opens.
  std::string FHelpFile;
  // Set once the start-up has shown the window. Only a window that started
  // saves the last job and its place when it goes: a start that failed,
  // perhaps for a passing reason, must not lose them.
  bool FStarted = false;

  // The run started from the console.
  std::unique_ptr<TBackupThread> FBackupThread;
  // The user confirmed a cancel of that run, which has not reported its end
  // yet: whether it stopped, or had got too far to stop, is known only then.
  bool FCancelAsked = false;
  // What runs a job on the worker, and how the worker is started; tests
  // replace them.
  TRunEngine FRunEngine = RunBackupEngine;
  std::function<void(core::TBackupThreadAncestor&)> FStartThread;
  // How the restore wizard is shown.
  std::function<void(const TRestoreArguments&)> FShowRestoreWizard = ShowRestoreWizard;

  core::TLogObject* Log() const { return FLog.get(); }
  bool JobOpen() const { return !FJob.JobId.empty(); }

  // Makes jobId the open job and shows it with its history. A job that
  // cannot be read is reported (unless silent) and leaves no job open;
  // raises when the database cannot be reached, and EJobLoadError when the
  // history cannot be read, which leaves no job open either.
  void LoadJob(const std::string& jobId, bool silent);

  // Applies a saved position before the window is shown; a position that
  // lies wholly outside every screen counts as a bad one.
  void ApplyWindowPos(const std::string& pos);
  // The position as it is saved: "Default" when maximised, else
  // "left,top,width,height" (outer position, inner size).
  std::string WindowPosText() const;

  // Commands.
  void ExitActionExecute();
  void sbRefreshClick();
  void RunCurrentJobExecute();
  void cbCancelClick();
  void OpenActionExecute();
  void NewActionExecute();
  void EditJob1Click();
  void DeleteActionExecute();
  // Each acts unless its item already bears the check mark.
  void Active1Click();
  void InActive1Click();
  // Marks the open job active or inactive for the scheduler.
  void SetJobStatus(bool active);
  void RepairSelectedHistoryExecute();
  void SelectFile1Click();
  void HistoryPropertiesExecute();
  void ViewHistoryLogExecute();
  void DeleteHistoryExecute();
  void ViewCurrentLog1Click();
  void SelectLogToView1Click();
  void ClearCurrentLogFile1Click();
  void LoggingOptionsExecute();
  void FindFileInBackups1Click();
  void HelpExecute();
  void RestoreFromHistoryExecute();
  void FromSelectedHistory1Click();
  void OnlineSupport1Click();
  void About1Click();

  // What the worker of a run hands over; reports of a run other than the
  // current one change nothing.
  void ShowBackupStatus(int token, const std::string& text, int percent);
  void BackupFinished(int token, TBackupThread* thread);
  // Waits, with the event loop running, until a cancelled run has ended.
  void WaitForCancelledRun();

  // Runs a command; an exception that leaves it reaches the error report.
  template <typename Handler>
  void Guarded(Handler&& handler);

  // Each data row's cell text of the history grid (row 1 is the first
  // data row, as the heading counts as row 0).
  QString HistoryCell(int row, int column) const;
  // The archive or log a history row names: the stored bytes, not the text
  // shown, which escapes a name that is not UTF-8.
  std::string HistoryFile(int row, int column) const;
  // The stored (scrambled) password of a history row.
  std::string HistoryPassword(int row) const;
  // The heading row counts: two rows mean one data row.
  int HistoryRowCount() const { return gridHistory->rowCount() + 1; }
  bool NoHistory() const;
  // The selected history's row number (1 for the first data row).
  int SelectedHistoryRow() const;
  // What the grid shows of the selected history (id, archive, log).
  core::THistoryRow SelectedHistory() const;
  // Removes the history's row, wherever it stands now; the last one leaves
  // the grid empty.
  void RemoveHistoryRow(const std::string& historyId);
  void ResetHistoryGrid();

  // The widgets, for the commands and for tests.
  QWidget* pnlToolbar;
  QToolButton *spExit, *sbNew, *spOpen, *spEdit, *sbRefresh, *spRunJob, *sbRestore, *sbHelp;
  QWidget* pnlJobName;
  QLineEdit* edtJobName;
  QPlainTextEdit* memoDescription;
  QFrame* pnlStatus;
  QLabel* lblBackupStatus;
  QProgressBar* pbBackup;
  QPushButton* cbCancel;
  QWidget* pnlHistoryTitle;
  QTableWidget* gridHistory;
  QMenu* pmnuMain;

  // Menu items, by the names they have always had.
  QAction *mnuNew, *mnuEdit, *EditJob1, *mnuDelete, *RunJob1, *Active1, *InActive1, *mnuExit;
  QAction *LatestVersion1, *FromSelectedHistory1;
  QAction *SelectedHistory1, *SelectFile1, *FindFileInBackups1;
  QAction *LoggingOptions1, *ViewCurrentLog1, *SelectLogToView1, *ClearCurrentLogFile1, *Selected1;
  QAction *N5, *OnlineSupport1, *About1;
  // The history grid's popup items.
  QAction *pmProperties, *pmRestore, *pmRepair, *pmViewLog, *pmDeleteHistory;

 signals:
  // The window was closed for good: the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolbar(QWidget* parent);
  void BuildJobHeader(QWidget* parent);
  void BuildStatusPanel(QWidget* parent);
  void BuildHistory(QWidget* parent);
  void FormResize();
  void ShowJobStatusMarks();
  // No job open, and the window shows none.
  void ShowNoJob();
  void FillHistory(const std::string& connectionString);

  int FRunToken = 0;
  // The last status text the current run reported.
  QString FRunStatusText;
  void Trace(const std::string& text) const;
  void Error(const std::string& text) const;
  // historyId: the run whose archive it is, or empty.
  void RepairArchive(const std::string& archive, const std::string& historyId);
  std::string EndMissingText(const std::string& archive, const std::string& historyId,
                             const core::TRepairOutcome& outcome) const;
  // The steps of DeleteHistoryExecute. AskAboutArchive answers nothing when
  // the user abandoned the deletion, else whether to delete the archive;
  // DeleteHistoryRows the failure's message, empty when the rows went;
  // DeleteHistoryArchive whether the archive went.
  std::optional<bool> AskAboutArchive(THistoryDeletion& deletion, const core::THistoryRow& chosen);
  std::string DeleteHistoryRows(THistoryDeletion& deletion, const core::THistoryRow& chosen,
                                bool withArchive);
  void DeleteHistoryLog(THistoryDeletion& deletion, const core::THistoryRow& chosen);
  std::optional<std::string> ChooseArchive(const std::string& title);
  // The turn of the job's runs (core/RunTurns.h) for a deletion of the job
  // or of its runs, so that the deletion never meets a run of the job at
  // work. It is never waited for: while a run of the job goes on, here or
  // in another program, the user is told that nothing of what (the
  // command's object) was deleted, and the answer is nothing. With
  // deleting, a turn had without a lock is logged. database: the job
  // database's file.
  std::optional<core::TRunTurn> DeletionTurn(const std::string& database, const std::string& jobId,
                                             const std::string& what, bool deleting);
  // Whether a deletion of the job or of its runs may ask its first
  // question: no run of the job goes on (else DeletionTurn says so).
  bool DeletionMayAsk(const std::string& jobId, const std::string& what);
  // The steps of DeleteActionExecute taken in the job's turn: the job's
  // runs as they are now, their files as answered, and the job's own rows.
  // Answers the message of a failure that ended it, empty when the job is
  // gone.
  std::string DeleteJobInTurn(platform::Connection& connection, const std::string& jobId,
                              bool deleteArchives);
  // Opens a log viewer, which frees itself and closes with this window.
  void OpenViewer(const std::string& caption, bool currentLog, const std::string& file);
  QAction* AddItem(QMenu* menu, const char* caption, const char* name, void (TfrmMain::*handler)());
  QToolButton* AddToolButton(QWidget* parent, int left, const char* name, const char* caption,
                             const char* tooltip, int glyph, void (TfrmMain::*handler)());
};

}  // namespace console
