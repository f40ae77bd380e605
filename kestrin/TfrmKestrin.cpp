#include "kestrin/TfrmKestrin.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <charconv>
#include <set>

#include "core/DataAccess.h"
#include "core/DiskUtilities.h"
#include "core/Ids.h"
#include "core/JobRows.h"
#include "core/JobSelectionRows.h"
#include "core/SchemaUpgrade.h"
#include "core/Scrambler.h"
#include "kestrin/InputFilters.h"
#include "kestrin/TfrmFolder.h"
#include "kestrin/WizardStyle.h"
#include "platform/Drives.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "ui/HelpSystem.h"
#include "ui/Skin.h"

namespace kestrin {

namespace {

constexpr int kWidth = 660;
constexpr int kHeight = 480;
constexpr int kInnerWidth = 612;
constexpr int kInnerHeight = 318;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 28;
constexpr int kMaxDestinationLength = 244;
const QString kNewId = QStringLiteral("New");
const QString kPasswordPlaceholder = QStringLiteral("***************");

const char* const kFinishText =
    "The backup job information has been saved successfully\n\r\n\rThe job will run according to "
    "the defined schedule or can be run manually from the main console";

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string S(const QString& text) {
  return text.toStdString();
}

// Trim as the class library does: blanks and control characters at both ends.
QString TrimText(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= ' ') ++first;
  while (last > first && text[last - 1].unicode() <= ' ') --last;
  return text.mid(first, last - first);
}

// The folder part of a path with its trailing separator, and the bare name.
QString FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash + 1);
}
QString NameOf(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

platform::TDateTime ToDateTime(const QDate& date) {
  return platform::EncodeDate(date.year(), date.month(), date.day());
}
platform::TDateTime ToTime(const QTime& time) {
  return platform::EncodeTime(time.hour(), time.minute(), time.second());
}
QDate ToQDate(platform::TDateTime value) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(value, year, month, day);
  return QDate(year, month, day);
}
QTime ToQTime(platform::TDateTime value) {
  int hour = 0, minute = 0, second = 0, ms = 0;
  platform::DecodeTime(value, hour, minute, second, ms);
  return QTime(hour, minute, second);
}

std::string ErrorText(const std::exception& error) {
  return error.what();
}

// The class library's StrToInt: decimal digits with an optional sign.
bool ToInteger(const QString& text, std::int64_t& value) {
  const std::string digits = S(text);
  const char* end = digits.data() + digits.size();
  const char* begin = digits.data();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && begin != end;
}

// A stored folder row's id: the database's number.
std::int64_t FolderIdOf(const QString& id) {
  std::int64_t number = 0;
  if (!ToInteger(id, number))
    throw platform::Exception("'" + S(id) + "' is not a valid integer value");
  return number;
}

}  // namespace

QString QtDateTimeFormat(std::string_view format) {
  const platform::FormatSettings settings = platform::CurrentFormatSettings();
  QString result;
  QString literal;
  auto flushLiteral = [&] {
    if (literal.isEmpty()) return;
    result += QLatin1Char('\'') + literal + QLatin1Char('\'');
    literal.clear();
  };
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  auto startsWith = [&](std::size_t i, std::string_view word) {
    if (format.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if (lower(format[i + k]) != word[k]) return false;
    return true;
  };
  bool afterHour = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char l = lower(c);
    if (startsWith(i, "am/pm") || startsWith(i, "ampm") || startsWith(i, "a/p")) {
      flushLiteral();
      result += std::islower(static_cast<unsigned char>(c)) && !startsWith(i, "ampm")
                    ? QStringLiteral("ap")
                    : QStringLiteral("AP");
      i += startsWith(i, "am/pm") ? 5 : startsWith(i, "ampm") ? 4 : 3;
      continue;
    }
    std::size_t run = 1;
    while (i + run < format.size() && lower(format[i + run]) == l) ++run;
    if (c == '\'' || c == '"') {
      const std::size_t end = format.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? format.size() : end;
      literal += Q(format.substr(i + 1, stop - i - 1));
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    QString piece;
    switch (l) {
      case 'd':
        piece = QString(std::min<std::size_t>(run, 4), QLatin1Char('d'));
        break;
      case 'y':
        piece = run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        break;
      case 'm':
        piece = afterHour && run <= 2 ? QString(run, QLatin1Char('m'))
                                      : QString(std::min<std::size_t>(run, 4), QLatin1Char('M'));
        break;
      case 'h':
        piece = QString(std::min<std::size_t>(run, 2), QLatin1Char('h'));
        break;
      case 'n':
        piece = QString(std::min<std::size_t>(run, 2), QLatin1Char('m'));
        break;
      case 's':
        piece = QString(std::min<std::size_t>(run, 2), QLatin1Char('s'));
        break;
      case 'z':
        piece = run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
        break;
      default:
        break;
    }
    if (!piece.isEmpty()) {
      flushLiteral();
      result += piece;
      afterHour =
          l == 'h' || (afterHour && (l != 'm' && l != 'n' && l != 's' && l != 'd' && l != 'y'));
      if (l == 'm' || l == 'n') afterHour = false;
      i += run;
      continue;
    }
    if (c == '/')
      literal += QLatin1Char(settings.DateSeparator);
    else if (c == ':')
      literal += QLatin1Char(settings.TimeSeparator);
    else
      literal += QLatin1Char(c);
    ++i;
  }
  flushLiteral();
  return result;
}

TfrmKestrin::TfrmKestrin()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), driveType_(core::GetPathDriveType) {
  setObjectName(QStringLiteral("frmKestrin"));
  setWindowTitle(QStringLiteral("Ostrel Harnet Job Wizard"));
  setModal(true);
  setFixedSize(kWidth, kHeight);
  setStyleSheet(WizardStyleSheet());
  skin_ = ui::SkinWindow(*this);

  pcOuter_ = new QStackedWidget(this);
  pcOuter_->setObjectName(QStringLiteral("pcOuter"));
  pcOuter_->setGeometry(0, 0, kWidth, kHeight);
  BuildStartPage();
  BuildMainPage();
  BuildFinishPage();
  pcOuter_->setCurrentWidget(tsStart_);
  pcInner_->setCurrentIndex(pgJobName);
  ConnectHandlers();
  cbStart_->setFocus();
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

QTableWidget* TfrmKestrin::AddGrid(QWidget* parent, const char* name, const QStringList& headings) {
  auto* grid = new QTableWidget(1, static_cast<int>(headings.size()), parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels(headings);
  grid->verticalHeader()->hide();
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->verticalHeader()->setDefaultSectionSize(22);
  grid->horizontalHeader()->setMinimumSectionSize(8);
  grid->setColumnWidth(0, 12);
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

QWidget* TfrmKestrin::BuildJobNamePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsJobName"));
  edtJobName_ = new QLineEdit(page);
  edtJobName_->setObjectName(QStringLiteral("edtJobName"));
  edtJobName_->setMaxLength(50);
  edtJobName_->setGeometry(140, 24, 320, 24);
  cbxJobName_ = new QComboBox(page);
  cbxJobName_->setObjectName(QStringLiteral("cbxJobName"));
  cbxJobName_->setGeometry(140, 24, 320, 24);
  cbxJobName_->hide();
  auto* nameLabel = AddLabel(page, QStringLiteral("&Job Name:"), 20, 25, 110, edtJobName_);
  nameLabel->setObjectName(QStringLiteral("lblJobName"));
  memoDescription_ = new QPlainTextEdit(page);
  memoDescription_->setObjectName(QStringLiteral("memoDescription"));
  memoDescription_->setGeometry(140, 66, 440, 130);
  memoDescription_->setTabChangesFocus(true);
  memoDescription_->installEventFilter(this);
  AddLabel(page, QStringLiteral("&Description:"), 20, 67, 110, memoDescription_);
  return page;
}

QWidget* TfrmKestrin::BuildDestinationPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsDestination"));
  edtBackupFilename_ = new QLineEdit(QStringLiteral("OSTRELBACKUP"), page);
  edtBackupFilename_->setObjectName(QStringLiteral("edtBackupFilename"));
  edtBackupFilename_->setMaxLength(50);
  edtBackupFilename_->setGeometry(160, 24, 220, 24);
  edtBackupFilename_->setValidator(new TPrefixValidator(edtBackupFilename_));
  AddLabel(page, QStringLiteral("&Filename Prefix:"), 20, 25, 136, edtBackupFilename_);
  AddLabel(page, QStringLiteral("ex:"), 392, 25, 26);
  lblFilenameEx_ = AddLabel(page, QStringLiteral("OSTRELBACKUP0001.VMQ"), 420, 25, 190);
  lblFilenameEx_->setObjectName(QStringLiteral("lblFilenameEx"));
  edtDestination_ = new QLineEdit(page);
  edtDestination_->setObjectName(QStringLiteral("edtDestination"));
  edtDestination_->setMaxLength(255);
  edtDestination_->setReadOnly(true);
  edtDestination_->setGeometry(20, 100, 470, 24);
  edtDestination_->installEventFilter(this);
  AddLabel(page, QStringLiteral("&Destination Directory:"), 20, 74, 220, edtDestination_);
  cbBrowse_ = AddButton(page, "cbBrowse", QStringLiteral("B&rowse"), 500, 98, 92);
  return page;
}

QWidget* TfrmKestrin::BuildFoldersPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsFolders"));
  gridFolders_ = AddGrid(page, "gridFolders",
                         {QString(), QStringLiteral("Folder"), QStringLiteral("Include"),
                          QStringLiteral("Exclude"), QStringLiteral("Folder ID")});
  gridFolders_->setGeometry(0, 0, kInnerWidth, 272);
  gridFolders_->setColumnWidth(1, 316);
  gridFolders_->setColumnWidth(2, 140);
  gridFolders_->setColumnWidth(3, 140);
  gridFolders_->setColumnHidden(4, true);
  cbAddFolder_ = AddButton(page, "cbAddFolder", QStringLiteral("&Add Folder"), 382, 284, 112);
  cdDeleteFolder_ =
      AddButton(page, "cdDeleteFolder", QStringLiteral("&Delete Folder"), 500, 284, 112);
  mnuFolders_ = new QMenu(this);
  mnuFolders_->setObjectName(QStringLiteral("mnuFolders"));
  return page;
}

QWidget* TfrmKestrin::BuildFilesPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsFiles"));
  gridFiles_ = AddGrid(page, "gridFiles",
                       {QString(), QStringLiteral("File Name"), QStringLiteral("Folder"),
                        QStringLiteral("File ID")});
  gridFiles_->setGeometry(0, 0, kInnerWidth, 272);
  gridFiles_->setColumnWidth(1, 200);
  gridFiles_->setColumnWidth(2, 396);
  gridFiles_->setColumnHidden(3, true);
  cbAddFile_ = AddButton(page, "cbAddFile", QStringLiteral("&Add Files"), 382, 284, 112);
  cbDeleteFile_ = AddButton(page, "cbDeleteFile", QStringLiteral("&Delete Files"), 500, 284, 112);
  mnuFiles_ = new QMenu(this);
  mnuFiles_->setObjectName(QStringLiteral("mnuFiles"));
  return page;
}

QWidget* TfrmKestrin::BuildSchedulePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsSchedule"));
  rbManualRun_ = AddRadio(
      page, "rbManualRun",
      QStringLiteral("  the backup job will be run &MANUALLY from the main console"), 20, 10, 580);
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
  return page;
}

QWidget* TfrmKestrin::BuildTypePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsType"));
  rbIncremental_ =
      AddRadio(page, "rbIncremental", QStringLiteral("  &Incremental Backup"), 20, 20, 400);
  AddLabel(page,
           QStringLiteral("Only the files which have changed since the last time the backup was "
                          "run will"),
           46, 46, 560);
  AddLabel(page, QStringLiteral("be included in the backup"), 46, 66, 560);
  rbComplete_ = AddRadio(page, "rbComplete", QStringLiteral("  Co&mplete Backup"), 20, 116, 400);
  rbComplete_->setChecked(true);
  AddLabel(page,
           QStringLiteral("All files will be included each time the backup runs regardless of "
                          "whether they"),
           46, 142, 560);
  AddLabel(page, QStringLiteral("have changed since the last time the backup ran"), 46, 162, 560);
  return page;
}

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
  edtReuseFileNme_->setMaxLength(25);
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
  return page;
}

QWidget* TfrmKestrin::BuildSecurityPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsSecurity"));
  cbxPassword_ = new QCheckBox(QStringLiteral("&Password protect the archive files"), page);
  cbxPassword_->setObjectName(QStringLiteral("cbxPassword"));
  cbxPassword_->setGeometry(20, 20, 400, 24);
  edtPassword_ = new QLineEdit(page);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  edtPassword_->setMaxLength(kPasswordLength);
  edtPassword_->setEchoMode(QLineEdit::Password);
  edtPassword_->setGeometry(140, 60, 200, 24);
  edtPassword_->setValidator(new TPasswordValidator(edtPassword_));
  edtPassword_->setEnabled(false);
  edtPassword_->installEventFilter(this);
  AddLabel(page, QStringLiteral("Pass&word:"), 46, 61, 90, edtPassword_);
  AddLabel(page, QStringLiteral("(5 to 15 characters)"), 350, 61, 200);
  gbSecurity_ = new QGroupBox(QStringLiteral("Security Level"), page);
  gbSecurity_->setObjectName(QStringLiteral("gbSecurity"));
  gbSecurity_->setGeometry(44, 104, 540, 112);
  rbNormalSecurity_ =
      AddRadio(gbSecurity_, "rbNormalSecurity", QStringLiteral("&Normal"), 16, 32, 120);
  rbNormalSecurity_->setChecked(true);
  AddLabel(gbSecurity_, QStringLiteral("Files can be restored without the password"), 150, 32, 370);
  rbEnhancedSecurity_ =
      AddRadio(gbSecurity_, "rbEnhancedSecurity", QStringLiteral("&Enhanced"), 16, 70, 120);
  AddLabel(gbSecurity_, QStringLiteral("The password is required to restore files"), 150, 70, 370);
  gbSecurity_->setEnabled(false);
  return page;
}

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
  gridSummary_->setColumnWidth(1, kInnerWidth - 92);
  gridSummary_->verticalHeader()->setDefaultSectionSize(kInnerHeight / kSummaryRowCount);
  gridSummary_->setStyleSheet(
      QStringLiteral("QTableWidget { background: transparent; color: white;"
                     " border: none; }"));
  for (int row = 0; row < kSummaryRowCount; ++row)
    for (int column = 0; column < 2; ++column)
      gridSummary_->setItem(row, column, new QTableWidgetItem);
  return page;
}

void TfrmKestrin::ConnectHandlers() {
  auto guarded = [](ui::TBitmapButton* button, auto handler) {
    return [button, handler] {
      if (button->ButtonIsEnabled()) handler();
    };
  };
  connect(cbStart_, &QPushButton::clicked, this, guarded(cbStart_, [this] { cbStartClick(); }));
  connect(cbCancel_, &QPushButton::clicked, this, guarded(cbCancel_, [this] { reject(); }));
  connect(cbMainCancel_, &QPushButton::clicked, this, guarded(cbMainCancel_, [this] { reject(); }));
  connect(cbMainNext_, &QPushButton::clicked, this,
          guarded(cbMainNext_, [this] { cbMainNextClick(); }));
  connect(cbMainBack_, &QPushButton::clicked, this,
          guarded(cbMainBack_, [this] { cbMainBackClick(); }));
  connect(cbSave_, &QPushButton::clicked, this, guarded(cbSave_, [this] { cbSaveClick(); }));
  connect(cbHelp_, &QPushButton::clicked, this, guarded(cbHelp_, [this] { cbHelpClick(); }));
  connect(cbClose_, &QPushButton::clicked, this,
          guarded(cbClose_, [this] { Finish(TEnd::Saved); }));
  connect(cbBrowse_, &QPushButton::clicked, this, guarded(cbBrowse_, [this] { cbBrowseClick(); }));
  connect(cbAddFolder_, &QPushButton::clicked, this,
          guarded(cbAddFolder_, [this] { AddFolderActionExecute(); }));
  connect(cdDeleteFolder_, &QPushButton::clicked, this,
          guarded(cdDeleteFolder_, [this] { DeleteFoldersExecute(); }));
  connect(cbAddFile_, &QPushButton::clicked, this,
          guarded(cbAddFile_, [this] { AddFileActionExecute(); }));
  connect(cbDeleteFile_, &QPushButton::clicked, this,
          guarded(cbDeleteFile_, [this] { DeleteFilesExecute(); }));

  mnuFolders_->addAction(QStringLiteral("&Add Folder"), this, [this] { AddFolderActionExecute(); });
  mnuFolders_->addAction(QStringLiteral("&Modify Folder"), this, [this] { ModifyFolderExecute(); });
  mnuFolders_->addSeparator();
  mnuFolders_->addAction(QStringLiteral("&Delete Folder"), this,
                         [this] { DeleteFoldersExecute(); });
  mnuFiles_->addAction(QStringLiteral("&Add Files"), this, [this] { AddFileActionExecute(); });
  mnuFiles_->addAction(QStringLiteral("&Delete Files"), this, [this] { DeleteFilesExecute(); });
  connect(gridFolders_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    mnuFolders_->popup(gridFolders_->viewport()->mapToGlobal(at));
  });
  connect(gridFiles_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { mnuFiles_->popup(gridFiles_->viewport()->mapToGlobal(at)); });
  connect(gridFolders_, &QTableWidget::cellDoubleClicked, this,
          [this](int, int) { ModifyFolderExecute(); });

  connect(edtJobName_, &QLineEdit::textChanged, this, [this] { JobNameValidateExecute(); });
  connect(cbxJobName_, &QComboBox::activated, this, [this] { JobNameValidateExecute(); });
  connect(edtBackupFilename_, &QLineEdit::textChanged, this, [this] { edtBackupFilenameChange(); });
  connect(edtDestination_, &QLineEdit::textChanged, this, [this] { DestinationValidateExecute(); });
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(rbManualRun_), static_cast<QAbstractButton*>(rbScheduledRun_),
        static_cast<QAbstractButton*>(cbxRepeat_)})
    connect(button, &QAbstractButton::toggled, this, [this] { ScheduleChangeExecute(); });
  connect(dtNextRunDate_, &QDateEdit::dateChanged, this, [this] { ScheduleChangeExecute(); });
  connect(dtNextRunTime_, &QTimeEdit::timeChanged, this, [this] { ScheduleChangeExecute(); });
  connect(edtIntervalCount_, &QLineEdit::textChanged, this, [this] { ScheduleChangeExecute(); });
  connect(cbIntervalType_, &QComboBox::currentIndexChanged, this,
          [this] { ScheduleChangeExecute(); });
  for (QRadioButton* radio : {rbManualDelete_, rbUseExisting_, rbDeleteExisting_})
    connect(radio, &QAbstractButton::toggled, this, [this] { MaintenanceChangeExecute(); });
  connect(edtDeleteAfter_, &QLineEdit::textChanged, this, [this] { MaintenanceChangeExecute(); });
  connect(edtReuseFileNme_, &QLineEdit::textChanged, this, [this] { MaintenanceChangeExecute(); });
  // The days field's rule also depends on which schedule of deletion is chosen.
  connect(rbDeleteAfterInterval_, &QAbstractButton::toggled, this,
          [this] { MaintenanceChangeExecute(); });
  connect(cbxPassword_, &QAbstractButton::toggled, this, [this] { SecurityChangeExecute(); });
  connect(edtPassword_, &QLineEdit::textChanged, this, [this] { edtPasswordChange(); });
}

// ---- the mode that ShowWizard sets ----

void TfrmKestrin::ShowJobList(bool jobList) {
  cbxJobName_->setVisible(jobList);
  edtJobName_->setVisible(!jobList);
  if (auto* label = findChild<QLabel*>(QStringLiteral("lblJobName")))
    label->setBuddy(jobList ? static_cast<QWidget*>(cbxJobName_) : edtJobName_);
}

void TfrmKestrin::SetStartMessage(const QString& text) {
  startMessage_ = text;
  // The text's line breaks are written LF CR; a label would draw the CR.
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  lblStartMessage_->setText(shown);
}

bool TfrmKestrin::EditMode() const {
  return Wizard().EditMode;
}

QString TfrmKestrin::JobId() const {
  return Q(Wizard().WizardJob.JobId);
}

void TfrmKestrin::FillNewJobDefaults() {
  edtDestination_->setText(Q(Wizard().WizardSettings.BackupPath));
  const QDateTime now = QDateTime::currentDateTime();
  dtNextRunDate_->setDate(now.date());
  dtNextRunTime_->setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
  cbIntervalType_->setCurrentIndex(1);
  edtIntervalCount_->setText(QStringLiteral("1"));
}

// ---- ending ----

void TfrmKestrin::Finish(TEnd end) {
  end_ = end;
  done(end == TEnd::Saved ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmKestrin::reject() {
  // Escape, the Cancel buttons and closing all cancel; a failure or a save
  // recorded before keeps its own end.
  if (end_ != TEnd::Failed && end_ != TEnd::Saved) end_ = TEnd::Cancelled;
  QDialog::reject();
}

void TfrmKestrin::closeEvent(QCloseEvent* event) {
  if (result() == QDialog::Accepted && end_ == TEnd::Saved) {
    event->accept();
    return;
  }
  QDialog::closeEvent(event);
}

// ---- database and Start ----

void TfrmKestrin::OpenDatabase() {
  if (FConnection.Connected()) return;
  core::recRegInfo& settings = Wizard().WizardSettings;
  if (settings.ConnectionString.empty()) {
    if (settings.DataFile.empty()) {
      try {
        settings = core::LoadRegInfo();
      } catch (const std::exception& error) {
        throw platform::Exception("Retrieveing the registry values caused an error (" +
                                  ErrorText(error) + ")");
      }
    }
    settings.ConnectionString = core::BuildConnectionString(settings.DataFile);
  }
  try {
    FConnection.Open(settings.ConnectionString);
  } catch (const std::exception& error) {
    const std::string dataFile =
        settings.DataFile.empty() ? platform::ConnectionStringDataSource(settings.ConnectionString)
                                  : settings.DataFile;
    throw platform::Exception("Opening the connection to the database \"" + dataFile +
                              "\" caused an error (" + ErrorText(error) + ")");
  }
}

namespace {

std::string UpgradeMessage(const std::exception& error) {
  return "Upgrading the database caused and error\n\r\n\rContact Ostrel Support with the error "
         "message below\n\r\n\rError Message " +
         ErrorText(error);
}

}  // namespace

void TfrmKestrin::cbStartClick() {
  TWizardState& wizard = Wizard();
  {
    platform::BusyCursor busy;
    if (wizard.OpenedFromExplorer && !core::CheckDataAccess(false, nullptr)) return;
    try {
      OpenDatabase();
    } catch (const std::exception& error) {
      platform::ShowError(ErrorText(error));
      return;
    }
    try {
      core::UpgradeSchema(FConnection);
    } catch (const std::exception& error) {
      platform::ShowError(UpgradeMessage(error));
      return;
    }
    if (wizard.EditMode && wizard.OpenedFromExplorer && cbxJobName_->count() == 0) {
      try {
        LoadJobList();
      } catch (const std::exception& error) {
        platform::ShowError("Populating the list of available jobs caused an error (" +
                            ErrorText(error) + "). All the available jobs may not be shown");
        return;
      }
    }
    if (wizard.EditMode && !wizard.OpenedFromExplorer && !wizard.JobLoaded) {
      bool loaded = false;
      try {
        loaded = LoadExistingJob();
        if (!loaded) platform::ShowError("Loading the existing jobs information failed");
      } catch (const std::exception& error) {
        platform::ShowError("Loading the existing jobs information caused an error: " +
                            ErrorText(error));
      }
      if (!loaded) {
        Finish(TEnd::Failed);
        return;
      }
      edtJobName_->setText(Q(wizard.WizardJob.JobName));
      wizard.JobLoaded = true;
    }
  }
  ShowMainPage();
}

void TfrmKestrin::LoadJobList() {
  OpenDatabase();
  for (const core::TJobName& job : core::SelectJobNames(FConnection)) {
    cbxJobName_->addItem(Q(job.JobName));
    FJobIds.push_back(job.JobId);
  }
  cbxJobName_->setCurrentIndex(-1);
}

bool TfrmKestrin::LoadExistingJob() {
  TWizardState& wizard = Wizard();
  OpenDatabase();
  try {
    core::UpgradeSchema(FConnection);
  } catch (const std::exception& error) {
    platform::ShowError(UpgradeMessage(error));
    return false;
  }
  try {
    // A copy: the record the id is read into is cleared first.
    const std::string jobId = wizard.WizardJob.JobId;
    core::ReadJobInfo(jobId, FConnection, wizard.WizardJob);
  } catch (const std::exception& error) {
    platform::ShowError("Loading the job information caused an error: " + ErrorText(error));
    return false;
  }
  const core::recJobInfo& job = wizard.WizardJob;
  memoDescription_->setPlainText(Q(job.Description));
  edtBackupFilename_->setText(Q(job.FileName));
  edtDestination_->setText(Q(job.Path));
  (job.Incremental ? rbIncremental_ : rbComplete_)->setChecked(true);
  (job.Active ? rbScheduledRun_ : rbManualRun_)->setChecked(true);
  cbxRepeat_->setChecked(!job.RunOnce);
  const QDate date = ToQDate(job.NextRun);
  const QTime time = ToQTime(job.NextRun);
  if (date.isValid() && date >= dtNextRunDate_->minimumDate() &&
      date <= dtNextRunDate_->maximumDate()) {
    dtNextRunDate_->setDate(date);
    dtNextRunTime_->setTime(time);
  } else {
    const QDateTime now = QDateTime::currentDateTime();
    dtNextRunDate_->setDate(now.date());
    dtNextRunTime_->setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
  }
  cbIntervalType_->setCurrentIndex(
      job.SchedType >= 0 && job.SchedType < cbIntervalType_->count() ? job.SchedType : -1);
  const int count = std::clamp(job.SchedCount, 0, 99999);
  edtIntervalCount_->setText(QString::number(count));
  if (job.MaintType == "Manual")
    rbManualDelete_->setChecked(true);
  else if (job.MaintType == "Reuse")
    rbUseExisting_->setChecked(true);
  else
    rbDeleteExisting_->setChecked(true);
  edtReuseFileNme_->setText(Q(job.MaintFileNme));
  (job.MaintExecute == "Before" ? rbDeleteBefore_ : rbDeleteAfter_)->setChecked(true);
  if (job.MaintInterval == -1) {
    rbDeleteWhenRun_->setChecked(true);
  } else {
    rbDeleteAfterInterval_->setChecked(true);
    edtDeleteAfter_->setText(QString::number(job.MaintInterval));
  }
  cbxPassword_->setChecked(job.Protected);
  edtPassword_->setText(job.Pwd.empty() ? QString() : kPasswordPlaceholder);
  // After the field: its change handler scrambled the placeholder.
  encodedPassword_ =
      job.Pwd.empty() ? std::string() : core::EncryptText(job.Pwd, core::PasswordKey(), true);
  passwordPlaceholder_ = !job.Pwd.empty();
  SecurityChangeExecute();
  (job.Enhanced ? rbEnhancedSecurity_ : rbNormalSecurity_)->setChecked(true);

  try {
    LoadFolderGrid();
  } catch (const std::exception& error) {
    platform::ShowError("Loading the Folders list caused an error (" + ErrorText(error) +
                        "). All the ezisting files for the job may not be shown");
  }
  try {
    LoadFileGrid();
  } catch (const std::exception& error) {
    platform::ShowError("Loading the Files list caused an error (" + ErrorText(error) +
                        "). All the existing files for the job may not be shown");
  }
  return true;
}

void TfrmKestrin::LoadFolderGrid() {
  ResetGrid(gridFolders_);
  for (const core::TJobFolderRow& folder :
       core::SelectJobFolders(FConnection, Wizard().WizardJob.JobId)) {
    const int row = EmptyOrNewRow(gridFolders_);
    SetCell(gridFolders_, 1, row, Q(folder.Folder));
    SetCell(gridFolders_, 2, row, Q(folder.Include));
    SetCell(gridFolders_, 3, row, Q(folder.Exclude));
    SetCell(gridFolders_, 4, row, QString::number(folder.FolderId));
  }
}

void TfrmKestrin::LoadFileGrid() {
  ResetGrid(gridFiles_);
  for (const core::TJobFileRow& file :
       core::SelectJobFiles(FConnection, Wizard().WizardJob.JobId)) {
    const int row = EmptyOrNewRow(gridFiles_);
    SetCell(gridFiles_, 1, row, Q(file.FileName));
    SetCell(gridFiles_, 2, row, Q(file.Folder));
    SetCell(gridFiles_, 3, row, Q(file.FileId));
  }
}

// ---- the two lists ----

QString TfrmKestrin::Cell(const QTableWidget* grid, int column, int row) {
  const QTableWidgetItem* item = grid->item(row - 1, column);
  return item == nullptr ? QString() : item->text();
}

void TfrmKestrin::SetCell(QTableWidget* grid, int column, int row, const QString& text) {
  QTableWidgetItem* item = grid->item(row - 1, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    grid->setItem(row - 1, column, item);
  }
  item->setText(text);
  // A long folder is cut off in its column; the tip shows all of it.
  item->setToolTip(text);
}

void TfrmKestrin::ResetGrid(QTableWidget* grid) {
  grid->clearContents();
  grid->setRowCount(1);
}

// Row 1 while it is the empty row of an empty list, else a new row at the end.
int TfrmKestrin::EmptyOrNewRow(QTableWidget* grid) {
  if (GridIsEmpty(grid)) return 1;
  grid->insertRow(grid->rowCount());
  return grid->rowCount();
}

bool TfrmKestrin::GridIsEmpty(const QTableWidget* grid) const {
  return grid->rowCount() == 1 && Cell(grid, 1, 1).isEmpty();
}

void TfrmKestrin::AddFileList(const TFileList& list) {
  if (!list) throw platform::Exception("Invalid file list");
  for (const std::string& element : *list) {
    const QString path = Q(element);
    const QFileInfo info(path);
    try {
      if (info.isDir())
        SetFolderRow(path, QString(), QString(), kNewId);
      else if (info.exists())
        AddFileRow(path, kNewId, true);
    } catch (const std::exception&) {
      // One element that cannot be listed leaves the others listed.
    }
  }
}

int TfrmKestrin::FindFolderRow(const QString& folder) {
  if (GridIsEmpty(gridFolders_)) return 1;
  for (int row = 1; row <= DataRows(gridFolders_); ++row)
    if (Cell(gridFolders_, 1, row) == folder) return row;
  gridFolders_->insertRow(gridFolders_->rowCount());
  return gridFolders_->rowCount();
}

void TfrmKestrin::SetFolderRow(const QString& folder, const QString& include,
                               const QString& exclude, const QString& folderId, int editRow) {
  int row = editRow;
  QString id = folderId;
  if (row < 1 || row > DataRows(gridFolders_)) {
    row = FindFolderRow(folder);
    const QString listedId = Cell(gridFolders_, 4, row);
    const bool listed = !Cell(gridFolders_, 1, row).isEmpty();
    if (listed && !listedId.isEmpty()) {
      // A folder that is listed already keeps its row: the shell's
      // selection leaves it as it is, the folder dialog changes its lists.
      if (include.isEmpty() && exclude.isEmpty() && folderId == kNewId) return;
      id = listedId;
    }
  }
  // The empty row of an empty list has no id: what is written there is new.
  if (id.isEmpty()) id = kNewId;
  SetCell(gridFolders_, 1, row, folder);
  SetCell(gridFolders_, 2, row, include);
  SetCell(gridFolders_, 3, row, exclude);
  SetCell(gridFolders_, 4, row, id);
}

bool TfrmKestrin::FileInGrid(const QString& path) const {
  for (int row = 1; row <= DataRows(gridFiles_); ++row)
    if (Cell(gridFiles_, 2, row) + Cell(gridFiles_, 1, row) == path) return true;
  return false;
}

void TfrmKestrin::AddFileRow(const QString& path, const QString& fileId, bool checkDuplicate) {
  if (checkDuplicate && FileInGrid(path)) return;
  const int row = EmptyOrNewRow(gridFiles_);
  SetCell(gridFiles_, 1, row, NameOf(path));
  SetCell(gridFiles_, 2, row, FolderOf(path));
  SetCell(gridFiles_, 3, row, fileId);
}

void TfrmKestrin::OpenFolderDialog(bool adding) {
  auto* dialog = new TfrmFolder(this);
  dialog->FCloseOnBrowseCancel = true;
  if (adding) {
    dialog->FFolderId = kNewId;
    dialog->FBrowseOnShow = true;
  } else {
    const int row = std::max(1, gridFolders_->currentRow() + 1);
    dialog->FEditRow = row;
    dialog->FFolderId = Cell(gridFolders_, 4, row);
    dialog->edtFolder()->setText(Cell(gridFolders_, 1, row));
    dialog->edtInclude()->setText(Cell(gridFolders_, 2, row));
    dialog->edtExclude()->setText(Cell(gridFolders_, 3, row));
  }
  dialog->Run();
  dialog->deleteLater();
}

void TfrmKestrin::AddFolderActionExecute() {
  OpenFolderDialog(true);
}

void TfrmKestrin::ModifyFolderExecute() {
  OpenFolderDialog(false);
}

void TfrmKestrin::AddFileActionExecute() {
  for (const std::string& file : platform::Ui().PromptForFiles(platform::FilePrompt{})) {
    try {
      AddFileRow(Q(file), kNewId, true);
    } catch (const std::exception& error) {
      platform::ShowError("An error occured while adding the file \"" + file +
                          "\": " + ErrorText(error));
    }
  }
}

void TfrmKestrin::DeleteRows(QTableWidget* grid, int idColumn, const char* what) {
  const bool folders = grid == gridFolders_;
  try {
    OpenDatabase();
  } catch (const std::exception& error) {
    platform::ShowError(std::string(folders ? "Deleting the selected folder caused an error: "
                                            : "Deleting the selected files caused an error: ") +
                        ErrorText(error));
    return;
  }
  if (GridIsEmpty(grid)) return;
  if (platform::Confirm(folders ? "Delete the selected Folder(s)?"
                                : "Delete the selected Files(s)?") != platform::IDYES)
    return;
  std::set<int> selected;
  for (const QModelIndex& index : grid->selectionModel()->selectedRows())
    selected.insert(index.row() + 1);
  if (selected.empty() && grid->currentRow() >= 0) selected.insert(grid->currentRow() + 1);
  bool failed = false;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const int row = *it;
    const QString id = Cell(grid, idColumn, row);
    if (id != kNewId) {
      try {
        if (folders)
          core::DeleteJobFolder(FConnection, FolderIdOf(id));
        else
          core::DeleteJobFile(FConnection, S(id));
      } catch (const std::exception&) {
        failed = true;
        continue;
      }
    }
    grid->removeRow(row - 1);
  }
  if (grid->rowCount() == 0) grid->setRowCount(1);
  if (failed) platform::ShowError(what);
}

void TfrmKestrin::DeleteFoldersExecute() {
  DeleteRows(gridFolders_, 4,
             "Deleting the selected Folder(s) caused an error. Some of the folders may not have "
             "been deleted");
}

void TfrmKestrin::DeleteFilesExecute() {
  DeleteRows(gridFiles_, 3,
             "Deleting the selected Files(s) caused an error. Some of the files may not have been "
             "deleted.");
}

// ---- navigation ----

TfrmKestrin::TPage TfrmKestrin::ActivePage() const {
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
  cbSave_->setVisible(summary);
  cbMainNext_->setVisible(!summary);
}

void TfrmKestrin::SetNext(bool enabled) {
  cbMainNext_->SetButtonIsEnabled(enabled);
}

void TfrmKestrin::cbMainNextClick() {
  if (!cbMainNext_->ButtonIsEnabled()) return;
  switch (ActivePage()) {
    case pgJobName:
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
      MaintenanceChangeExecute();
      SetPage(pgMaintenance);
      break;
    case pgMaintenance:
      SecurityChangeExecute();
      SetPage(pgSecurity);
      break;
    case pgSecurity:
      FillSummary();
      SetPage(pgSummary);
      cbSave_->setFocus();
      break;
    case pgSummary:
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
      pcOuter_->setCurrentWidget(tsStart_);
      cbStart_->setFocus();
      break;
  }
  SetNext(true);
  SetPageTitle();
}

void TfrmKestrin::SetPageTitle() {
  if (pcOuter_->currentWidget() != tsMain_) return;
  struct TTitle {
    const char* title;
    const char* description;
    int topic;
  };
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
  if (page == pgJobName && Wizard().EditMode && Wizard().OpenedFromExplorer)
    description = QStringLiteral("Select the job to add the folders and files to");
  lblPageDescription_->setText(description);
  FHelpTopic = title.topic;
  if (page == pgJobName) {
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
  const ui::THelpFile help(platform::ModuleFolder(reinterpret_cast<const void*>(&HelpAnchor)));
  help.ShowTopic(FHelpTopic);
}

// ---- the rules ----

QString TfrmKestrin::JobNameText() const {
  const TWizardState& wizard = Wizard();
  return wizard.EditMode && wizard.OpenedFromExplorer ? cbxJobName_->currentText()
                                                      : edtJobName_->text();
}

void TfrmKestrin::JobNameValidateExecute() {
  const TWizardState& wizard = Wizard();
  if (wizard.EditMode && wizard.OpenedFromExplorer) {
    JobChoice();
    return;
  }
  SetNext(!edtJobName_->text().isEmpty());
}

void TfrmKestrin::JobChoice() {
  TWizardState& wizard = Wizard();
  try {
    const int index = cbxJobName_->currentIndex();
    if (index < 0 || index >= static_cast<int>(FJobIds.size())) {
      SetNext(false);
      return;
    }
    const std::string& jobId = FJobIds[static_cast<std::size_t>(index)];
    if (jobId == wizard.WizardJob.JobId) return;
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

void TfrmKestrin::DestinationValidateExecute() {
  if (pcOuter_->currentWidget() != tsMain_ || ActivePage() != pgDestination) return;
  SetNext(!TrimText(edtBackupFilename_->text()).isEmpty() &&
          !TrimText(edtDestination_->text()).isEmpty());
}

void TfrmKestrin::edtBackupFilenameChange() {
  const QString prefix = TrimText(edtBackupFilename_->text());
  lblFilenameEx_->setText(prefix.isEmpty() ? QString() : prefix + QStringLiteral("0001.vmq"));
  DestinationValidateExecute();
}

void TfrmKestrin::cbBrowseClick() {
  const std::optional<std::string> chosen =
      platform::SelectDirectory({.title = std::string(),
                                 .startFolder = Wizard().WizardSettings.BackupPath,
                                 .allowNew = true});
  if (chosen && !chosen->empty()) {
    const QString folder = Q(*chosen);
    if (folder.size() > kMaxDestinationLength) {
      platform::ShowError(
          "Invalid directory entered.  The length of the directory cannot exceed 244 characters.");
    } else {
      int type = platform::DRIVE_UNKNOWN;
      try {
        if (driveType_) type = driveType_(*chosen);
      } catch (const std::exception&) {
        // A drive that cannot be told is taken as it is.
      }
      if (type == platform::DRIVE_REMOVABLE) {
        platform::ShowError("Backups cannot be saved to removeable disks");
        return;
      }
      if (type == platform::DRIVE_CDROM)
        platform::ShowWarning(
            "The selected drive is a CD-ROM. Unable to determine if it is a writeable drive. The "
            "backup will fail if the CD is not writeable");
      if (QFileInfo(folder).isDir())
        edtDestination_->setText(folder.endsWith(QLatin1Char('/')) ? folder
                                                                   : folder + QLatin1Char('/'));
      else
        platform::ShowError(
            "Invalid directory entered. Attempting to create the directory failed.");
    }
  }
  DestinationValidateExecute();
}

void TfrmKestrin::ScheduleChangeExecute() {
  const QList<QLabel*> labels = gbSchedule_->findChildren<QLabel*>();
  if (rbManualRun_->isChecked()) {
    gbSchedule_->setEnabled(false);
    SetNext(true);
    return;
  }
  gbSchedule_->setEnabled(true);
  cbxRepeat_->setEnabled(true);
  const bool repeat = cbxRepeat_->isChecked();
  edtIntervalCount_->setEnabled(repeat);
  cbIntervalType_->setEnabled(repeat);
  SetNext(!repeat ||
          (!edtIntervalCount_->text().isEmpty() && !cbIntervalType_->currentText().isEmpty()));
}

void TfrmKestrin::MaintenanceChangeExecute() {
  if (rbDeleteExisting_->isChecked()) {
    gbMaintenanceSchedule1_->setEnabled(true);
    gbMaintenanceSchedule2_->setEnabled(true);
    edtReuseFileNme_->setEnabled(false);
    SetNext(!(rbDeleteAfterInterval_->isChecked() && edtDeleteAfter_->text().isEmpty()));
  } else if (rbUseExisting_->isChecked()) {
    gbMaintenanceSchedule1_->setEnabled(false);
    gbMaintenanceSchedule2_->setEnabled(false);
    edtReuseFileNme_->setEnabled(true);
    SetNext(!edtReuseFileNme_->text().isEmpty());
  } else {
    gbMaintenanceSchedule1_->setEnabled(false);
    gbMaintenanceSchedule2_->setEnabled(false);
    edtReuseFileNme_->setEnabled(false);
    SetNext(true);
  }
}

void TfrmKestrin::SecurityChangeExecute() {
  const bool protect = cbxPassword_->isChecked();
  edtPassword_->setEnabled(protect);
  gbSecurity_->setEnabled(protect);
  if (!protect) {
    SetNext(true);
    return;
  }
  const std::string password = core::EncryptText(encodedPassword_, core::PasswordKey(), false);
  SetNext(password.size() >= 5);
}

void TfrmKestrin::edtPasswordChange() {
  const std::string password = S(TrimText(edtPassword_->text()));
  encodedPassword_ = core::EncryptText(password, core::PasswordKey(), true);
  SecurityChangeExecute();
}

void TfrmKestrin::edtReuseFileNmeExit() {
  const QString text = edtReuseFileNme_->text();
  const qsizetype start =
      std::max({text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')),
                text.lastIndexOf(QLatin1Char(':'))}) +
      1;
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  if (dot >= start) edtReuseFileNme_->setText(text.left(dot));
}

// A loaded job's password field shows a placeholder. Its first change, of
// whatever kind, replaces the whole placeholder, so that the stored password
// is never turned into some of its asterisks.
bool TfrmKestrin::PasswordPlaceholderKey(QKeyEvent* key) {
  if (!passwordPlaceholder_) return false;
  const bool erase = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
  const bool typed = !key->text().isEmpty() && key->text()[0].isPrint();
  const bool paste = key->matches(QKeySequence::Paste);
  if (!erase && !typed && !paste) return false;
  passwordPlaceholder_ = false;
  edtPassword_->clear();
  return erase;
}

bool TfrmKestrin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == memoDescription_ && enter) return true;
    if (watched == edtDestination_ && enter) {
      cbBrowseClick();
      return true;
    }
    if (watched == edtPassword_ && PasswordPlaceholderKey(key)) return true;
  } else if (event->type() == QEvent::FocusOut && watched == edtReuseFileNme_) {
    edtReuseFileNmeExit();
  }
  return QDialog::eventFilter(watched, event);
}

// ---- summary and save ----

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
    gridSummary_->item(row, 0)->setText(Q(rows[static_cast<std::size_t>(row)].Caption));
    gridSummary_->item(row, 1)->setText(Q(rows[static_cast<std::size_t>(row)].Value));
    gridSummary_->item(row, 1)->setToolTip(Q(rows[static_cast<std::size_t>(row)].Value));
  }
}

void TfrmKestrin::cbSaveClick() {
  if (!cbSave_->ButtonIsEnabled()) return;
  try {
    SaveJob();
  } catch (const std::exception& error) {
    platform::ShowError("Saving the job information caused an error: " + ErrorText(error));
    return;
  }
  // The job is stored now: however the finish page is left, the caller
  // hears that it was saved and shows it.
  end_ = TEnd::Saved;
  pcOuter_->setCurrentWidget(tsFinish_);
  cbClose_->setFocus();
}

void TfrmKestrin::SaveJob() {
  platform::BusyCursor busy;
  const TWizardState& wizard = Wizard();
  OpenDatabase();

  core::recJobInfo job;
  job.JobId = wizard.WizardJob.JobId;
  job.Created = platform::Now();
  job.Active = rbScheduledRun_->isChecked();
  job.JobName = S(JobNameText());
  job.Description = S(memoDescription_->toPlainText());
  job.FileName = S(edtBackupFilename_->text());
  job.Path = S(edtDestination_->text());
  job.RunOnce = !cbxRepeat_->isChecked();
  job.SchedType = cbIntervalType_->currentIndex();
  const bool countNull = edtIntervalCount_->text().isEmpty();
  std::int64_t count = 0;
  job.SchedCount =
      !countNull && ToInteger(edtIntervalCount_->text(), count) ? static_cast<int>(count) : 0;
  job.Incremental = rbIncremental_->isChecked();
  job.RunSilent = true;
  job.NextRun = ToDateTime(dtNextRunDate_->date()) + ToTime(dtNextRunTime_->time());
  job.MaintType = rbManualDelete_->isChecked()  ? "Manual"
                  : rbUseExisting_->isChecked() ? "Reuse"
                                                : "Delete";
  job.MaintFileNme = S(edtReuseFileNme_->text());
  job.MaintExecute = rbDeleteAfter_->isChecked() ? "After" : "Before";
  std::int64_t days = 0;
  if (rbDeleteWhenRun_->isChecked()) {
    job.MaintInterval = -1;
  } else if (ToInteger(edtDeleteAfter_->text(), days)) {
    job.MaintInterval = static_cast<int>(days);
  } else {
    // The days matter only when old archives are deleted; for the other
    // choices an empty field keeps the job savable.
    if (job.MaintType == "Delete")
      throw platform::Exception("'" + S(edtDeleteAfter_->text()) +
                                "' is not a valid integer value");
    job.MaintInterval = -1;
  }
  job.Protected = cbxPassword_->isChecked();
  // The rows' home scrambles the password again; the rotation gives back
  // the very bytes held here.
  job.Pwd = encodedPassword_.empty()
                ? std::string()
                : core::EncryptText(encodedPassword_, core::PasswordKey(), false);
  job.Enhanced = rbEnhancedSecurity_->isChecked();

  try {
    if (!wizard.EditMode) {
      core::InsertJob(FConnection, job, countNull);
    } else if (!core::UpdateJobSettings(FConnection, job, countNull)) {
      throw platform::Exception("No record found for the job");
    }
  } catch (const std::exception& error) {
    throw platform::Exception("Saving job caused an error (" + ErrorText(error) + ")");
  }

  if (!GridIsEmpty(gridFolders_)) {
    bool failed = false;
    for (int row = 1; row <= DataRows(gridFolders_); ++row) {
      core::TJobFolderRow folder{0, job.JobId, S(Cell(gridFolders_, 1, row)),
                                 S(Cell(gridFolders_, 2, row)), S(Cell(gridFolders_, 3, row))};
      try {
        if (Cell(gridFolders_, 4, row) == kNewId) {
          core::InsertJobFolder(FConnection, folder);
        } else {
          folder.FolderId = FolderIdOf(Cell(gridFolders_, 4, row));
          core::UpdateJobFolder(FConnection, folder);
        }
      } catch (const std::exception&) {
        failed = true;
      }
    }
    if (failed)
      platform::ShowError(
          "Errors were encountered saving the Folders list for the job. All the selected folders "
          "may not have been successfully saved.");
  }

  if (!GridIsEmpty(gridFiles_)) {
    bool failed = false;
    std::string previousId = "none";
    for (int row = 1; row <= DataRows(gridFiles_); ++row) {
      if (Cell(gridFiles_, 3, row) != kNewId) continue;
      std::string fileId = core::GenerateId();
      while (fileId == previousId) fileId = core::GenerateId();
      previousId = fileId;
      try {
        core::InsertJobFile(FConnection, {fileId, job.JobId, S(Cell(gridFiles_, 2, row)),
                                          S(Cell(gridFiles_, 1, row))});
      } catch (const std::exception&) {
        failed = true;
      }
    }
    if (failed)
      platform::ShowError(
          "Errors were encountered saving the Files list for the job. All the selected files may "
          "not have been successfully saved.");
  }
}

}  // namespace kestrin
