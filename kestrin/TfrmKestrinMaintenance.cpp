/*
 * Builds the maintenance page and keeps its controls and Next consistent. Of the three top
 * choices, manual deletion is the default, reusing one archive stays hidden with its name field,
 * and deleting existing archives enables two groups: when to delete and on what schedule.
 * MaintenanceChangeExecute enables the matching controls and decides Next from the fields each
 * choice needs. SaveJob later turns these choices into the job's maintenance fields.
 * edtReuseFileNmeExit strips an extension from the reuse name.
 */
#include <algorithm>

#include "kestrin/InputFilters.h"
#include "kestrin/TfrmKestrin.h"
#include "ui/NameText.h"

// The maintenance page: whether and when the job's older archives are
// deleted.

namespace kestrin {

QWidget* TfrmKestrin::BuildMaintenancePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsMaintenance"));
  rbManualDelete_ = AddRadio(
      page, "rbManualDelete",
      QStringLiteral("  Do &not automatically delete the achives (recommended)"), 20, 10, 580);
  rbManualDelete_->setChecked(true);
  // Writing every backup into one fixed archive is kept for jobs that
  // already use it, but is never offered.
  rbUseExisting_ =
      AddRadio(page, "rbUseExisting",
               QStringLiteral("  &Write the new files to the existing achive file"), 20, 270, 400);
  rbUseExisting_->hide();
  edtReuseFileNme_ = new QLineEdit(page);
  edtReuseFileNme_->setObjectName(QStringLiteral("edtReuseFileNme"));
  LimitTyped(edtReuseFileNme_, kReuseNameLength);
  edtReuseFileNme_->setGeometry(140, 294, 180, 24);
  edtReuseFileNme_->hide();
  edtReuseFileNme_->installEventFilter(this);
  AddLabel(page, QStringLiteral("File na&me:"), 46, 295, 90, edtReuseFileNme_)->hide();
  AddLabel(page, QStringLiteral("( Do not include file extension )"), 330, 295, 260)->hide();
  rbDeleteExisting_ = AddRadio(
      page, "rbDeleteExisting",
      QStringLiteral("  &Delete the existing archive files and create a new archive"), 20, 40, 580);
  gbMaintenanceSchedule1_ = new QGroupBox(QStringLiteral("Delete the existing archive"), page);
  gbMaintenanceSchedule1_->setObjectName(QStringLiteral("gbMaintenanceSchedule1"));
  gbMaintenanceSchedule1_->setGeometry(44, 80, 262, 110);
  rbDeleteAfter_ = AddRadio(gbMaintenanceSchedule1_, "rbDeleteAfter",
                            QStringLiteral("&AFTER creating the new archive"), 14, 32, 240);
  rbDeleteAfter_->setChecked(true);
  rbDeleteBefore_ = AddRadio(gbMaintenanceSchedule1_, "rbDeleteBefore",
                             QStringLiteral("&BEFORE creating the new archive"), 14, 66, 240);
  gbMaintenanceSchedule2_ = new QGroupBox(QStringLiteral("Delete Schedule"), page);
  gbMaintenanceSchedule2_->setObjectName(QStringLiteral("gbMaintenanceSchedule2"));
  gbMaintenanceSchedule2_->setGeometry(318, 80, 276, 110);
  rbDeleteWhenRun_ = AddRadio(gbMaintenanceSchedule2_, "rbDeleteWhenRun",
                              QStringLiteral("&Each time the backup job runs"), 14, 32, 250);
  rbDeleteWhenRun_->setChecked(true);
  rbDeleteAfterInterval_ = AddRadio(gbMaintenanceSchedule2_, "rbDeleteAfterInterval",
                                    QStringLiteral("A&fter the archive is"), 14, 66, 150);
  edtDeleteAfter_ = new QLineEdit(gbMaintenanceSchedule2_);
  edtDeleteAfter_->setObjectName(QStringLiteral("edtDeleteAfter"));
  edtDeleteAfter_->setGeometry(166, 65, 44, 24);
  edtDeleteAfter_->setValidator(new TCountValidator(kDeleteAfterLength, edtDeleteAfter_));
  AddLabel(gbMaintenanceSchedule2_, QStringLiteral("da&ys old"), 216, 66, 56, edtDeleteAfter_);
  gbMaintenanceSchedule1_->setEnabled(false);
  gbMaintenanceSchedule2_->setEnabled(false);
  AddChoiceGroup({rbManualDelete_, rbUseExisting_, rbDeleteExisting_});
  AddChoiceGroup({rbDeleteAfter_, rbDeleteBefore_});
  AddChoiceGroup({rbDeleteWhenRun_, rbDeleteAfterInterval_});
  // Only the top choices, the days field, the reuse name and the interval radio affect Next.
  // Switching between After and Before changes nothing here.
  for (QRadioButton* radio : {rbManualDelete_, rbUseExisting_, rbDeleteExisting_})
    connect(radio, &QAbstractButton::toggled, this, [this] { MaintenanceChangeExecute(); });
  connect(edtDeleteAfter_, &QLineEdit::textChanged, this, [this] { MaintenanceChangeExecute(); });
  connect(edtReuseFileNme_, &QLineEdit::textChanged, this, [this] { MaintenanceChangeExecute(); });
  // The days field's rule also depends on which schedule of deletion is chosen.
  connect(rbDeleteAfterInterval_, &QAbstractButton::toggled, this,
          [this] { MaintenanceChangeExecute(); });
  return page;
}

void TfrmKestrin::MaintenanceChangeExecute() {
  if (rbDeleteExisting_->isChecked()) {
    gbMaintenanceSchedule1_->setEnabled(true);
    gbMaintenanceSchedule2_->setEnabled(true);
    edtReuseFileNme_->setEnabled(false);
    // Only the days-old schedule with an empty days field blocks Next. With "Each time" chosen an
    // empty field passes, and SaveJob then stores -1.
    SetNext(!(rbDeleteAfterInterval_->isChecked() && edtDeleteAfter_->text().isEmpty()));
  } else if (rbUseExisting_->isChecked()) {
    gbMaintenanceSchedule1_->setEnabled(false);
    gbMaintenanceSchedule2_->setEnabled(false);
    edtReuseFileNme_->setEnabled(true);
    // Reuse needs a file name; any text will do here.
    SetNext(!edtReuseFileNme_->text().isEmpty());
  } else {
    gbMaintenanceSchedule1_->setEnabled(false);
    gbMaintenanceSchedule2_->setEnabled(false);
    edtReuseFileNme_->setEnabled(false);
    // Manual deletion needs no field, so Next is always allowed.
    SetNext(true);
  }
}

void TfrmKestrin::edtReuseFileNmeExit() {
  // On the name's bytes, so that a stored name keeps them.
  const std::string name = ui::ShownName(*edtReuseFileNme_);
  // A colon also counts as a separator, so a drive prefix is never taken as part of the name.
  const std::size_t separator = name.find_last_of("/\\:");
  const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = name.rfind('.');
  // Only a dot inside the last path element counts. "backup.v2.zip" becomes "backup.v2",
  // "old.d\backup" is kept whole, and ".zip" becomes empty.
  if (dot != std::string::npos && dot >= start)
    ui::ShowName(*edtReuseFileNme_, name.substr(0, dot));
}

}  // namespace kestrin
