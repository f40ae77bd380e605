/*
 * Builds the summary page's read-only two-column grid and fills it from the current controls.
 * BuildSummaryPage creates an item for every cell up front. FillSummary needs this, since it only
 * sets text on existing items. SummaryInput copies each page's choices into a TSummaryInput, and
 * BuildSummary turns that into caption and value rows.
 */
#include <QHeaderView>

#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardStyle.h"
#include "kestrin/WizardText.h"

// The summary page: one line per choice of the earlier pages.

namespace kestrin {

using namespace wizardtext;

QWidget* TfrmKestrin::BuildSummaryPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsSummary"));
  gridSummary_ = new QTableWidget(kSummaryRowCount, 2, page);
  gridSummary_->setObjectName(QStringLiteral("gridSummary"));
  gridSummary_->setGeometry(0, 0, kInnerWidth, kInnerHeight);
  gridSummary_->horizontalHeader()->hide();
  gridSummary_->verticalHeader()->hide();
  gridSummary_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridSummary_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridSummary_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridSummary_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridSummary_->setFocusPolicy(Qt::NoFocus);
  gridSummary_->setShowGrid(false);
  gridSummary_->setWordWrap(false);
  QFont arial(QStringLiteral("Arial"));
  arial.setPixelSize(12);
  gridSummary_->setFont(arial);
  gridSummary_->setColumnWidth(0, 90);
  // With an inner width of 612 the columns get 90 and 520, 610 in all, so with scroll bars off
  // nothing passes the grid's edge.
  gridSummary_->setColumnWidth(1, kInnerWidth - 92);
  // Rows share the height evenly; with scroll bars off, every row has to fit.
  gridSummary_->verticalHeader()->setDefaultSectionSize(kInnerHeight / kSummaryRowCount);
  gridSummary_->setStyleSheet(
      QStringLiteral("QTableWidget { background: transparent; color: white;"
                     " border: none; }"));
  for (int row = 0; row < kSummaryRowCount; ++row)
    for (int column = 0; column < 2; ++column)
      gridSummary_->setItem(row, column, new QTableWidgetItem);
  return page;
}

TSummaryInput TfrmKestrin::SummaryInput() const {
  TSummaryInput input;
  input.JobName = S(JobNameText());
  input.Description = S(memoDescription_->toPlainText());
  input.Prefix = S(edtBackupFilename_->text());
  input.Destination = S(edtDestination_->text());
  input.ManualRun = rbManualRun_->isChecked();
  input.NextRunDate = ToDateTime(dtNextRunDate_->date());
  input.NextRunTime = ToTime(dtNextRunTime_->time());
  input.Repeat = cbxRepeat_->isChecked();
  input.IntervalCount = S(edtIntervalCount_->text());
  input.IntervalUnit = S(cbIntervalType_->currentText());
  input.Incremental = rbIncremental_->isChecked();
  using M = TSummaryInput::TMaintenance;
  // Delete is taken whenever neither Manual nor Reuse is checked.
  input.Maintenance = rbManualDelete_->isChecked()  ? M::Manual
                      : rbUseExisting_->isChecked() ? M::Reuse
                                                    : M::Delete;
  input.ReuseName = S(edtReuseFileNme_->text());
  input.DeleteAfter = rbDeleteAfter_->isChecked();
  input.DeleteWhenRun = rbDeleteWhenRun_->isChecked();
  input.DeleteAfterDays = S(edtDeleteAfter_->text());
  input.Password = cbxPassword_->isChecked();
  input.NormalSecurity = rbNormalSecurity_->isChecked();
  return input;
}

void TfrmKestrin::FillSummary() {
  const TSummary rows = BuildSummary(SummaryInput());
  for (int row = 0; row < kSummaryRowCount; ++row) {
    // Needs at least kSummaryRowCount rows from BuildSummary. Word wrap is off, so the value is
    // also the tooltip, where a long value can be read in full.
    gridSummary_->item(row, 0)->setText(Q(rows[static_cast<std::size_t>(row)].Caption));
    gridSummary_->item(row, 1)->setText(Q(rows[static_cast<std::size_t>(row)].Value));
    gridSummary_->item(row, 1)->setToolTip(Q(rows[static_cast<std::size_t>(row)].Value));
  }
}

}  // namespace kestrin
