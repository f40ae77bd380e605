/*
 * Builds the job wizard's window and walks it through its pages. The constructor builds the start,
 * main and finish pages on the outer stack and puts the nine inner pages, in TPage order, on the
 * inner stack. The Back and Next handlers move through that inner stack, and SetPageTitle then
 * refreshes the header and the help topic, and revalidates the job name and destination pages.
 * Every button runs through ConnectClick, so a button that is shown disabled does nothing. Finish,
 * reject and closeEvent together decide the dialog's result and the TEnd value that End reports.
 */
#include "kestrin/TfrmKestrin.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>

#include "core/DiskUtilities.h"
#include "kestrin/WizardStyle.h"
#include "kestrin/WizardText.h"
#include "platform/Shell.h"
#include "ui/HelpSystem.h"
#include "ui/NameText.h"
#include "ui/Skin.h"

// The window itself: its frame, the main page's header and buttons, the walk
// from page to page and how the window ends. Each inner page, with its
// controls, rule and handlers, lives in a file of its own.

namespace kestrin {

using namespace wizardtext;

namespace {

constexpr int kWidth = 660;
constexpr int kHeight = 480;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;

const char* const kFinishText =
    "The backup job information has been saved successfully\n\r\n\rThe job will run according to "
    "the defined schedule or can be run manually from the main console";

}  // namespace

// driveType_ starts as core::GetPathDriveType; SetDriveTypeQuery can replace it later. The outer
// pages must exist before the first setCurrentWidget call, and the inner page widgets before
// ConnectHandlers and the first SetPage.
TfrmKestrin::TfrmKestrin()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), driveType_(core::GetPathDriveType) {
  setObjectName(QStringLiteral("frmKestrin"));
  setWindowTitle(QStringLiteral("Ostrel Harnet Job Wizard"));
  setModal(true);
  setFixedSize(kWidth, kHeight);
  setStyleSheet(WizardStyleSheet());
  // skin_ keeps the skin that ui::SkinWindow returns for this window.
  skin_ = ui::SkinWindow(*this);

  pcOuter_ = new QStackedWidget(this);
  pcOuter_->setObjectName(QStringLiteral("pcOuter"));
  pcOuter_->setGeometry(0, 0, kWidth, kHeight);
  BuildStartPage();
  BuildMainPage();
  BuildFinishPage();
  pcOuter_->setCurrentWidget(tsStart_);
  // Each inner index equals its TPage value only because BuildMainPage adds the pages in enum
  // order.
  pcInner_->setCurrentIndex(pgJobName);
  ConnectHandlers();
  cbStart_->setFocus();
  // This runs after setFixedSize, so rect() already has the final 660 by 480 size, and the
  // window's centre (330, 240) lands on the centre of the available screen area.
  PlaceOnScreen();
}

void TfrmKestrin::PlaceOnScreen() {
  // The window takes its place before it is first shown. Placed only once
  // it exists, a window manager may report it at the screen's corner, and
  // the lists, calendar and dialogs that open over it would open there.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmKestrin::~TfrmKestrin() {
  FConnection.Close();
}

ui::TBitmapButton* TfrmKestrin::AddButton(QWidget* parent, const char* name, const QString& caption,
                                          int x, int y, int width) {
  ui::TBitmapButton* button = ui::SkinnedButton(parent, caption, x, y, QSize(width, kButtonHeight));
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QLabel* TfrmKestrin::AddLabel(QWidget* parent, const QString& text, int x, int y, int width,
                              QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  // Every label is 22 pixels high. A buddy lets the label's & shortcut move focus to that control.
  label->setGeometry(x, y, width, 22);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QRadioButton* TfrmKestrin::AddRadio(QWidget* parent, const char* name, const QString& text, int x,
                                    int y, int width) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QString::fromLatin1(name));
  radio->setGeometry(x, y, width, 22);
  return radio;
}

void TfrmKestrin::AddChoiceGroup(std::initializer_list<QRadioButton*> buttons) {
  // Radio buttons left to themselves count every radio button below their
  // parent as a rival, those of nested groups too: a click on the selected
  // choice then clears it. A group of its own keeps it selected.
  auto* group = new QButtonGroup(this);
  for (QRadioButton* button : buttons) group->addButton(button);
}

QTableWidget* TfrmKestrin::AddGrid(QWidget* parent, const char* name, const QStringList& headings) {
  // Each grid starts with a single row, before any data is loaded.
  auto* grid = new QTableWidget(1, static_cast<int>(headings.size()), parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels(headings);
  grid->verticalHeader()->hide();
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Cells cannot be edited in place, so rows change only through code.
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->verticalHeader()->setDefaultSectionSize(22);
  // The 8-pixel minimum lets column 0 keep its 12-pixel width; the default minimum would widen it.
  grid->horizontalHeader()->setMinimumSectionSize(8);
  grid->setColumnWidth(0, 12);
  // Right-clicks emit customContextMenuRequested instead of opening a built-in menu.
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  return grid;
}

void TfrmKestrin::BuildStartPage() {
  tsStart_ = new QWidget;
  tsStart_->setObjectName(QStringLiteral("tsStart"));
  auto* title = new QLabel(QStringLiteral("Ostrel Harnet Job Wizard"), tsStart_);
  title->setObjectName(QStringLiteral("lblStartTitle"));
  title->setGeometry(36, 28, 580, 30);
  lblStartMessage_ = new QLabel(tsStart_);
  lblStartMessage_->setObjectName(QStringLiteral("lblStartMessage"));
  lblStartMessage_->setGeometry(36, 80, 588, 280);
  lblStartMessage_->setWordWrap(true);
  lblStartMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblStartMessage_->setStyleSheet(QStringLiteral("font-size: 14px;"));
  cbStart_ = AddButton(tsStart_, "cbStart", QStringLiteral("&Start"), 424, 428, kButtonWidth);
  // As the default button, Start takes Enter on the start page.
  cbStart_->setDefault(true);
  cbCancel_ = AddButton(tsStart_, "cbCancel", QStringLiteral("Cancel"), 532, 428, kButtonWidth);
  pcOuter_->addWidget(tsStart_);
}

void TfrmKestrin::BuildMainPage() {
  tsMain_ = new QWidget;
  tsMain_->setObjectName(QStringLiteral("tsMain"));
  auto* header = new QWidget(tsMain_);
  header->setObjectName(QStringLiteral("pnlHeader"));
  header->setGeometry(24, 14, kInnerWidth, 70);
  header->setToolTip(QStringLiteral("View the Help for this topic"));
  lblPageTitle_ = new QLabel(header);
  lblPageTitle_->setObjectName(QStringLiteral("lblPageTitle"));
  lblPageTitle_->setGeometry(0, 4, 520, 24);
  lblPageDescription_ = new QLabel(header);
  lblPageDescription_->setObjectName(QStringLiteral("lblPageDescription"));
  lblPageDescription_->setGeometry(0, 30, 530, 40);
  lblPageDescription_->setWordWrap(true);
  lblPageDescription_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cbHelp_ = AddButton(header, "cbHelp", QStringLiteral("Help"), kInnerWidth - 64, 4, 64);
  cbHelp_->setToolTip(QStringLiteral("View the Help for this topic"));

  auto* rule = new QFrame(tsMain_);
  rule->setGeometry(24, 88, kInnerWidth, 1);
  rule->setStyleSheet(QStringLiteral("background: #3a80a0;"));

  pcInner_ = new QStackedWidget(tsMain_);
  pcInner_->setObjectName(QStringLiteral("pcInner"));
  pcInner_->setGeometry(24, 98, kInnerWidth, kInnerHeight);
  pcInner_->addWidget(BuildJobNamePage());
  pcInner_->addWidget(BuildDestinationPage());
  pcInner_->addWidget(BuildFoldersPage());
  pcInner_->addWidget(BuildFilesPage());
  pcInner_->addWidget(BuildSchedulePage());
  pcInner_->addWidget(BuildTypePage());
  pcInner_->addWidget(BuildMaintenancePage());
  pcInner_->addWidget(BuildSecurityPage());
  pcInner_->addWidget(BuildSummaryPage());

  cbMainBack_ = AddButton(tsMain_, "cbMainBack", QStringLiteral("< &Back"), 316, 428, kButtonWidth);
  cbMainNext_ = AddButton(tsMain_, "cbMainNext", QStringLiteral("&Next >"), 424, 428, kButtonWidth);
  // Save takes Next's place on the summary page; the covered button is
  // hidden, so that it takes neither focus nor a click.
  cbSave_ = AddButton(tsMain_, "cbSave", QStringLiteral("&Save"), 424, 428, kButtonWidth);
  cbSave_->hide();
  cbMainCancel_ =
      AddButton(tsMain_, "cbMainCancel", QStringLiteral("Cancel"), 532, 428, kButtonWidth);
  // Tab moves from Back to Next to Save to Cancel; whichever of Next and Save is hidden is
  // skipped.
  setTabOrder(cbMainBack_, cbMainNext_);
  setTabOrder(cbMainNext_, cbSave_);
  setTabOrder(cbSave_, cbMainCancel_);
  pcOuter_->addWidget(tsMain_);
}

void TfrmKestrin::BuildFinishPage() {
  tsFinish_ = new QWidget;
  tsFinish_->setObjectName(QStringLiteral("tsFinish"));
  auto* title = new QLabel(QStringLiteral("Ostrel Harnet Job Wizard"), tsFinish_);
  title->setObjectName(QStringLiteral("lblStartTitle"));
  title->setGeometry(36, 28, 580, 30);
  QString finish = QString::fromLatin1(kFinishText);
  // Dropping every '\r' turns each "\n\r\n\r" into "\n\n", so the label shows a blank line between
  // the two sentences.
  finish.remove(QLatin1Char('\r'));
  lblFinish_ = new QLabel(finish, tsFinish_);
  lblFinish_->setObjectName(QStringLiteral("lblFinish"));
  lblFinish_->setGeometry(36, 80, 588, 280);
  lblFinish_->setWordWrap(true);
  lblFinish_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblFinish_->setStyleSheet(QStringLiteral("font-size: 14px;"));
  cbClose_ = AddButton(tsFinish_, "cbClose", QStringLiteral("&Close"), 532, 428, kButtonWidth);
  cbClose_->setDefault(true);
  pcOuter_->addWidget(tsFinish_);
}

void TfrmKestrin::ConnectClick(ui::TBitmapButton* button, std::function<void()> handler) {
  // A skinned button still delivers its click while it is shown disabled.
  connect(button, &QPushButton::clicked, this, [button, handler = std::move(handler)] {
    // The lambda holds the button pointer, so the enabled check reads the button's state at click
    // time, not at connect time.
    if (button->ButtonIsEnabled()) handler();
  });
}

void TfrmKestrin::ConnectHandlers() {
  ConnectClick(cbStart_, [this] { cbStartClick(); });
  ConnectClick(cbCancel_, [this] { reject(); });
  ConnectClick(cbMainCancel_, [this] { reject(); });
  ConnectClick(cbMainNext_, [this] { cbMainNextClick(); });
  ConnectClick(cbMainBack_, [this] { cbMainBackClick(); });
  ConnectClick(cbSave_, [this] { cbSaveClick(); });
  ConnectClick(cbHelp_, [this] { cbHelpClick(); });
  // Close is on the finish page, reached only after a save, so it ends the dialog as Saved and
  // Accepted.
  ConnectClick(cbClose_, [this] { Finish(TEnd::Saved); });
}

// ---- the mode that ShowWizard sets ----

bool TfrmKestrin::EditMode() const {
  // The mode comes from Wizard(), which ShowWizard fills, not from this window's own fields.
  return Wizard().EditMode;
}

QString TfrmKestrin::JobId() const {
  return Q(Wizard().WizardJob.JobId);
}

void TfrmKestrin::FillNewJobDefaults() {
  ui::ShowName(*edtDestination_, Wizard().WizardSettings.BackupPath);
  const QDateTime now = QDateTime::currentDateTime();
  dtNextRunDate_->setDate(now.date());
  // The time is rebuilt from hour, minute and second, which drops the milliseconds of the current
  // time.
  dtNextRunTime_->setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
  cbIntervalType_->setCurrentIndex(1);
  edtIntervalCount_->setText(QStringLiteral("1"));
}

// ---- ending ----

void TfrmKestrin::Finish(TEnd end) {
  end_ = end;
  // Cancelled and Failed both give Rejected; only End() tells them apart.
  done(end == TEnd::Saved ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmKestrin::reject() {
  // Escape, the Cancel buttons and closing all cancel; a failure or a save
  // recorded before keeps its own end.
  if (end_ != TEnd::Failed && end_ != TEnd::Saved) end_ = TEnd::Cancelled;
  // Finish calls done() directly, not reject(), so a Failed or Saved end set through Finish
  // reaches this override only through a later close or Escape.
  QDialog::reject();
}

void TfrmKestrin::closeEvent(QCloseEvent* event) {
  // After a save, the base handler would reject a dialog that is still visible and replace the
  // Accepted result. This path lets the window close with that result kept.
  if (result() == QDialog::Accepted && end_ == TEnd::Saved) {
    event->accept();
    return;
  }
  QDialog::closeEvent(event);
}

// ---- navigation ----

TfrmKestrin::TPage TfrmKestrin::ActivePage() const {
  // The cast relies on the inner stack's order matching TPage.
  return static_cast<TPage>(pcInner_->currentIndex());
}

void TfrmKestrin::ShowMainPage() {
  pcOuter_->setCurrentWidget(tsMain_);
  SetPage(pgJobName);
  SetPageTitle();
}

void TfrmKestrin::SetPage(TPage page) {
  pcInner_->setCurrentIndex(page);
  const bool summary = page == pgSummary;
  // Exactly one of Save and Next is shown on the button slot they share.
  cbSave_->setVisible(summary);
  cbMainNext_->setVisible(!summary);
}

void TfrmKestrin::SetNext(bool enabled) {
  cbMainNext_->SetButtonIsEnabled(enabled);
}

void TfrmKestrin::cbMainNextClick() {
  // This handler is public and may be called directly, not only through ConnectClick, so it checks
  // the enabled state again.
  if (!cbMainNext_->ButtonIsEnabled()) return;
  switch (ActivePage()) {
    case pgJobName:
      // The job name and destination pages are not validated here: SetPageTitle, at the end,
      // revalidates both after the switch.
      SetPage(pgDestination);
      break;
    case pgDestination:
      cbMainNext_->setFocus();
      SetPage(pgFolders);
      break;
    case pgFolders:
      cbMainNext_->setFocus();
      SetPage(pgFiles);
      break;
    case pgFiles:
      SetPage(pgSchedule);
      ScheduleChangeExecute();
      break;
    case pgSchedule:
      SetPage(pgType);
      break;
    case pgType:
      // MaintenanceChangeExecute runs before the maintenance page becomes current, unlike
      // ScheduleChangeExecute, which runs after its page is set.
      MaintenanceChangeExecute();
      SetPage(pgMaintenance);
      break;
    case pgMaintenance:
      SecurityChangeExecute();
      SetPage(pgSecurity);
      break;
    case pgSecurity:
      // The summary grid is filled from the controls' current values each time the summary is
      // entered, so changes made after going Back appear there.
      FillSummary();
      SetPage(pgSummary);
      cbSave_->setFocus();
      break;
    case pgSummary:
      // On the summary page Next is hidden and Save does the work, so this returns without
      // refreshing the title.
      return;
  }
  SetPageTitle();
}

void TfrmKestrin::cbMainBackClick() {
  if (!cbMainBack_->ButtonIsEnabled()) return;
  switch (ActivePage()) {
    case pgSummary:
      SetPage(pgSecurity);
      break;
    case pgSecurity:
      SetPage(pgMaintenance);
      break;
    case pgMaintenance:
      SetPage(pgType);
      break;
    case pgType:
      SetPage(pgSchedule);
      ScheduleChangeExecute();
      break;
    case pgSchedule:
      SetPage(pgFiles);
      break;
    case pgFiles:
      SetPage(pgFolders);
      break;
    case pgFolders:
      SetPage(pgDestination);
      break;
    case pgDestination:
      SetPage(pgJobName);
      break;
    case pgJobName:
      // Back from the first inner page leaves the main page. SetPageTitle below then returns at
      // once, because the outer page is no longer tsMain_.
      pcOuter_->setCurrentWidget(tsStart_);
      cbStart_->setFocus();
      break;
  }
  // The page being returned to was passed before, so Next is enabled. SetPageTitle runs after
  // this, and its checks for the job name and destination pages can disable it again.
  SetNext(true);
  SetPageTitle();
}

void TfrmKestrin::SetPageTitle() {
  // The header belongs to the main page only, so this does nothing while the start or finish page
  // is showing.
  if (pcOuter_->currentWidget() != tsMain_) return;
  struct TTitle {
    const char* title;
    const char* description;
    int topic;
  };
  // There are nine entries, indexed by TPage; their order must stay in step with the enum and the
  // inner stack. topic is the help topic that cbHelpClick opens.
  static const TTitle titles[] = {
      {"Job Identification",
       "Enter a unique job name and description to identify the job in the Main Console", 302},
      {"Backup File Destination",
       "Enter the backup file name prefix and the location where the backup files are to be "
       "created",
       303},
      {"Select Folders",
       "Select the Folders to include in the backup. All new files added to these folders will "
       "automatically be included in future backup operations",
       304},
      {"Select Files", "Select specific files to be included in the backup", 305},
      {"Backup Schedule",
       "The backup job can be scheduled to run at a specific interval or run manually from the "
       "main console",
       306},
      {"Backup Type",
       "Indicate if the backup will include all files or only those that have changed", 307},
      {"Backup Maintenance", "Indicate if the archives will be automatically deleted  by Harnet",
       308},
      {"Security", "For added secturity password protection can be added to the archive files",
       309},
      {"Summary",
       "These are the parameters selected for the backup. Use the <Back> button to make any "
       "changes",
       301},
  };
  const TPage page = ActivePage();
  const TTitle& title = titles[page];
  lblPageTitle_->setText(QString::fromLatin1(title.title));
  QString description = QString::fromLatin1(title.description);
  // The description changes only when an existing job is edited after being opened from the file
  // manager.
  if (page == pgJobName && Wizard().EditMode && Wizard().OpenedFromExplorer)
    description = QStringLiteral("Select the job to add the folders and files to");
  lblPageDescription_->setText(description);
  FHelpTopic = title.topic;
  if (page == pgJobName) {
    // isVisibleTo(this) checks visibility relative to the dialog, so it gives the right answer for
    // whichever job name control ShowJobList left in place.
    if (edtJobName_->isVisibleTo(this))
      edtJobName_->setFocus();
    else
      cbxJobName_->setFocus();
    JobNameValidateExecute();
  } else if (page == pgDestination) {
    edtBackupFilename_->setFocus();
    DestinationValidateExecute();
  }
}

namespace {

// Anchors the folder of the library the wizard was loaded from: its help
// pages are beside it.
void HelpAnchor() {}

}  // namespace

void TfrmKestrin::cbHelpClick() {
  // The help file is looked up on each click, in the folder of the module that contains
  // HelpAnchor. FHelpTopic is 0 until SetPageTitle first runs on the main page.
  const ui::THelpFile help(platform::ModuleFolder(reinterpret_cast<const void*>(&HelpAnchor)));
  help.ShowTopic(FHelpTopic);
}

bool TfrmKestrin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The destination field is read-only, so Enter in it opens the folder selection, and the key
    // is consumed so it does not also press the default button.
    if (watched == edtDestination_ && enter) {
      cbBrowseClick();
      return true;
    }
    // When PasswordPlaceholderKey accepts the key, it is consumed before the password field sees
    // it.
    if (watched == edtPassword_ && PasswordPlaceholderKey(key)) return true;
  } else if (event->type() == QEvent::FocusOut && watched == edtReuseFileNme_) {
    // Leaving the reuse field runs its exit handler, and the focus event still goes on to the base
    // filter.
    edtReuseFileNmeExit();
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kestrin
