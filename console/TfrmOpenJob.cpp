/*
 * Builds the frameless Open Job dialog, fills its grid with the jobs read from the database, and
 * loads the chosen job into the main window. The constructor lays out the grid and buttons, sizes
 * the columns, then calls PopulateJobList, so the list and any of its error messages exist before
 * the dialog is shown. The grid starts with one blank row that the first job fills, and each
 * further job adds a row. OpenJobExecute, reached by double click or Open, reads the id of the
 * current row and hands it to the main window's LoadJob, closing the dialog only when that
 * succeeds.
 */
#include "console/TfrmOpenJob.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <string>
#include <utility>

#include "console/ConsolePictures.h"
#include "console/TfrmMain.h"
#include "core/JobRows.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"
#include "ui/TBitmapForm.h"
#include "ui/WindowPlacement.h"

namespace console {

TfrmOpenJob::TfrmOpenJob(TfrmMain& mainForm, core::TLogObject* log)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog), FLog(log), FMainForm(mainForm) {
  setObjectName(QStringLiteral("frmOpenJob"));
  setWindowTitle(QStringLiteral("Open Job"));
  setFixedSize(kClientWidth, kClientHeight);

  SkinPanel(*this);

  auto* title = new QLabel(QStringLiteral("Open Backup Job"), this);
  title->setGeometry(28, 18, 300, 20);
  title->setStyleSheet(QStringLiteral("color: white; background: transparent; font-weight: bold;"));
  title->setAttribute(Qt::WA_TransparentForMouseEvents);

  gridJobs = NewListGrid(this, 1, 7, 20, 10, QAbstractItemView::SingleSelection);
  gridJobs->setObjectName(QStringLiteral("gridJobs"));
  gridJobs->setGeometry(25, 40, 577, 249);
  gridJobs->horizontalHeader()->setMinimumSectionSize(0);
  gridJobs->horizontalHeader()->setHighlightSections(false);
  // What the columns leave of the grid goes to the last result, the longest
  // text of a row.
  gridJobs->horizontalHeader()->setStretchLastSection(false);
  gridJobs->setItemDelegate(new TStatusIconDelegate(jcLastResult, gridJobs));
  // Every cell of the starting row gets an empty item, so PopulateJobList can write text into it
  // and JobCell(1, jcActive) reads empty until a job has been written there.
  for (int column = 0; column < 7; ++column) gridJobs->setItem(0, column, new QTableWidgetItem());
  connect(gridJobs, &QTableWidget::cellDoubleClicked, this, [this] { OpenJobExecute(); });

  cbOpen = NewTextButton(this, QStringLiteral("Open"), 412, 294, 99, 44);
  cbOpen->setObjectName(QStringLiteral("cbOpen"));
  // A click does nothing while the bitmap button reports itself disabled; Cancel is guarded the
  // same way.
  connect(cbOpen, &QPushButton::clicked, this, [this] {
    if (cbOpen->ButtonIsEnabled()) OpenJobExecute();
  });
  cbCancel = NewTextButton(this, QStringLiteral("Cancel"), 512, 294, 99, 44);
  cbCancel->setObjectName(QStringLiteral("cbCancel"));
  connect(cbCancel, &QPushButton::clicked, this, [this] {
    if (cbCancel->ButtonIsEnabled()) reject();
  });

  // FormCreate: headings, widths, the list.
  gridJobs->setHorizontalHeaderLabels(
      {QString(), QStringLiteral("Active"), QStringLiteral("Created"), QStringLiteral("Job Name"),
       QStringLiteral("Last Run"), QStringLiteral("Last Result"), QStringLiteral("Job Id")});
  // These widths add up to 555 pixels, the figure subtracted below; the id column is zero wide and
  // so hidden.
  const int widths[] = {20, 35, 60, 205, 115, 120, 0};
  for (int column = 0; column < 7; ++column) gridJobs->setColumnWidth(column, widths[column]);
  // The dates show whole in the format in force (the widths were made for a
  // smaller font); the job name gives way.
  gridJobs->ensurePolished();
  // A sample date and time whose text, in the current format and font, measures how wide the date
  // columns must be.
  const platform::TDateTime widest =
      platform::EncodeDate(2026, 12, 28) + (12 * 60 + 58) / (24.0 * 60) + 58 / 86400.0;
  const std::pair<int, std::string> dates[] = {{jcCreated, platform::DateToStr(widest)},
                                               {jcLastRun, platform::DateTimeToStr(widest)}};
  for (const auto& [column, sample] : dates) {
    // 12 pixels of room beyond the text. Example: if the Last Run text measures 140, needed is
    // 152, Last Run grows from 115 to 152 and Job Name shrinks from 205 to 168, so the columns
    // still total 555.
    const int needed =
        gridJobs->fontMetrics().horizontalAdvance(QString::fromStdString(sample)) + 12;
    const int width = gridJobs->columnWidth(column);
    if (needed <= width) continue;
    gridJobs->setColumnWidth(column, needed);
    gridJobs->setColumnWidth(jcJobName, gridJobs->columnWidth(jcJobName) - (needed - width));
  }
  // What the grid's inside leaves beyond the 555 pixels of columns and a vertical scroll bar goes
  // to Last Result; a 577-wide grid with a 1-pixel frame and a 16-pixel scroll bar leaves 4,
  // making that column 124.
  const int spare = gridJobs->width() - 2 * gridJobs->frameWidth() -
                    gridJobs->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 555;
  if (spare > 0) gridJobs->setColumnWidth(jcLastResult, 120 + spare);
  // The id column stays hidden, also after the user drags it wider.
  connect(gridJobs->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int size) {
            // Setting the width back to 0 fires this signal again with size 0, which the size test
            // lets through without another reset.
            if (column == jcJobId && size != 0) gridJobs->setColumnWidth(jcJobId, 0);
          });
  // PopulateJobList reports std::exception failures itself; anything else it throws is dropped
  // here so the dialog is still placed and can be shown.
  try {
    PopulateJobList();
  } catch (...) {
  }
  ui::PlaceCentred(*this, &mainForm);
}

// Rows here count from 1 while the grid counts from 0; a missing item reads as empty text.
QString TfrmOpenJob::JobCell(int row, int column) const {
  const QTableWidgetItem* item = gridJobs->item(row - 1, column);
  return item ? item->text() : QString();
}

void TfrmOpenJob::PopulateJobList() {
  platform::Connection connection;
  core::LogTrace("Trace: Loading the job list....", FLog);
  try {
    core::LogTrace("Trace: Opening the database connection....", FLog);
    try {
      connection.Open(FMainForm.FSettings.ConnectionString);
    } catch (const std::exception& error) {
      core::LogError(std::string("Error: The database connection caused an error: ") + error.what(),
                     FLog);
      platform::ShowError(std::string("The connection to the database caused an error: ") +
                          error.what());
      // Each failure returns after its message and leaves the grid as it was, with the single
      // blank row.
      return;
    }
    core::LogTrace("Trace: Success", FLog);
    // Yes/No keeps -1 for True, so the ascending order lists the active
    // jobs first.
    core::LogTrace("Trace: Querying database for job list....", FLog);
    std::vector<core::recJobInfo> jobs;
    try {
      jobs = core::SelectAllJobs(connection);
    } catch (const std::exception& error) {
      core::LogError(
          std::string("Error: Querying the database for the job list caused an error: ") +
              error.what(),
          FLog);
      platform::ShowError(std::string("Retrieving the list of current jobs caused an error: ") +
                          error.what());
      return;
    }
    core::LogTrace("Trace: Success", FLog);
    core::LogTrace("Trace: Adding the jobs to the job list....", FLog);
    if (jobs.empty()) {
      core::LogTrace("Trace: There are no jobs available which can be loaded", FLog);
      platform::Ui().MessageBox("There are no current jobs which can be opened", kAppTitle,
                                platform::MB_OK | platform::MB_ICONINFORMATION);
      return;
    }
    for (const core::recJobInfo& job : jobs) {
      // The first job goes into the blank starting row, recognised by its empty Active cell; each
      // later job gets a new row at the end, with an empty item in every column so the setters
      // below have items to write to.
      int row = gridJobs->rowCount() - 1;
      if (!(gridJobs->rowCount() == 1 && JobCell(1, jcActive).isEmpty())) {
        row = gridJobs->rowCount();
        gridJobs->insertRow(row);
        for (int column = 0; column < 7; ++column) {
          gridJobs->setItem(row, column, new QTableWidgetItem());
        }
      }
      const auto set = [&](int column, const std::string& text) {
        gridJobs->item(row, column)->setText(QString::fromStdString(text));
      };
      set(jcActive, job.Active ? "True" : "False");
      set(jcCreated, job.Created == 0 ? std::string() : platform::DateToStr(job.Created));
      // The name goes through ui::NameText rather than the plain conversion used for the other
      // cells.
      gridJobs->item(row, jcJobName)->setText(ui::NameText(job.JobName));
      set(jcLastRun, job.LastRun == 0 ? std::string() : platform::DateTimeToStr(job.LastRun));
      set(jcLastResult, job.LastResult);
      // The job is opened by these bytes, whatever the text shows.
      ui::ShowName(*gridJobs->item(row, jcJobId), job.JobId);
    }
  } catch (const std::exception& error) {
    // A failure while adding rows keeps the rows added so far on screen.
    core::LogError(std::string("Error: Populating the job list caused an error: ") + error.what(),
                   FLog);
    platform::ShowError(std::string("Retrieving the list of available jobs caused an error: ") +
                        error.what());
  }
}

void TfrmOpenJob::OpenJobExecute() {
  platform::BusyCursor busy;
  // With no current row, currentRow is -1 and the first row is used; the +1 and -1 convert to and
  // from the 1-based rows of JobCell.
  const int row = std::max(0, gridJobs->currentRow()) + 1;
  const QTableWidgetItem* idItem = gridJobs->item(row - 1, jcJobId);
  // The id as ShowName stored it in the hidden column, not the text the cell displays.
  const std::string jobId = idItem ? ui::ShownName(*idItem) : std::string();
  core::LogTrace("Trace: Opening the job id " + jobId + "....", FLog);
  try {
    FMainForm.LoadJob(jobId, false);
    core::LogTrace("Trace: Completed", FLog);
    // The dialog closes only once the job has loaded; on failure it stays open with its list so
    // another job can be chosen.
    accept();
  } catch (const std::exception& error) {
    core::LogError(std::string("Error: Opening the job caused an error: ") + error.what(), FLog);
    platform::ShowError(std::string("Unable to open the selected job: ") + error.what());
  }
}

}  // namespace console
