/*
 * Builds the job name page and decides which name control counts. A new job is named in a line
 * edit. When both EditMode and OpenedFromExplorer are set, a combo of existing jobs takes the same
 * place instead. ShowJobList swaps which of the two is visible, and JobNameText, JobNameBytes and
 * JobNameValidateExecute read whichever one that state selects. JobChoice maps the combo's index
 * into FJobIds, loads that job and then adds the shell's selection to its lists.
 */
#include "kestrin/InputFilters.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardText.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"

// The job name page: the new job's name and description, or, when the
// shell's selection is added to an existing job, the choice of that job.

namespace kestrin {

using namespace wizardtext;

QWidget* TfrmKestrin::BuildJobNamePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsJobName"));
  edtJobName_ = new QLineEdit(page);
  edtJobName_->setObjectName(QStringLiteral("edtJobName"));
  LimitTyped(edtJobName_, kJobNameLength);
  edtJobName_->setGeometry(140, 24, 320, 24);
  cbxJobName_ = new QComboBox(page);
  cbxJobName_->setObjectName(QStringLiteral("cbxJobName"));
  // Both controls share one spot; ShowJobList keeps exactly one of them visible.
  cbxJobName_->setGeometry(140, 24, 320, 24);
  cbxJobName_->hide();
  auto* nameLabel = AddLabel(page, QStringLiteral("&Job Name:"), 20, 25, 110, edtJobName_);
  nameLabel->setObjectName(QStringLiteral("lblJobName"));
  memoDescription_ = new TDescriptionMemo(kDescriptionLength, page);
  memoDescription_->setObjectName(QStringLiteral("memoDescription"));
  memoDescription_->setGeometry(140, 66, 440, 130);
  memoDescription_->setTabChangesFocus(true);
  AddLabel(page, QStringLiteral("&Description:"), 20, 67, 110, memoDescription_);
  connect(edtJobName_, &QLineEdit::textChanged, this, [this] { JobNameValidateExecute(); });
  // activated fires on every choice by the user, including a choice of the job already loaded;
  // JobChoice returns early for that case.
  connect(cbxJobName_, &QComboBox::activated, this, [this] { JobNameValidateExecute(); });
  return page;
}

void TfrmKestrin::ShowJobList(bool jobList) {
  cbxJobName_->setVisible(jobList);
  edtJobName_->setVisible(!jobList);
  if (auto* label = findChild<QLabel*>(QStringLiteral("lblJobName")))
    label->setBuddy(jobList ? static_cast<QWidget*>(cbxJobName_) : edtJobName_);
}

QString TfrmKestrin::JobNameText() const {
  const TWizardState& wizard = Wizard();
  return wizard.EditMode && wizard.OpenedFromExplorer ? cbxJobName_->currentText()
                                                      : edtJobName_->text();
}

std::string TfrmKestrin::JobNameBytes() const {
  const TWizardState& wizard = Wizard();
  if (!(wizard.EditMode && wizard.OpenedFromExplorer)) return ui::ShownName(*edtJobName_);
  // The chosen job keeps its stored name.
  const QVariant stored = cbxJobName_->currentData();
  // An item without stored data gives its shown text as UTF-8.
  return stored.isValid() ? ui::NameBytes(stored) : cbxJobName_->currentText().toStdString();
}

void TfrmKestrin::JobNameValidateExecute() {
  const TWizardState& wizard = Wizard();
  if (wizard.EditMode && wizard.OpenedFromExplorer) {
    JobChoice();
    return;
  }
  // Any non-empty text enables Next, whitespace included.
  SetNext(!edtJobName_->text().isEmpty());
}

void TfrmKestrin::JobChoice() {
  TWizardState& wizard = Wizard();
  try {
    const int index = cbxJobName_->currentIndex();
    // The index is -1 when nothing is chosen. The check also requires the combo's items and
    // FJobIds to line up one for one.
    if (index < 0 || index >= static_cast<int>(FJobIds.size())) {
      SetNext(false);
      return;
    }
    const std::string& jobId = FJobIds[static_cast<std::size_t>(index)];
    // Choosing the loaded job again neither reloads it nor adds the shell's selection twice, and
    // Next is left as it was.
    if (jobId == wizard.WizardJob.JobId) return;
    // The id stays set even if loading fails, and SaveJob later reads it.
    wizard.WizardJob.JobId = jobId;
    try {
      if (!LoadExistingJob()) {
        SetNext(false);
        return;
      }
    } catch (const std::exception& error) {
      platform::ShowError("Loading the selected jobs information caused an error: " +
                          ErrorText(error));
      SetNext(false);
      return;
    }
    try {
      // A failure here only warns: the job itself loaded, so Next is still enabled.
      AddFileList(wizard.ExplorerFileList);
    } catch (const std::exception& error) {
      platform::ShowError(
          "Error adding the selected folders and files to the job: " + ErrorText(error) +
          ". All the selected files and folders may not be shown.");
    }
    SetNext(true);
  } catch (const std::exception& error) {
    platform::ShowError("Loading the existing information for the selected job caused an error: " +
                        ErrorText(error));
    SetNext(false);
  }
}

}  // namespace kestrin
