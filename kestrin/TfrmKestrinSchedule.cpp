/*
 * Builds the schedule page and keeps Next in step with it. Manual running is the default and
 * disables the whole schedule group. Scheduled running enables the group, with a date and time of
 * the next run and an optional repeat count and unit. The date and time editors take their display
 * formats from the platform's short date and long time settings. ScheduleChangeExecute runs on
 * every change to these controls and judges whether Next is allowed. SaveJob stores the unit as
 * the combo's index.
 */
#include "kestrin/DateTimeFormat.h"
#include "kestrin/InputFilters.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardText.h"

// The schedule page: a job run by hand, or scheduled from a date and time
// and repeated every so many hours, days, weeks or months.

namespace kestrin {

using namespace wizardtext;

QWidget* TfrmKestrin::BuildSchedulePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsSchedule"));
  rbManualRun_ = AddRadio(
      page, "rbManualRun",
      QStringLiteral("  the backup job will be run &MANUALLY from the main console"), 20, 10, 580);
  // The connections are made after this default is set, so building the page runs no handler.
  rbManualRun_->setChecked(true);
  rbScheduledRun_ = AddRadio(
      page, "rbScheduledRun",
      QStringLiteral("  the backup job will be &SCHEDULED to run at the following interval"), 20,
      40, 580);
  gbSchedule_ = new QGroupBox(QStringLiteral("Schedule"), page);
  gbSchedule_->setObjectName(QStringLiteral("gbSchedule"));
  gbSchedule_->setGeometry(44, 78, 540, 178);
  auto* nextRun = AddLabel(gbSchedule_, QStringLiteral("Next Scheduled Run:"), 18, 28, 200);
  nextRun->setObjectName(QStringLiteral("lblNextRun"));
  const platform::FormatSettings format = platform::CurrentFormatSettings();
  dtNextRunDate_ = new QDateEdit(gbSchedule_);
  dtNextRunDate_->setObjectName(QStringLiteral("dtNextRunDate"));
  dtNextRunDate_->setDisplayFormat(QtDateTimeFormat(format.ShortDateFormat));
  dtNextRunDate_->setCalendarPopup(true);
  dtNextRunDate_->setGeometry(96, 60, 150, 24);
  auto* dateLabel = AddLabel(gbSchedule_, QStringLiteral("D&ate:"), 40, 61, 54, dtNextRunDate_);
  dateLabel->setObjectName(QStringLiteral("lblDate"));
  dtNextRunTime_ = new QTimeEdit(gbSchedule_);
  dtNextRunTime_->setObjectName(QStringLiteral("dtNextRunTime"));
  dtNextRunTime_->setDisplayFormat(QtDateTimeFormat(format.LongTimeFormat));
  dtNextRunTime_->setGeometry(336, 60, 150, 24);
  auto* timeLabel = AddLabel(gbSchedule_, QStringLiteral("Tim&e:"), 280, 61, 54, dtNextRunTime_);
  timeLabel->setObjectName(QStringLiteral("lblTime"));
  cbxRepeat_ = new QCheckBox(QStringLiteral("&Repeat job every"), gbSchedule_);
  cbxRepeat_->setObjectName(QStringLiteral("cbxRepeat"));
  cbxRepeat_->setGeometry(18, 112, 160, 24);
  edtIntervalCount_ = new QLineEdit(gbSchedule_);
  edtIntervalCount_->setObjectName(QStringLiteral("edtIntervalCount"));
  edtIntervalCount_->setGeometry(182, 112, 72, 24);
  edtIntervalCount_->setValidator(new TCountValidator(kIntervalCountLength, edtIntervalCount_));
  cbIntervalType_ = new QComboBox(gbSchedule_);
  cbIntervalType_->setObjectName(QStringLiteral("cbIntervalType"));
  cbIntervalType_->addItems({QStringLiteral("hours"), QStringLiteral("days"),
                             QStringLiteral("weeks"), QStringLiteral("months"), QString()});
  cbIntervalType_->setCurrentIndex(-1);
  cbIntervalType_->setGeometry(264, 112, 120, 24);
  AddChoiceGroup({rbManualRun_, rbScheduledRun_});
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(rbManualRun_), static_cast<QAbstractButton*>(rbScheduledRun_),
        static_cast<QAbstractButton*>(cbxRepeat_)})
    connect(button, &QAbstractButton::toggled, this, [this] { ScheduleChangeExecute(); });
  connect(dtNextRunDate_, &QDateEdit::dateChanged, this, [this] { ScheduleChangeExecute(); });
  connect(dtNextRunTime_, &QTimeEdit::timeChanged, this, [this] { ScheduleChangeExecute(); });
  connect(edtIntervalCount_, &QLineEdit::textChanged, this, [this] { ScheduleChangeExecute(); });
  connect(cbIntervalType_, &QComboBox::currentIndexChanged, this,
          [this] { ScheduleChangeExecute(); });
  return page;
}

void TfrmKestrin::ScheduleChangeExecute() {
  const QList<QLabel*> labels = gbSchedule_->findChildren<QLabel*>();
  if (rbManualRun_->isChecked()) {
    // Disabling the group disables every control inside it, so no field needs its own change here.
    gbSchedule_->setEnabled(false);
    SetNext(true);
    return;
  }
  gbSchedule_->setEnabled(true);
  // The repeat box is enabled again explicitly when the group comes back.
  cbxRepeat_->setEnabled(true);
  const bool repeat = cbxRepeat_->isChecked();
  edtIntervalCount_->setEnabled(repeat);
  cbIntervalType_->setEnabled(repeat);
  // Only a repeating schedule needs a count and a unit: "3" with "days" enables Next, while "3"
  // with no unit does not. The date and time are not checked here.
  SetNext(!repeat ||
          (!edtIntervalCount_->text().isEmpty() && !cbIntervalType_->currentText().isEmpty()));
}

}  // namespace kestrin
