/*
 * Runs the console's main window: it builds the menus, toolbar, job header, a hidden run-status
 * panel and the history grid in code, loads a job and its run history from the database into that
 * grid, and drives one backup thread at a time. Menu items, toolbar buttons and grid double-clicks
 * all reach their handlers through Guarded, so an exception in a command becomes an error box. The
 * grid helpers take 1-based row numbers over the 0-based table, and the grid always keeps at least
 * one row; a row with an empty run date stands for "no history". Each run gets a fresh token, and
 * status and end reports carrying an older token or thread are dropped. The window's place is read
 * from and saved as comma-separated text.
 */
#include "console/TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>
#include <exception>
#include <utility>

#include "console/ConsolePictures.h"
#include "console/TfrmOpenJob.h"
#include "core/HistoryRows.h"
#include "core/Scrambler.h"
#include "platform/Database.h"
#include "platform/Exception.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"

namespace console {

namespace {

// Role that holds the stored password bytes in the password column; the cell's display text is
// never set, so nothing readable appears there.
constexpr int kStoredPasswordRole = Qt::UserRole + 1;

// A decimal integer and nothing else (leading and trailing blanks allowed,
// as the class library's conversion allows them).
std::optional<int> ReadInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars accepts a minus but not a plus, so a plus is dropped first; " +42 " becomes "42"
  // and reads as 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, out-of-range values and trailing characters: for "12x", end stops at 'x'
  // and the result is empty.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Uses a bold copy of the label's own font; a colour goes on through a style sheet only when one
// is given, so without one the palette colour stays.
QLabel* BoldLabel(const QString& text, QWidget* parent, const QString& colour = {}) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  if (!colour.isEmpty()) label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
  return label;
}

// Colour of the status panel captions, the status line and the history title.
const QString kBlue = QStringLiteral("#0000ff");

// Said when a cancel comes after the run's end.
constexpr char kAlreadyFinished[] = "The backup had already finished and was not cancelled";

}  // namespace

// Only std::exception is caught and shown; anything else still propagates out of the slot.
template <typename Handler>
void TfrmMain::Guarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    platform::ShowError(error.what());
  }
}

// Chooses the status picture from the first character only: 'N' or 'S' gives 0, '0' gives 1, any
// other character gives 2, and an empty status (the placeholder row) gives -1, meaning no picture.
int StatusIconIndex(const QString& status) {
  if (status.isEmpty()) return -1;
  const QChar first = status.front();
  if (first == u'N' || first == u'S') return 0;
  if (first == u'0') return 1;
  return 2;
}

// Paints the cell normally, then, in column 0 only, draws over it the picture chosen from the same
// row's status cell, at the cell's top-left corner.
void TStatusIconDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != 0) return;
  const int icon =
      StatusIconIndex(index.sibling(index.row(), statusColumn_).data(Qt::DisplayRole).toString());
  if (icon < 0) return;
  painter->drawPixmap(option.rect.topLeft(), StatusPicture(icon));
}

// Column 0 is fixed at 20; date and status get 125 each once the grid is 630 or wider, else 20%
// each; archive gets half the rest, rounded down, and log the remainder, so the sum is exactly
// gridWidth. For 500 that gives 20, 100, 100, 140, 140, 0; for 800 it gives 20, 125, 125, 265,
// 265, 0.
std::array<int, 6> HistoryColumnWidths(int gridWidth) {
  std::array<int, 6> widths{};
  widths[0] = 20;
  widths[1] = widths[2] = gridWidth >= 630 ? 125 : gridWidth * 20 / 100;
  widths[3] = (gridWidth - widths[0] - widths[1] - widths[2]) / 2;
  widths[4] = gridWidth - widths[0] - widths[1] - widths[2] - widths[3];
  widths[5] = 0;
  return widths;
}

// "Default" or malformed text returns fields not yet filled. The text is split on commas and the
// first four items must be integers, filled in order, so "10,20,x,600" sets left and top and
// stops. Items after the fourth are ignored, so "1,2,3,4,5" parses fully. Only a full parse sets
// maximised to false.
TWindowPos ParseWindowPos(const std::string& pos) {
  TWindowPos result;
  if (pos == "Default") return result;
  std::vector<std::string_view> items;
  std::string_view rest = pos;
  while (true) {
    const std::size_t comma = rest.find(',');
    items.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Pointers let one loop fill the four optionals in order.
  std::optional<int>* fields[] = {&result.left, &result.top, &result.width, &result.height};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i >= items.size()) return result;
    const std::optional<int> value = ReadInteger(items[i]);
    if (!value) return result;
    *fields[i] = value;
  }
  result.maximised = false;
  return result;
}

// Builds the parts first, then stacks them top to bottom; the grid alone takes the spare height.
TfrmMain::TfrmMain() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("   Ostrel Harnet"));
  move(318, 200);
  resize(900, 527);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ui::ColorToRGB(0xC0C0C0));
  setPalette(palette);
  setAutoFillBackground(true);

  // The menus come first: ShowJobStatusMarks below checks Active1 and InActive1, and the grid's
  // context menu pops up pmnuMain.
  BuildMenus();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildToolbar(central);
  BuildJobHeader(central);
  BuildStatusPanel(central);
  BuildHistory(central);
  layout->addWidget(pnlToolbar);
  layout->addWidget(pnlJobName);
  layout->addWidget(pnlStatus);
  layout->addWidget(pnlHistoryTitle);
  layout->addWidget(gridHistory, 1);
  setCentralWidget(central);
  auto* statusBar1 = new QStatusBar(this);
  statusBar1->setObjectName(QStringLiteral("StatusBar1"));
  setStatusBar(statusBar1);

  // Gives the grid its placeholder row and the status items their marks before any job is loaded;
  // FormResize then sizes the columns for the first width.
  ResetHistoryGrid();
  ShowJobStatusMarks();
  FormResize();
}

TfrmMain::~TfrmMain() {
  // No thread object is destroyed while its thread runs: a run still going
  // is asked to stop, and its worker is waited for.
  if (FBackupThread) FBackupThread->Terminate();
  // Resetting the pointer destroys the thread object, which the comment above says waits for its
  // worker.
  FBackupThread.reset();
  if (!FStarted) return;
  // Saved only once FStarted is set, together with the window's place below.
  core::SaveLastJob(FJob.JobId);
  // A maximised window saves "Default", which ParseWindowPos reads back with no fields set.
  core::SaveWindowPos(WindowPosText());
}

// Adds an action with the given caption and object name. A null handler leaves the wiring to the
// caller, as the two job status items need.
QAction* TfrmMain::AddItem(QMenu* menu, const char* caption, const char* name,
                           void (TfrmMain::*handler)()) {
  QAction* item = menu->addAction(QString::fromUtf8(caption));
  item->setObjectName(QString::fromUtf8(name));
  if (handler) {
    connect(item, &QAction::triggered, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
  }
  return item;
}

// Besides the menu bar, it builds pmnuMain, the grid's right-click menu. Several commands are
// reachable from both and share one handler: restore, repair, view log.
void TfrmMain::BuildMenus() {
  QMenuBar* mnuMain = menuBar();
  mnuMain->setObjectName(QStringLiteral("mnuMain"));

  QMenu* file = mnuMain->addMenu(QStringLiteral("&File"));
  mnuNew = AddItem(file, "&New Job", "mnuNew", &TfrmMain::NewActionExecute);
  mnuEdit = AddItem(file, "&Open Job", "mnuEdit", &TfrmMain::OpenActionExecute);
  EditJob1 = AddItem(file, "&Edit Job", "EditJob1", &TfrmMain::EditJob1Click);
  file->addSeparator();
  mnuDelete = AddItem(file, "&Delete Job", "mnuDelete", &TfrmMain::DeleteActionExecute);
  file->addSeparator();
  RunJob1 = AddItem(file, "&Run Job...", "RunJob1", &TfrmMain::RunCurrentJobExecute);
  file->addSeparator();
  QMenu* status = file->addMenu(QStringLiteral("&Set Job Status..."));
  Active1 = AddItem(status, "&Active", "Active1", nullptr);
  InActive1 = AddItem(status, "&Inactive", "InActive1", nullptr);
  Active1->setCheckable(true);
  InActive1->setCheckable(true);
  // A checkable item has toggled its mark by the time it reports the click;
  // the handlers decide on the mark as the user saw it.
  for (auto [item, handler] : {std::pair{Active1, &TfrmMain::Active1Click},
                               std::pair{InActive1, &TfrmMain::InActive1Click}}) {
    // Example: Active1 is checked and the user clicks it; Qt clears the mark and reports false,
    // the line below sets it back, and Active1Click sees it checked.
    connect(item, &QAction::triggered, this, [this, item, handler](bool checked) {
      item->setChecked(!checked);
      Guarded([&] { (this->*handler)(); });
    });
  }
  file->addSeparator();
  mnuExit = AddItem(file, "E&xit", "mnuExit", &TfrmMain::ExitActionExecute);

  QMenu* restore = mnuMain->addMenu(QStringLiteral("&Restore"));
  LatestVersion1 = AddItem(restore, "&From Selected History", "LatestVersion1",
                           &TfrmMain::RestoreFromHistoryExecute);
  restore->addSeparator();
  FromSelectedHistory1 = AddItem(restore, "&Select File...", "FromSelectedHistory1",
                                 &TfrmMain::FromSelectedHistory1Click);

  QMenu* tools = mnuMain->addMenu(QStringLiteral("&Tools"));
  QMenu* repair = tools->addMenu(QStringLiteral("&Repair Backup"));
  SelectedHistory1 = AddItem(repair, "&Selected History", "SelectedHistory1",
                             &TfrmMain::RepairSelectedHistoryExecute);
  repair->addSeparator();
  SelectFile1 = AddItem(repair, "&Select a File...", "SelectFile1", &TfrmMain::SelectFile1Click);
  tools->addSeparator();
  FindFileInBackups1 = AddItem(tools, "&Find File In Backups...", "FindFileInBackups1",
                               &TfrmMain::FindFileInBackups1Click);

  QMenu* logging = mnuMain->addMenu(QStringLiteral("&Logging"));
  LoggingOptions1 =
      AddItem(logging, "&Logging Options", "LoggingOptions1", &TfrmMain::LoggingOptionsExecute);
  logging->addSeparator();
  QMenu* consoleLogging = logging->addMenu(QStringLiteral("&Console Logging..."));
  ViewCurrentLog1 = AddItem(consoleLogging, "&View Current Log", "ViewCurrentLog1",
                            &TfrmMain::ViewCurrentLog1Click);
  consoleLogging->addSeparator();
  SelectLogToView1 = AddItem(consoleLogging, "&Select Log To View", "SelectLogToView1",
                             &TfrmMain::SelectLogToView1Click);
  consoleLogging->addSeparator();
  ClearCurrentLogFile1 = AddItem(consoleLogging, "&Clear Current Log File", "ClearCurrentLogFile1",
                                 &TfrmMain::ClearCurrentLogFile1Click);
  logging->addSeparator();
  Selected1 = AddItem(logging, "Selected &History", "Selected1", &TfrmMain::ViewHistoryLogExecute);

  QMenu* help = mnuMain->addMenu(QStringLiteral("&Help"));
  N5 = AddItem(help, "&Help", "N5", &TfrmMain::HelpExecute);
  help->addSeparator();
  OnlineSupport1 =
      AddItem(help, "&Online Support", "OnlineSupport1", &TfrmMain::OnlineSupport1Click);
  help->addSeparator();
  About1 = AddItem(help, "&About...", "About1", &TfrmMain::About1Click);

  // Shown at the click point by the grid's customContextMenuRequested handler.
  pmnuMain = new QMenu(this);
  pmnuMain->setObjectName(QStringLiteral("pmnuMain"));
  pmProperties =
      AddItem(pmnuMain, "&Properties", "Properties1", &TfrmMain::HistoryPropertiesExecute);
  pmnuMain->addSeparator();
  pmRestore = AddItem(pmnuMain, "&Restore", "Restore1", &TfrmMain::RestoreFromHistoryExecute);
  pmnuMain->addSeparator();
  pmRepair = AddItem(pmnuMain, "R&epair Backup File", "RepairBackupFile1",
                     &TfrmMain::RepairSelectedHistoryExecute);
  pmnuMain->addSeparator();
  pmViewLog =
      AddItem(pmnuMain, "View Backup &Log", "ViewBackupLog1", &TfrmMain::ViewHistoryLogExecute);
  pmnuMain->addSeparator();
  pmDeleteHistory =
      AddItem(pmnuMain, "&Delete History", "DeleteHistory1", &TfrmMain::DeleteHistoryExecute);
}

// The toolbar has no layout: each 49x49 button is placed by absolute geometry at the given left
// and y 0, so the callers space them 50 apart. The glyph number is cast back to ToolGlyph for the
// icon.
QToolButton* TfrmMain::AddToolButton(QWidget* parent, int left, const char* name,
                                     const char* caption, const char* tooltip, int glyph,
                                     void (TfrmMain::*handler)()) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setText(QString::fromUtf8(caption));
  button->setToolTip(QString::fromUtf8(tooltip));
  button->setIcon(ToolbarIcon(static_cast<ToolGlyph>(glyph)));
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setGeometry(left, 0, 49, 49);
  if (handler) {
    connect(button, &QToolButton::clicked, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
  }
  return button;
}

void TfrmMain::BuildToolbar(QWidget* parent) {
  pnlToolbar = new QWidget(parent);
  pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
  // 50 high, so the 49-high buttons fit.
  pnlToolbar->setFixedHeight(50);
  using G = ToolGlyph;
  spExit = AddToolButton(pnlToolbar, 8, "spExit", "Exit", "Exit", int(G::Exit),
                         &TfrmMain::ExitActionExecute);
  sbNew = AddToolButton(pnlToolbar, 58, "sbNew", "New", "Create a new backup job", int(G::New),
                        &TfrmMain::NewActionExecute);
  spOpen = AddToolButton(pnlToolbar, 108, "spOpen", "Open", "Open an existing backup job",
                         int(G::Open), &TfrmMain::OpenActionExecute);
  spEdit = AddToolButton(pnlToolbar, 158, "spEdit", "Edit ", "Edit the current backup job",
                         int(G::Edit), &TfrmMain::EditJob1Click);
  sbRefresh =
      AddToolButton(pnlToolbar, 208, "sbRefresh", "Refresh", "Refresh the current backup job",
                    int(G::Refresh), &TfrmMain::sbRefreshClick);
  spRunJob = AddToolButton(pnlToolbar, 258, "spRunJob", "Run ", "Run the current backup job",
                           int(G::Run), &TfrmMain::RunCurrentJobExecute);
  sbRestore = AddToolButton(pnlToolbar, 308, "sbRestore", "Restore",
                            "Open the Sorvane for the selected history", int(G::Restore),
                            &TfrmMain::RestoreFromHistoryExecute);
  sbHelp = AddToolButton(pnlToolbar, 358, "sbHelp", "Help", "Open the Harnet help file",
                         int(G::Help), &TfrmMain::HelpExecute);
}

// Labels sit in an 81-wide column; name and description are read-only and frameless. Row 1
// stretches, so the description takes what the fixed 75 height leaves.
void TfrmMain::BuildJobHeader(QWidget* parent) {
  pnlJobName = new QWidget(parent);
  pnlJobName->setObjectName(QStringLiteral("pnlJobName"));
  pnlJobName->setFixedHeight(75);
  auto* layout = new QGridLayout(pnlJobName);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setHorizontalSpacing(0);
  layout->setVerticalSpacing(4);
  layout->setColumnMinimumWidth(0, 81);
  QLabel* nameLabel = BoldLabel(QStringLiteral("Job Name:"), pnlJobName);
  QLabel* descriptionLabel = BoldLabel(QStringLiteral("Description:"), pnlJobName);
  nameLabel->setFixedWidth(81);
  descriptionLabel->setFixedWidth(81);
  edtJobName = new QLineEdit(QStringLiteral("No Job Open"), pnlJobName);
  edtJobName->setObjectName(QStringLiteral("edtJobName"));
  edtJobName->setReadOnly(true);
  edtJobName->setFrame(false);
  memoDescription = new QPlainTextEdit(pnlJobName);
  memoDescription->setObjectName(QStringLiteral("memoDescription"));
  memoDescription->setReadOnly(true);
  memoDescription->setFrameShape(QFrame::NoFrame);
  memoDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(nameLabel, 0, 0, Qt::AlignTop);
  layout->addWidget(edtJobName, 0, 1);
  layout->addWidget(descriptionLabel, 1, 0, Qt::AlignTop);
  layout->addWidget(memoDescription, 1, 1);
  layout->setRowStretch(1, 1);
}

// Hidden until a run starts, when RunCurrentJobExecute shows it. The one button spans both rows
// and has two roles, told apart by its caption.
void TfrmMain::BuildStatusPanel(QWidget* parent) {
  pnlStatus = new QFrame(parent);
  pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
  pnlStatus->setFixedHeight(48);
  pnlStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* layout = new QGridLayout(pnlStatus);
  layout->setContentsMargins(8, 3, 8, 3);
  layout->setVerticalSpacing(2);
  layout->addWidget(BoldLabel(QStringLiteral("Status:"), pnlStatus, kBlue), 0, 0);
  layout->addWidget(BoldLabel(QStringLiteral("Progress:"), pnlStatus, kBlue), 1, 0);
  lblBackupStatus = new QLabel(pnlStatus);
  lblBackupStatus->setObjectName(QStringLiteral("lblBackupStatus"));
  lblBackupStatus->setStyleSheet(QStringLiteral("color: %1;").arg(kBlue));
  layout->addWidget(lblBackupStatus, 0, 1);
  pbBackup = new QProgressBar(pnlStatus);
  pbBackup->setObjectName(QStringLiteral("pbBackup"));
  pbBackup->setRange(0, 100);
  pbBackup->setValue(0);
  pbBackup->setTextVisible(false);
  pbBackup->setFixedHeight(14);
  // Native styles ignore the palette's bar colour; the style sheet keeps the
  // pure green the bar has always had.
  pbBackup->setStyleSheet(
      QStringLiteral("QProgressBar { border: 1px solid #808080; background: #ffffff; }"
                     "QProgressBar::chunk { background: %1; }")
          .arg(ui::ColorToRGB(0x00FF00).name()));
  layout->addWidget(pbBackup, 1, 1);
  // cbCancelClick compares this exact caption to tell a cancel from closing the panel; the text
  // here, at 708 and at 765 must stay the same.
  cbCancel = new QPushButton(QStringLiteral("Cancel Backup"), pnlStatus);
  cbCancel->setObjectName(QStringLiteral("cbCancel"));
  cbCancel->setMinimumWidth(110);
  connect(cbCancel, &QPushButton::clicked, this, [this] { Guarded([&] { cbCancelClick(); }); });
  layout->addWidget(cbCancel, 0, 2, 2, 1, Qt::AlignVCenter);
  layout->setColumnStretch(1, 1);
  pnlStatus->hide();
}

// Builds the title strip and a 7-column grid: icon, run date, status, archive file, log file,
// history id and password. The last two are kept at width 0. One whole row is selected at a time
// and cells cannot be edited.
void TfrmMain::BuildHistory(QWidget* parent) {
  pnlHistoryTitle = new QWidget(parent);
  pnlHistoryTitle->setObjectName(QStringLiteral("pnlHistoryTitle"));
  pnlHistoryTitle->setFixedHeight(24);
  auto* titleLayout = new QHBoxLayout(pnlHistoryTitle);
  titleLayout->setContentsMargins(8, 0, 8, 0);
  titleLayout->addWidget(
      BoldLabel(QStringLiteral("Backup Job Execution History"), pnlHistoryTitle, kBlue));

  // Starts with one row; ResetHistoryGrid fills it with items.
  gridHistory = new QTableWidget(1, 7, parent);
  gridHistory->setObjectName(QStringLiteral("gridHistory"));
  gridHistory->setHorizontalHeaderLabels({QString(), QStringLiteral("Run Date"),
                                          QStringLiteral("Status"), QStringLiteral("Archive File"),
                                          QStringLiteral("Log File"), QStringLiteral("History Id"),
                                          QStringLiteral("Password")});
  gridHistory->verticalHeader()->hide();
  gridHistory->verticalHeader()->setDefaultSectionSize(20);
  gridHistory->verticalHeader()->setMinimumSectionSize(20);
  gridHistory->setShowGrid(true);
  gridHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridHistory->setSelectionMode(QAbstractItemView::SingleSelection);
  gridHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridHistory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridHistory->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  gridHistory->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  gridHistory->horizontalHeader()->setHighlightSections(false);
  gridHistory->horizontalHeader()->setMinimumSectionSize(0);
  // The delegate is told the status column so it can read a row's sibling cell.
  gridHistory->setItemDelegate(new TStatusIconDelegate(colStatus, gridHistory));
  gridHistory->setContextMenuPolicy(Qt::CustomContextMenu);
  // The click point is in viewport coordinates and is mapped to global for the popup.
  connect(gridHistory, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmnuMain->popup(gridHistory->viewport()->mapToGlobal(at)); });
  // The hidden columns stay hidden, also after the user drags them wider.
  connect(gridHistory->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int size) {
            if ((column == colHistoryId || column == colPassword) && size != 0) {
              gridHistory->setColumnWidth(column, 0);
            }
          });
  // Watches the viewport so that changes in its width, such as the vertical bar appearing, resize
  // the columns without a window resize.
  gridHistory->viewport()->installEventFilter(this);
  // A double-click on any cell opens the properties of the current row.
  connect(gridHistory, &QTableWidget::cellDoubleClicked, this,
          [this] { Guarded([&] { HistoryPropertiesExecute(); }); });
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // Only viewport resizes are acted on; every event still goes on to the base class, so nothing is
  // swallowed.
  if (watched == gridHistory->viewport() && event->type() == QEvent::Resize) FormResize();
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TfrmMain::FormResize() {
  // The columns share what the grid shows, so that the last one is not cut
  // by the frame and the scroll bar. The rule's numbers were made for a
  // small font; in a wider one the date and status columns widen with the
  // text they must hold.
  const int width = gridHistory->viewport()->width();
  const int needed =
      gridHistory->fontMetrics().horizontalAdvance(QStringLiteral("12/28/2026 12:00:00 PM")) + 10;
  // Example: if the date text needs 135, scale is 1.08; for a 700-wide viewport
  // HistoryColumnWidths(648) gives 125, scaled to 135, and archive and log get (700-20-135-135)/2
  // = 205 each. When the text fits in 125, scale is 1 and the result is
  // HistoryColumnWidths(width).
  const double scale = std::max(1.0, needed / 125.0);
  std::array<int, 6> widths = HistoryColumnWidths(static_cast<int>(width / scale));
  // Only date and status are scaled; archive and log are then recomputed from the real width, so
  // the total still equals the viewport width.
  widths[1] = widths[2] = static_cast<int>(widths[1] * scale);
  widths[3] = (width - widths[0] - widths[1] - widths[2]) / 2;
  widths[4] = width - widths[0] - widths[1] - widths[2] - widths[3];
  for (int column = 0; column < 6; ++column) gridHistory->setColumnWidth(column, widths[column]);
  // The loop covers six columns; the seventh, the password column, is zeroed here.
  gridHistory->setColumnWidth(colPassword, 0);
}

// Puts an item in every cell of the single row, so later setText calls never meet a null item. Its
// empty run date is what NoHistory and FillHistory take as "no history".
void TfrmMain::ResetHistoryGrid() {
  gridHistory->clearContents();
  gridHistory->setRowCount(1);
  for (int column = 0; column < gridHistory->columnCount(); ++column) {
    gridHistory->setItem(0, column, new QTableWidgetItem());
  }
}

// Row is 1-based: row 1 is table row 0. A missing item gives empty text.
QString TfrmMain::HistoryCell(int row, int column) const {
  const QTableWidgetItem* item = gridHistory->item(row - 1, column);
  return item ? item->text() : QString();
}

// Reads the name through ui::ShownName, the counterpart of ui::ShowName in FillHistory.
std::string TfrmMain::HistoryFile(int row, int column) const {
  const QTableWidgetItem* item = gridHistory->item(row - 1, column);
  return item ? ui::ShownName(*item) : std::string();
}

// Returns the stored bytes from the private role, never the cell's text.
std::string TfrmMain::HistoryPassword(int row) const {
  const QTableWidgetItem* item = gridHistory->item(row - 1, colPassword);
  return item ? item->data(kStoredPasswordRole).toByteArray().toStdString() : std::string();
}

// The placeholder row left by ResetHistoryGrid is the one with an empty run date.
bool TfrmMain::NoHistory() const {
  return HistoryRowCount() == 2 && HistoryCell(1, colRunDate).isEmpty();
}

// With no current row (-1), row 1 is used; the result is 1-based.
int TfrmMain::SelectedHistoryRow() const {
  return std::max(0, gridHistory->currentRow()) + 1;
}

// Fills only the id, archive and log of the selected row; the other fields keep their defaults.
core::THistoryRow TfrmMain::SelectedHistory() const {
  const int row = SelectedHistoryRow();
  core::THistoryRow history;
  history.HistoryId = HistoryCell(row, colHistoryId).toStdString();
  history.ArchiveFile = HistoryFile(row, colArchiveFile);
  history.LogFile = HistoryFile(row, colLogFile);
  return history;
}

// Removes the first row whose id matches; an id that is not found changes nothing. When only one
// row is left it is reset to the placeholder instead, so the grid never has zero rows.
void TfrmMain::RemoveHistoryRow(const std::string& historyId) {
  const QString id = QString::fromStdString(historyId);
  for (int row = 1; row < HistoryRowCount(); ++row) {
    if (HistoryCell(row, colHistoryId) != id) continue;
    if (HistoryRowCount() == 2) {
      ResetHistoryGrid();
    } else {
      gridHistory->removeRow(row - 1);
    }
    return;
  }
}

// Keeps exactly one of the two marks set, following FJob.Active.
void TfrmMain::ShowJobStatusMarks() {
  Active1->setChecked(FJob.Active);
  InActive1->setChecked(!FJob.Active);
}

// Clears the job record and every visible part of it, the grid back to its placeholder row.
void TfrmMain::ShowNoJob() {
  FJob = core::recJobInfo{};
  edtJobName->setText(QStringLiteral("No Job Open"));
  memoDescription->clear();
  ShowJobStatusMarks();
  ResetHistoryGrid();
}

void TfrmMain::LoadJob(const std::string& requestedId, bool silent) {
  // A copy: the caller may pass the open job's own id, which is cleared below.
  const std::string jobId = requestedId;
  platform::BusyCursor busy;
  {
    platform::Connection connection;
    try {
      connection.Open(FSettings.ConnectionString);
    } catch (const std::exception&) {
      throw platform::Exception("Connection to the database failed.");
    }
  }
  // Cleared before the read so that no field of the previous job survives.
  FJob = core::recJobInfo{};
  try {
    // The console never uses the job's password: a job with one opens
    // also where the key that unscrambles it is not known.
    core::LoadJobInfo(jobId, FSettings.ConnectionString, FJob, core::TPasswordRead::Unread);
  } catch (const std::exception& error) {
    // A read that failed half way must not leave the id of a job that is not
    // shown: Run or Delete would act on it.
    FJob = core::recJobInfo{};
    // silent only suppresses the box; the job is still cleared.
    if (!silent) {
      platform::ShowError(
          std::string("Opening the job failed. Retrieving the job parameters caused an error: ") +
          error.what());
    }
    return;
  }
  edtJobName->setText(ui::NameText(FJob.JobName));
  memoDescription->setPlainText(ui::MessageText(FJob.Description));
  ShowJobStatusMarks();
  // Reset first, so the new job's runs do not follow the old job's rows.
  ResetHistoryGrid();
  try {
    FillHistory(FSettings.ConnectionString);
  } catch (const std::exception& error) {
    // A job that could not be opened is not the open job: kept, Run would
    // act on it and the end of the program would save it as the job to
    // reopen, so that every later start failed on it.
    ShowNoJob();
    throw EJobLoadError(error.what());
  }
  // Repaints so the delegate redraws the status pictures for the new rows.
  gridHistory->viewport()->update();
}

// Appends one row per run in the order SelectJobHistory returns. The first run reuses the
// placeholder row when its date is empty; every later run gets a new row with items in all columns
// before anything is written.
void TfrmMain::FillHistory(const std::string& connectionString) {
  platform::Connection connection(connectionString);
  const std::vector<core::THistoryRow> history = core::SelectJobHistory(connection, FJob.JobId);
  for (const core::THistoryRow& run : history) {
    int row = gridHistory->rowCount() - 1;
    // Example: on an empty grid the first run fills table row 0; the second finds a date there and
    // inserts table row 1.
    if (!(gridHistory->rowCount() == 1 && HistoryCell(1, colRunDate).isEmpty())) {
      row = gridHistory->rowCount();
      gridHistory->insertRow(row);
      for (int column = 0; column < gridHistory->columnCount(); ++column) {
        gridHistory->setItem(row, column, new QTableWidgetItem());
      }
    }
    const auto set = [&](int column, const std::string& text) {
      gridHistory->item(row, column)->setText(QString::fromStdString(text));
    };
    set(colRunDate, platform::DateTimeToStr(run.RunDate));
    set(colStatus, run.Status);
    // File names go in through ui::ShowName and are read back with ui::ShownName.
    ui::ShowName(*gridHistory->item(row, colArchiveFile), run.ArchiveFile);
    ui::ShowName(*gridHistory->item(row, colLogFile), run.LogFile);
    set(colHistoryId, run.HistoryId);
    // The password is kept as stored, never as text anyone can see or copy;
    // the commands that need it unscramble it when they use it.
    const std::string& stored = run.Pwd;
    gridHistory->item(row, colPassword)
        ->setData(kStoredPasswordRole,
                  QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
  }
}

// A saved rectangle that meets none of the attached screens is dropped in favour of the default
// fields, so the window does not open out of sight.
void TfrmMain::ApplyWindowPos(const std::string& pos) {
  TWindowPos parsed = ParseWindowPos(pos);
  if (!parsed.maximised) {
    const QRect bounds(*parsed.left, *parsed.top, *parsed.width, *parsed.height);
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (screen->geometry().intersects(bounds)) onScreen = true;
    }
    if (!onScreen) parsed = TWindowPos{};
  }
  // Each saved field is applied on its own; a field not set keeps the place and size the
  // constructor gave.
  if (parsed.left) move(*parsed.left, y());
  if (parsed.top) move(x(), *parsed.top);
  if (parsed.width) resize(*parsed.width, height());
  if (parsed.height) resize(width(), *parsed.height);
  // Only the maximised bit changes; other window state bits are kept.
  if (parsed.maximised) {
    setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    setWindowState(windowState() & ~Qt::WindowMaximized);
  }
}

// Format read back by ParseWindowPos: "left,top,width,height", for example "318,200,900,527".
std::string TfrmMain::WindowPosText() const {
  if (isMaximized()) return "Default";
  return std::to_string(x()) + "," + std::to_string(y()) + "," + std::to_string(width()) + "," +
         std::to_string(height());
}

// While a run goes and no cancel has been asked, closing is refused. After a cancel, the close
// waits until the run reports its end, then goes ahead and emits Closed.
void TfrmMain::closeEvent(QCloseEvent* event) {
  if (FBackupRunning && !FCancelAsked) {
    platform::Ui().MessageBox(
        "Harnet cannot be closed until the current backup job is either completed or canceled",
        kAppTitle, platform::MB_OK);
    event->ignore();
    return;
  }
  WaitForCancelledRun();
  event->accept();
  emit Closed();
}

void TfrmMain::ExitActionExecute() {
  close();
}

// Reloads the open job from the database with errors shown; a failed history read clears the job
// and throws EJobLoadError.
void TfrmMain::sbRefreshClick() {
  if (!JobOpen()) return;
  platform::BusyCursor busy;
  core::WriteToLog(core::kLogTrace, "Trace: Opening the job id " + FJob.JobId + "....", Log());
  LoadJob(FJob.JobId, false);
  core::WriteToLog(core::kLogTrace, "Trace: Completed", Log());
}

// Starts one run at a time after the user agrees. The pre-incremented FRunToken gives this run its
// own token, so later reports from any earlier thread are dropped by ShowBackupStatus and
// BackupFinished.
void TfrmMain::RunCurrentJobExecute() {
  if (!JobOpen()) {
    platform::ShowError("There is no job open to run");
    return;
  }
  if (FBackupRunning) {
    platform::Ui().MessageBox("A backup job is already running", kAppTitle, platform::MB_OK);
    return;
  }
  if (platform::Ui().MessageBox("Run the current backup job ?", kAppTitle,
                                platform::MB_YESNO | platform::MB_ICONQUESTION) !=
      platform::IDYES) {
    return;
  }
  try {
    pbBackup->setValue(0);
    pnlStatus->show();
    cbCancel->setText(QStringLiteral("Cancel Backup"));
    cbCancel->setEnabled(true);
    FCancelAsked = false;
    // Keeps the line as it is, so that a cancelled run can put back the run's last text when it
    // ends.
    FRunStatusText = lblBackupStatus->text();
    FBackupThread =
        std::make_unique<TBackupThread>(FJob.JobId, *this, ++FRunToken, FRunEngine, FStartThread);
  } catch (const std::exception& error) {
    // No thread runs: nothing will clear the flag but this.
    FBackupRunning = false;
    platform::ShowError(std::string("Running the job caused an error: ") + error.what());
  }
}

// Drops reports with an old token or arriving when no run goes: a report tagged 3 while FRunToken
// is 4 changes nothing. "Null" as text means only the percentage is new.
void TfrmMain::ShowBackupStatus(int token, const std::string& text, int percent) {
  if (token != FRunToken || !FBackupRunning) return;
  if (text != "Null") {
    FRunStatusText = QString::fromStdString(text);
    // While a cancel is pending the line says so; the run's own word comes
    // back if it turns out to have got too far to stop.
    if (!FCancelAsked) lblBackupStatus->setText(FRunStatusText);
  }
  pbBackup->setValue(percent);
}

void TfrmMain::BackupFinished(int token, TBackupThread* thread) {
  // Both the token and the thread pointer must match the current run.
  if (token != FRunToken || thread != FBackupThread.get()) return;
  FBackupRunning = false;
  // Reads and clears the cancel flag in one step, so the next run starts without it.
  const bool cancelAsked = std::exchange(FCancelAsked, false);
  // Re-enabled (a cancel disables it), with the caption that makes the next click just hide the
  // panel.
  cbCancel->setEnabled(true);
  cbCancel->setText(QStringLiteral("Close Progress"));
  if (thread->Stopped()) {
    // Stopped before it recorded anything: there is nothing new to show.
    lblBackupStatus->setText(QStringLiteral("backup terminated by user"));
    FBackupThread.reset();
    return;
  }
  if (cancelAsked) lblBackupStatus->setText(FRunStatusText);
  // The engine reports its last status with 0: a run that archived shows
  // its work done; any other keeps the last percentage it reached.
  if (thread->Archived()) pbBackup->setValue(pbBackup->maximum());
  // A reload error is held until the thread object is gone, so the error box only opens once it is
  // destroyed; errors from that destruction are dropped. The held error is then shown through
  // Guarded.
  std::exception_ptr reloadFailure;
  try {
    sbRefreshClick();
  } catch (...) {
    reloadFailure = std::current_exception();
  }
  try {
    FBackupThread.reset();
  } catch (...) {
  }
  if (reloadFailure) {
    Guarded([&] { std::rethrow_exception(reloadFailure); });
  }
  // The cancel came too late; the user is told after the reload.
  if (cancelAsked) platform::ShowInformation(kAlreadyFinished);
}

// One button, two roles: with any other caption it only hides the panel; with "Cancel Backup" it
// asks, then stops the run.
void TfrmMain::cbCancelClick() {
  if (cbCancel->text() != QStringLiteral("Cancel Backup")) {
    pnlStatus->hide();
    return;
  }
  if (platform::Ui().MessageBox(
          "Warning. Terminating the backup before completion is not recommended. The backup "
          "archive file will be rendered unusable. Are you sure you want to stop the backup?",
          kAppTitle, platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES) {
    return;
  }
  // The run may have ended while the question was up: it completed, and the
  // panel already shows how.
  if (!FBackupRunning || !FBackupThread) {
    platform::ShowInformation(kAlreadyFinished);
    return;
  }
  // The run stops at its next check, within about a second, and writes
  // nothing more; unless its archive is already complete, and then it is
  // recorded as it ended. Its end report says which.
  FCancelAsked = true;
  FBackupThread->Terminate();
  lblBackupStatus->setText(QStringLiteral("Cancelling the backup...."));
  // Disabled so no second cancel is sent; BackupFinished enables it again.
  cbCancel->setEnabled(false);
}

// Runs a local event loop in 20 ms slices so that queued events, among them the one that ends the
// run, keep being handled; it returns at once when no cancelled run is going.
void TfrmMain::WaitForCancelledRun() {
  while (FBackupRunning && FCancelAsked) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

void TfrmMain::OpenActionExecute() {
  core::WriteToLog(core::kLogTrace, "Trace: Opening the Open Job dialog", Log());
  // Modal: returns only when the dialog closes; the dialog is given this window and the log.
  TfrmOpenJob dialog(*this, Log());
  dialog.exec();
}

}  // namespace console
