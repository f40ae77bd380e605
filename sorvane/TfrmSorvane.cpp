/*
 * Builds and drives the file restoration wizard: a start page, then either the parameters and
 * files pages for restoring an archive's entries, or the versions page for restoring one file from
 * a chosen archive. Clicks are routed through Guarded, so errors reach the user as boxes. A run
 * walks the files list from FCurrentRow, writing each row's status into hidden columns through a
 * TRunDisplay, and can be stopped and resumed at the row it stopped on. The restoring_ flag, held
 * by TRestoreScope, makes the other handlers return while a run is in progress.
 */
#include "sorvane/TfrmSorvane.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "core/FileUtilities.h"
#include "core/HistoryRows.h"
#include "core/PendingArchives.h"
#include "core/Settings.h"
#include "core/ZipUtilities.h"
#include "platform/Database.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/TextUtils.h"
#include "platform/UiHook.h"
#include "sorvane/RestoreData.h"
#include "sorvane/RunDisplay.h"
#include "sorvane/TfrmErrors.h"
#include "sorvane/WizardPictures.h"
#include "ui/NameText.h"
#include "ui/Skin.h"
#include "zip/ExtractPath.h"
#include "zip/TZarvo.h"

namespace sorvane {

namespace {

namespace fs = std::filesystem;

// Height of the skin strip copied behind the main page's title and description.
constexpr int kHeaderHeight = 72;
// The versions page shows one help topic, and the parameters and files pages show the other.
constexpr int kHelpTopicVersions = 402;
constexpr int kHelpTopicRestore = 403;

// Item data of a files list row: the entry's stored folder and name (their
// bytes) and how its host separates folders, so that its destination is
// worked out from the entry itself and never from the shown text.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kBackslashRole = Qt::UserRole + 2;
// And where the entry stands in the archive, so that the row restores the
// entry it shows even when another one shares its name.
constexpr int kDiskRole = Qt::UserRole + 3;
constexpr int kOffsetRole = Qt::UserRole + 4;
// Item data of a versions list cell: the bytes of the path it shows.
constexpr int kPathRole = Qt::UserRole;

using platform::ShowError;

// An address inside this library, to find the folder it was loaded from.
void ModuleAnchor() {}

// Conversions between Qt strings and std::string go through UTF-8, the encoding that toStdString
// and fromStdString use.
std::string Text(const QString& text) {
  return text.toStdString();
}
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The handlers run from Qt's event loop, which no exception may cross.
void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error.what());
  }
}

bool PathExists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow a final link, so a dangling link still counts as present. An
  // error leaves the status unknown and answers false.
  return fs::exists(fs::symlink_status(path, error));
}

// Whether folder holds anything under name, a symbolic link included; asked
// of the folder already open, without walking its path again.
bool EntryExists(const zip::TTargetFolder& folder, const std::string& name) {
  struct stat status {};
  // AT_SYMLINK_NOFOLLOW makes a link at the name count as the entry itself, so a link there is
  // seen as an existing file.
  return ::fstatat(folder.Handle(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The components of a stored name as its host separates them.
std::vector<std::string> NameComponents(const std::string& name, bool backslashSeparates) {
  // Splits at every separator without merging them. For example, "a//b/" gives "a", "", "b", "",
  // and with backslashSeparates false, "a\b" stays a single component.
  std::vector<std::string> parts;
  std::string part;
  for (const char c : name) {
    if (c == '/' || (backslashSeparates && c == '\\')) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// A name inside a message: on one line, every byte visible.
std::string Shown(std::string_view name) {
  return platform::PrintableText(name);
}

void StyleGrid(QTableWidget& grid, int rowHeight) {
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid.verticalHeader()->hide();
  // Row heights are fixed at rowHeight by setting both the minimum and the default section size.
  grid.verticalHeader()->setMinimumSectionSize(rowHeight);
  grid.verticalHeader()->setDefaultSectionSize(rowHeight);
  grid.horizontalHeader()->setHighlightSections(false);
  grid.horizontalHeader()->setMinimumSectionSize(0);
  grid.setWordWrap(false);
  // Long texts are shortened in the middle, so both the start and the end of a path stay visible.
  grid.setTextElideMode(Qt::ElideMiddle);
  // Each list starts with one blank row. FilesListEmpty and AddVersionRow treat a single row with
  // no text as an empty list.
  grid.setRowCount(1);
}

// Widens a column to its longest text, never below its designed width: the
// locale's dates and long paths must not be cut. Only the texts longest in
// characters are measured: measuring each of an archive's thousands of
// names would take longer than reading them.
void FitColumn(QTableWidget& grid, int column, int width) {
  constexpr std::size_t kMeasured = 32;
  std::vector<std::pair<qsizetype, int>> longest;  // length, row
  // Records the character count and row of every cell in the column that has an item.
  for (int row = 0; row < grid.rowCount(); ++row) {
    const QTableWidgetItem* item = grid.item(row, column);
    if (item != nullptr) longest.emplace_back(item->text().size(), row);
  }
  const auto measured =
      longest.begin() + static_cast<std::ptrdiff_t>(std::min(kMeasured, longest.size()));
  // Orders only the first kMeasured pairs, longest first, and ties put the higher row first. With
  // 5000 rows, this asks for 32 size hints instead of 5000.
  std::partial_sort(longest.begin(), measured, longest.end(), std::greater<>());
  int fitted = width;
  for (auto it = longest.begin(); it != measured; ++it) {
    const QModelIndex index = grid.model()->index(it->second, column);
    // The grid line, when shown, is given one extra pixel.
    fitted = std::max(fitted, grid.sizeHintForIndex(index).width() + (grid.showGrid() ? 1 : 0));
  }
  grid.setColumnWidth(column, fitted);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& geometry,
                  const QString& style = {}) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  // Plain text, so that a file name containing markup is shown as it is.
  label->setTextFormat(Qt::PlainText);
  if (!style.isEmpty()) label->setStyleSheet(style);
  return label;
}

}  // namespace

TfrmSorvane::TfrmSorvane() : QDialog(nullptr) {
  setWindowTitle(QStringLiteral("File Restoration Wizard"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);
  // One style sheet on the dialog applies to every child widget, on each page and in each group
  // box.
  setStyleSheet(QStringLiteral(
      "QLabel { color: #00ff00; background: transparent; }"
      "QRadioButton, QCheckBox { color: white; background: transparent; }"
      "QRadioButton:disabled, QCheckBox:disabled { color: #808080; }"
      "QRadioButton::indicator, QCheckBox::indicator { width: 11px; height: 11px;"
      "  border: 1px solid #78bedc; background: #10181e; }"
      "QRadioButton::indicator { border-radius: 6px; }"
      "QRadioButton::indicator:checked, QCheckBox::indicator:checked { background: #00ff00; }"
      "QRadioButton::indicator:disabled, QCheckBox::indicator:disabled { border-color: #60666a;"
      "  background: #202428; }"
      // Without it the rule above draws a checked, disabled box as unchecked.
      "QRadioButton::indicator:checked:disabled, QCheckBox::indicator:checked:disabled {"
      "  background: #808080; }"
      "QGroupBox { color: #00ff00; border: 1px solid #3a80a0; border-radius: 4px;"
      "  margin-top: 8px; font-weight: bold; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
      "QLineEdit { background: #10181e; color: white; border: 1px solid #3a80a0; }"
      "QLineEdit:disabled { background: #202428; color: #808080; border-color: #60666a; }"
      "QTableWidget { background: white; color: black; gridline-color: #c0c0c0;"
      "  selection-background-color: #2a5a8a; selection-color: white; }"
      "QHeaderView::section { background: #183442; color: #00ff00; border: 1px solid #3a80a0;"
      "  padding: 1px 3px; }"
      "QProgressBar { background: #020405; border: 1px solid #3a80a0; }"
      "QProgressBar::chunk { background: #00ff00; }"));

  // The help file is looked up in the folder this library was loaded from, which is found through
  // the address of ModuleAnchor.
  FHelpFile = ui::THelpFile(platform::ModuleFolder(reinterpret_cast<const void*>(&ModuleAnchor)));
  FZip = std::make_unique<zip::TZarvo>();
  FZip->DoProcessMessages = true;
  // The status images are turned into pixmaps once here, so that SetFileStatus indexes this array
  // instead of converting an image for every row.
  for (std::size_t i = 0; i < statusPictures_.size(); ++i)
    statusPictures_[i] = QPixmap::fromImage(StatusImages()[i]);

  bitmapForm_ = ui::SkinWindow(*this);

  pcOuter_ = new QStackedWidget(this);
  pcOuter_->setGeometry(0, 0, kClientWidth, kClientHeight);
  // The pages let the mouse reach the skin underneath, so that the window
  // is dragged by any bare spot.
  pcOuter_->setAttribute(Qt::WA_TranslucentBackground);
  BuildStartPage();
  BuildMainPage();
  pcOuter_->setCurrentWidget(tsStart_);
  // Runs after both pages are built, because it needs every named button and list to exist.
  NameControls();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TfrmSorvane::~TfrmSorvane() = default;

void TfrmSorvane::NameControls() {
  // A host drives the wizard it loaded by these names: it holds no type of
  // the library's own.
  setObjectName(QStringLiteral("frmSorvane"));
  const std::pair<QWidget*, const char*> names[] = {
      {cbStart_, "cbStart"},
      {cbCancel_, "cbCancel"},
      {cbHelp_, "cbHelp"},
      {cbMainBack_, "cbMainBack"},
      {cbMainNext_, "cbMainNext"},
      {cbRestore_, "cbRestore"},
      {cbMainCancel_, "cbMainCancel"},
      {rbOverwrite_, "rbOverwrite"},
      {rbNoOverwrite_, "rbNoOverwrite"},
      {rbPrompt_, "rbPrompt"},
      {rbOriginal_, "rbOriginal"},
      {rbSelectedDir_, "rbSelectedDir"},
      {chkBuildPath_, "chkBuildPath"},
      {edtDestDir_, "edtDestDir"},
      {cbBrowse_, "cbBrowse"},
      {gridFiles_, "gridFiles"},
      {gridBackupFiles_, "gridBackupFiles"},
      {cbRemoveFiles_, "cbRemoveFiles"},
      {cbViewErrors_, "cbViewErrors"},
      {cbStop_, "cbStop"},
      {cbResume_, "cbResume"},
  };
  for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));
}

ui::TBitmapButton* TfrmSorvane::MakeButton(QWidget* parent, const QString& caption, int x, int y,
                                           int width) {
  // Every wizard button is 28 pixels high, and only its width varies.
  return ui::SkinnedButton(parent, caption, x, y, QSize(width, 28));
}

void TfrmSorvane::BuildStartPage() {
  tsStart_ = new QWidget;
  tsStart_->setAttribute(Qt::WA_TranslucentBackground);
  pcOuter_->addWidget(tsStart_);

  MakeLabel(tsStart_, QStringLiteral("File Restoration Wizard"), QRect(170, 40, 340, 30),
            QStringLiteral("font-size: 20px; font-weight: bold;"));
  auto* archive = new QLabel(tsStart_);
  archive->setPixmap(QPixmap::fromImage(ArchivePicture()));
  archive->setGeometry(44, 70, 96, 96);
  auto* restore = new QLabel(tsStart_);
  restore->setPixmap(QPixmap::fromImage(RestorePicture()));
  restore->setGeometry(44, 200, 96, 96);

  lblStartMessage_ = MakeLabel(tsStart_, {}, QRect(170, 100, 340, 150),
                               QStringLiteral("font-size: 14px; font-weight: bold;"));
  lblStartMessage_->setWordWrap(true);
  lblStartMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  cbStart_ = MakeButton(tsStart_, QStringLiteral("&Start"), 340, 352);
  cbCancel_ = MakeButton(tsStart_, QStringLiteral("Cancel"), 432, 352);
  // Start goes through Guarded, so an exception from loading the archive becomes a message box.
  // Cancel is connected directly.
  connect(cbStart_, &QPushButton::clicked, this, [this] { Guarded([this] { cbStartClick(); }); });
  connect(cbCancel_, &QPushButton::clicked, this, [this] { cbCancelClick(); });
}

void TfrmSorvane::BuildMainPage() {
  tsMain_ = new QWidget;
  tsMain_->setAttribute(Qt::WA_TranslucentBackground);
  pcOuter_->addWidget(tsMain_);

  auto* header = new QLabel(tsMain_);
  // The header shows the top strip of the window skin, one row taller than kHeaderHeight, and lets
  // clicks pass through to the skin beneath, so the window can still be dragged there.
  header->setPixmap(QPixmap::fromImage(
      ui::WindowSkin(size(), kHeaderHeight).copy(0, 0, kClientWidth, kHeaderHeight + 1)));
  header->setGeometry(0, 0, kClientWidth, kHeaderHeight + 1);
  header->setAttribute(Qt::WA_TransparentForMouseEvents);

  lblPageTitle_ = MakeLabel(tsMain_, {}, QRect(22, 16, 420, 22),
                            QStringLiteral("font-size: 15px; font-weight: bold;"));
  lblPageDescription_ =
      MakeLabel(tsMain_, {}, QRect(22, 38, 420, 32), QStringLiteral("font-size: 11px;"));
  lblPageDescription_->setWordWrap(true);
  lblPageDescription_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cbHelp_ = MakeButton(tsMain_, QStringLiteral("&Help"), 452, 24);
  connect(cbHelp_, &QPushButton::clicked, this, [this] { Guarded([this] { cbHelpClick(); }); });

  pcInner_ = new QStackedWidget(tsMain_);
  // The inner pages sit below the header, with a 10 pixel margin on each side.
  pcInner_->setGeometry(10, kHeaderHeight + 6, kClientWidth - 20, 266);
  pcInner_->setAttribute(Qt::WA_TranslucentBackground);
  BuildParametersPage();
  BuildFilesPage();
  BuildSingleFilePage();

  const int buttonsTop = 360;
  cbMainBack_ = MakeButton(tsMain_, QStringLiteral("< &Back"), 256, buttonsTop);
  cbMainNext_ = MakeButton(tsMain_, QStringLiteral("&Next >"), 346, buttonsTop);
  // Next and Restore share one place. Uncover shows one of them and hides the other, and Restore
  // starts hidden.
  cbRestore_ = MakeButton(tsMain_, QStringLiteral("&Restore"), 346, buttonsTop);
  cbMainCancel_ = MakeButton(tsMain_, QStringLiteral("Cancel"), 442, buttonsTop);
  cbRestore_->hide();
  connect(cbMainBack_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cbMainBackClick(); }); });
  connect(cbMainNext_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cbMainNextClick(); }); });
  connect(cbRestore_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cbRestoreClick(); }); });
  connect(cbMainCancel_, &QPushButton::clicked, this, [this] { cbCancelClick(); });

  lblTotal_ = MakeLabel(tsMain_, QStringLiteral("Total:"), QRect(16, 352, 80, 16),
                        QStringLiteral("font-size: 11px;"));
  lblCurrent_ = MakeLabel(tsMain_, QStringLiteral("Current File:"), QRect(16, 372, 80, 16),
                          QStringLiteral("font-size: 11px;"));
  pbRestoreMain_ = new QProgressBar(tsMain_);
  pbRestoreMain_->setGeometry(96, 354, 150, 12);
  pbRestoreFile_ = new QProgressBar(tsMain_);
  pbRestoreFile_->setGeometry(96, 374, 150, 12);
  // Both bars count from 0 to 100 until a run sets the overall bar's range to the number of files.
  for (QProgressBar* bar : {pbRestoreMain_, pbRestoreFile_}) {
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
  }
  // The bars and their labels stay hidden until a run starts.
  ShowProgress(false);
}

void TfrmSorvane::BuildParametersPage() {
  tsParameters_ = new QWidget;
  tsParameters_->setAttribute(Qt::WA_TranslucentBackground);
  pcInner_->addWidget(tsParameters_);

  auto* existing = new QGroupBox(QStringLiteral("Existing Files"), tsParameters_);
  existing->setGeometry(4, 2, 517, 110);
  MakeLabel(existing,
            QStringLiteral("If a file already exists in the destination directory it will:"),
            QRect(14, 20, 480, 18), QStringLiteral("color: white;"));
  rbOverwrite_ = new QRadioButton(QStringLiteral("Be &Overwritten"), existing);
  rbOverwrite_->setGeometry(30, 40, 300, 20);
  rbNoOverwrite_ = new QRadioButton(QStringLiteral("Not be &Restored"), existing);
  rbNoOverwrite_->setGeometry(30, 62, 300, 20);
  rbPrompt_ = new QRadioButton(QStringLiteral("Pro&mpt for confirmation"), existing);
  rbPrompt_->setGeometry(30, 84, 300, 20);
  // Prompting is the default answer for existing files, and original locations are the default
  // destination.
  rbPrompt_->setChecked(true);

  auto* destination = new QGroupBox(QStringLiteral("Restore destination"), tsParameters_);
  destination->setGeometry(4, 120, 517, 140);
  rbOriginal_ = new QRadioButton(QStringLiteral("Original &Locations"), destination);
  rbOriginal_->setGeometry(30, 22, 300, 20);
  rbOriginal_->setChecked(true);
  rbSelectedDir_ =
      new QRadioButton(QStringLiteral("Restore all files to the &selected directory"), destination);
  rbSelectedDir_->setGeometry(30, 44, 400, 20);
  chkBuildPath_ = new QCheckBox(destination);
  chkBuildPath_->setGeometry(50, 68, 18, 20);
  // Starts checked, and its state is used only when restoring to a selected directory; TargetOf
  // ignores it for original locations.
  chkBuildPath_->setChecked(true);
  lblBuildPath_ =
      MakeLabel(destination, QStringLiteral("Build relative &paths"), QRect(70, 68, 300, 20));
  // MakeLabel sets plain text, so AutoText is set back here for the labels that carry an &
  // mnemonic for their buddy.
  lblBuildPath_->setTextFormat(Qt::AutoText);
  lblBuildPath_->setBuddy(chkBuildPath_);
  lblDestDir_ = MakeLabel(destination, QStringLiteral("&Destination:"), QRect(30, 102, 80, 20));
  lblDestDir_->setTextFormat(Qt::AutoText);
  edtDestDir_ = new QLineEdit(destination);
  edtDestDir_->setGeometry(112, 100, 290, 22);
  // The destination is chosen only through Browse: the field is read-only, and pressing Enter in
  // it opens the same folder prompt.
  edtDestDir_->setReadOnly(true);
  lblDestDir_->setBuddy(edtDestDir_);
  cbBrowse_ = MakeButton(destination, QStringLiteral("Bro&wse"), 414, 97);
  // The parent group box would otherwise shift the glyph's black corners
  // into view: the button keeps its own shape.
  connect(rbOriginal_, &QRadioButton::clicked, this,
          [this] { Guarded([this] { DestCheckChangeExecute(); }); });
  connect(rbSelectedDir_, &QRadioButton::clicked, this,
          [this] { Guarded([this] { DestCheckChangeExecute(); }); });
  connect(cbBrowse_, &QPushButton::clicked, this, [this] { Guarded([this] { cbBrowseClick(); }); });
  // The window sees the field's events before the field does.
  edtDestDir_->installEventFilter(this);
  connect(edtDestDir_, &QLineEdit::returnPressed, this,
          [this] { Guarded([this] { cbBrowseClick(); }); });
}

void TfrmSorvane::BuildFilesPage() {
  tsFiles_ = new QWidget;
  tsFiles_->setAttribute(Qt::WA_TranslucentBackground);
  pcInner_->addWidget(tsFiles_);

  MakeLabel(tsFiles_, QStringLiteral("Available Files:"), QRect(6, 0, 200, 18),
            QStringLiteral("font-weight: bold;"));
  // Starts with one row and six columns: by their headers, icon, file, date, status, status
  // message and a blank one.
  gridFiles_ = new QTableWidget(1, 6, tsFiles_);
  gridFiles_->setGeometry(4, 20, 517, 200);
  gridFiles_->setHorizontalHeaderLabels({QString(), QStringLiteral("Files"),
                                         QStringLiteral("File Date"), QStringLiteral("Status"),
                                         QStringLiteral("Status Message"), QString()});
  StyleGrid(*gridFiles_, 20);
  // ContiguousSelection lets Remove take out a block of rows at once.
  gridFiles_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  gridFiles_->setIconSize(QSize(20, 20));
  const int widths[] = {20, 310, 125};
  // Only the three visible columns get a designed width. LoadArchive later widens the name and
  // date columns to their contents.
  for (int column = 0; column < 3; ++column) gridFiles_->setColumnWidth(column, widths[column]);
  gridFiles_->horizontalHeader()->setSectionResizeMode(colIcon, QHeaderView::Fixed);
  // The status columns hold data only: hidden columns cannot be widened.
  for (int column : {colStatus, colMessage, colSpare}) gridFiles_->setColumnHidden(column, true);
  connect(gridFiles_, &QTableWidget::cellDoubleClicked, this,
          [this] { Guarded([this] { gridFilesDblClick(); }); });

  cbRemoveFiles_ = MakeButton(tsFiles_, QStringLiteral("Re&move"), 4, 230);
  cbViewErrors_ = MakeButton(tsFiles_, QStringLiteral("&View Errors"), 96, 230, 101);
  cbResume_ = MakeButton(tsFiles_, QStringLiteral("Resu&me"), 440, 230);
  cbStop_ = MakeButton(tsFiles_, QStringLiteral("S&top"), 440, 230);
  // View Errors and Stop start disabled, because there is no run yet, so there are no errors and
  // nothing to stop.
  SetEnabled(*cbViewErrors_, false);
  SetEnabled(*cbStop_, false);
  // Resume and Stop share one place. Stop stays on top and Resume stays hidden until a run is
  // stopped.
  Uncover(*cbStop_, *cbResume_);
  connect(cbRemoveFiles_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cbRemoveFilesClick(); }); });
  connect(cbViewErrors_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cbViewErrorsClick(); }); });
  connect(cbStop_, &QPushButton::clicked, this, [this] { Guarded([this] { cbStopClick(); }); });
  connect(cbResume_, &QPushButton::clicked, this, [this] { Guarded([this] { cbResumeClick(); }); });
}

void TfrmSorvane::BuildSingleFilePage() {
  tsSingleFile_ = new QWidget;
  tsSingleFile_->setAttribute(Qt::WA_TranslucentBackground);
  pcInner_->addWidget(tsSingleFile_);

  MakeLabel(tsSingleFile_, QStringLiteral("Select the backup file to restore the file from"),
            QRect(6, 0, 500, 18), QStringLiteral("font-weight: bold;"));
  // The versions list has one row per archived version of the file, with date, size, archive and
  // original path columns.
  gridBackupFiles_ = new QTableWidget(1, 5, tsSingleFile_);
  gridBackupFiles_->setGeometry(4, 20, 517, 200);
  gridBackupFiles_->setHorizontalHeaderLabels(
      {QString(), QStringLiteral("File Date"), QStringLiteral("File Size"),
       QStringLiteral("Archive File"), QStringLiteral("Original File")});
  StyleGrid(*gridBackupFiles_, 18);
  gridBackupFiles_->setSelectionMode(QAbstractItemView::SingleSelection);
  // LoadFileHistory widens the date, size and archive columns to their contents, but not the
  // original path column.
  const int widths[] = {15, 120, 65, 400, 15};
  for (int column = 0; column < 5; ++column)
    gridBackupFiles_->setColumnWidth(column, widths[column]);
  connect(gridBackupFiles_, &QTableWidget::cellDoubleClicked, this,
          [this] { Guarded([this] { gridBackupFilesDblClick(); }); });

  MakeLabel(tsSingleFile_, QStringLiteral("Destination File: "), QRect(6, 228, 130, 18),
            QStringLiteral("font-weight: bold;"));
  lblDestination_ =
      MakeLabel(tsSingleFile_, {}, QRect(136, 228, 385, 34), QStringLiteral("color: white;"));
  // Wraps, so that a long destination path can use the label's two lines.
  lblDestination_->setWordWrap(true);
  lblDestination_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// --- Buttons

void TfrmSorvane::SetEnabled(ui::TBitmapButton& button, bool enabled) {
  // The skinned button keeps its own enabled flag. A disabled button also leaves the focus chain,
  // so Tab cannot land on it.
  button.SetButtonIsEnabled(enabled);
  button.setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
}

void TfrmSorvane::Uncover(ui::TBitmapButton& shown, ui::TBitmapButton& covered) {
  // For two buttons that share one place: hiding the covered one and raising the shown one leaves
  // only one clickable there.
  covered.hide();
  shown.show();
  shown.raise();
}

bool TfrmSorvane::Enabled(const ui::TBitmapButton& button) {
  // Handlers check this rather than the button's own flag, so a button hidden by its partner never
  // acts, whatever its enabled flag says.
  return button.ButtonIsEnabled() && !button.isHidden();
}

void TfrmSorvane::ShowProgress(bool shown) {
  for (QWidget* widget :
       std::initializer_list<QWidget*>{pbRestoreMain_, pbRestoreFile_, lblTotal_, lblCurrent_}) {
    widget->setVisible(shown);
  }
}

void TfrmSorvane::ShowRunNow() {
  // Acts only during a run. Outside a run, the list is repainted as each status is written.
  if (runDisplay_ != nullptr) runDisplay_->Show();
}

void TfrmSorvane::ProcessMessages() {
  // During a run, the display decides whether a frame has passed before it lets messages run.
  // Otherwise messages run at once.
  if (runDisplay_ != nullptr) {
    runDisplay_->ProcessMessages();
  } else {
    platform::Ui().ProcessMessages();
  }
}

// --- Lists

int TfrmSorvane::FileCount() const {
  // A list holding only its blank starting row counts zero files, even though it has one row.
  return FilesListEmpty() ? 0 : gridFiles_->rowCount();
}

bool TfrmSorvane::FilesListEmpty() const {
  // The list is empty when it has no rows, or when its single row has a missing or blank name
  // cell.
  const QTableWidgetItem* first = gridFiles_->item(0, colFile);
  return gridFiles_->rowCount() == 0 ||
         (gridFiles_->rowCount() == 1 && (first == nullptr || first->text().isEmpty()));
}

std::string TfrmSorvane::EntryOf(int row) const {
  // Rows in these helpers are counted from 1, while the grid counts from 0.
  const QTableWidgetItem* item = gridFiles_->item(row - 1, colFile);
  if (!item) return {};
  // Joined from the stored bytes kept in the item data, not from the shown text.
  return ui::NameBytes(item->data(kFolderRole)) + ui::NameBytes(item->data(kNameRole));
}

QTableWidgetItem* TfrmSorvane::PathItem(const std::string& path) {
  auto* item = new QTableWidgetItem(ui::NameText(path));
  // The cell shows the display form of the path and keeps its bytes under kPathRole, where
  // RestoreSingleVersion reads them.
  item->setData(kPathRole, ui::NameData(path));
  return item;
}

QString TfrmSorvane::FileCell(int row, int column) const {
  const QTableWidgetItem* item = gridFiles_->item(row - 1, column);
  return item ? item->text() : QString();
}

void TfrmSorvane::ClearFilesList() {
  // clearContents deletes the items but keeps the rows, so the row count is then cut back to the
  // one blank row.
  gridFiles_->clearContents();
  gridFiles_->setRowCount(1);
}

int TfrmSorvane::AddVersionRow() {
  const QTableWidgetItem* first = gridBackupFiles_->item(0, colVersionDate);
  // The first version fills the blank row, and each later version appends a row. The result is the
  // new row's number counted from 1: after three versions it returns 3, and the caller writes row
  // index 2.
  const bool empty = gridBackupFiles_->rowCount() == 1 && (!first || first->text().isEmpty());
  if (!empty) gridBackupFiles_->insertRow(gridBackupFiles_->rowCount());
  return gridBackupFiles_->rowCount();
}

void TfrmSorvane::SetFileStatus(const QString& code, const QString& message, int row) {
  const int index = row - 1;
  bool number = false;
  // The code names a status picture by number. A code that is not a number in range, such as the
  // empty code that clears a row, leaves the icon cell without a picture.
  const int image = code.toInt(&number);
  const bool known = number && image >= 0 && image < static_cast<int>(StatusImages().size());
  auto write = [&] {
    SetCell(index, colStatus, Qt::DisplayRole, code);
    SetCell(index, colMessage, Qt::DisplayRole, message);
    SetCell(index, colIcon, Qt::DecorationRole,
            known ? QVariant(statusPictures_[static_cast<std::size_t>(image)]) : QVariant());
  };
  // During a run, the write waits for the display's next frame. Outside a run, the list is
  // repainted at once.
  if (runDisplay_ != nullptr) {
    runDisplay_->Change(write);
  } else {
    write();
    gridFiles_->viewport()->update();
  }
}

void TfrmSorvane::SetCell(int index, int column, int role, const QVariant& value) {
  // Reuses the cell's item when it has one, so only the given role changes. Otherwise it makes a
  // new item for the cell.
  if (QTableWidgetItem* item = gridFiles_->item(index, column)) {
    item->setData(role, value);
    return;
  }
  auto* item = new QTableWidgetItem;
  item->setData(role, value);
  gridFiles_->setItem(index, column, item);
}

// --- Loading

int TfrmSorvane::LoadFileHistory(const std::string& fileName) {
  // Each step's failure is rethrown with its own message, so the user can tell a settings failure,
  // a connection failure and a query failure apart.
  core::recRegInfo settings;
  try {
    settings = core::LoadRegInfo();
  } catch (const std::exception& error) {
    throw platform::Exception(std::string("Reading registry failed (") + error.what() + ")");
  }
  platform::Connection connection;
  try {
    connection.Open(settings.ConnectionString);
  } catch (const std::exception&) {
    throw platform::Exception("Database connection failed");
  }
  std::vector<core::TFileVersion> versions;
  try {
    // The stored path is split into its folder part and its name part, and the versions are looked
    // up by both.
    versions = core::SelectFileVersions(connection, platform::ExtractFilePath(fileName),
                                        platform::ExtractFileName(fileName));
  } catch (const std::exception&) {
    throw platform::Exception("Querying the database failed");
  }
  // Rows are added in the order the lookup returned them.
  for (const core::TFileVersion& version : versions) {
    const int row = AddVersionRow() - 1;
    gridBackupFiles_->setItem(row, colVersionDate,
                              new QTableWidgetItem(Q(DateTimeText(version.FileDate))));
    gridBackupFiles_->setItem(row, colVersionSize,
                              new QTableWidgetItem(Q(FileSizeText(version.FileSize))));
    gridBackupFiles_->setItem(row, colVersionArchive, PathItem(version.ArchiveFile));
    gridBackupFiles_->setItem(row, colVersionFile, PathItem(version.Folder + version.FileName));
  }
  // The date, size and archive columns widen to their longest text, but never below their designed
  // widths.
  FitColumn(*gridBackupFiles_, colVersionDate, 120);
  FitColumn(*gridBackupFiles_, colVersionSize, 65);
  FitColumn(*gridBackupFiles_, colVersionArchive, 400);
  // Selects the first version, so that Restore has a version to work on without a click.
  if (!versions.empty()) gridBackupFiles_->selectRow(0);
  return static_cast<int>(versions.size());
}

// Reads the job's enhanced flag and stored password for this archive from the history. If anything
// fails, or the history does not know the archive, FEnhancedSecurity and FJobPassword stay as they
// were.
void TfrmSorvane::LoadArchiveSecurity(const std::string& archiveFile) {
  try {
    const core::recRegInfo settings = core::LoadRegInfo();
    platform::Connection connection(settings.ConnectionString);
    if (const auto protection = core::SelectArchiveProtection(connection, archiveFile)) {
      FEnhancedSecurity = protection->Enhanced;
      FJobPassword = protection->Pwd;
    }
  } catch (const std::exception&) {
    // Without the history the archive restores with what the caller knew.
  }
}

void TfrmSorvane::LoadArchive(const std::string& archiveFile) {
  const TArchiveContents contents = ReadArchiveContents(archiveFile);
  // Only the first entry is checked. Its encryption decides, for the whole archive, whether
  // DecidePassword is asked for a password.
  FArchiveEncrypted = contents.firstEntryEncrypted;
  // A second load (Back, then Start again) lists each file once.
  ClearFilesList();
  // Sized at once: a list grown row by row announces every row.
  gridFiles_->setRowCount(static_cast<int>(contents.entries.size()));
  // One writer serves the whole list: the date format is looked up once, and a date equal to the
  // previous row's is not formatted again.
  TDateTimeWriter dates;
  int row = -1;
  for (const TArchiveEntry& entry : contents.entries) {
    ++row;
    // The name item carries everything a restore needs: the stored folder and name bytes, the
    // separator rule, and the entry's disk and offset.
    auto* name = new QTableWidgetItem(ui::NameText(entry.FullName()));
    name->setData(kFolderRole, ui::NameData(entry.folder));
    name->setData(kNameRole, ui::NameData(entry.fileName));
    name->setData(kBackslashRole, entry.backslashSeparates);
    name->setData(kDiskRole, entry.diskNumber);
    // The offset is 64-bit and is kept as a qlonglong, so offsets in large archives fit.
    name->setData(kOffsetRole, static_cast<qlonglong>(entry.offset));
    gridFiles_->setItem(row, colFile, name);
    gridFiles_->setItem(row, colDate, new QTableWidgetItem(Q(dates.Text(entry.date))));
  }
  FitColumn(*gridFiles_, colFile, 310);
  FitColumn(*gridFiles_, colDate, 125);
  gridFiles_->selectRow(0);
  // A new list starts with no run behind it.
  ForgetLastRun();
}

void TfrmSorvane::ForgetLastRun() {
  // Clears only the rows that have a status or a message, so an unused list is not rewritten row
  // by row.
  for (int row = 1; row <= FileCount(); ++row) {
    if (!FileCell(row, colStatus).isEmpty() || !FileCell(row, colMessage).isEmpty())
      SetFileStatus({}, {}, row);
  }
  // The next run starts at the first row, with no errors or warnings counted.
  FCurrentRow = 1;
  FErrorCount = 0;
  FWarningCount = 0;
  // Stop goes back on top of Resume and is disabled, and View Errors is disabled too: nothing is
  // left to stop, resume or view.
  Uncover(*cbStop_, *cbResume_);
  SetEnabled(*cbStop_, false);
  SetEnabled(*cbViewErrors_, false);
}

// --- Pages and navigation

void TfrmSorvane::SetPageTitle() {
  // Sets the header text and the help topic for the current inner page. Any page that is neither
  // of the first two is treated as the versions page.
  QWidget* page = pcInner_->currentWidget();
  if (page == tsParameters_) {
    lblPageTitle_->setText(QStringLiteral("Restore Parameters"));
    lblPageDescription_->setText(QStringLiteral(
        "Indicate where the files will be restored to and what will be done in the case where "
        "the file already exists in the destination directory"));
    FHelpTopic = kHelpTopicRestore;
  } else if (page == tsFiles_) {
    lblPageTitle_->setText(QStringLiteral("Files to Restore"));
    lblPageDescription_->setText(QStringLiteral(
        "These are the available files in the selected backup file which can be restored. "
        "Remove any that should not be included in the restoration"));
    FHelpTopic = kHelpTopicRestore;
  } else {
    lblPageTitle_->setText(QStringLiteral("Available Archived Files"));
    lblPageDescription_->setText(QStringLiteral(
        "This is a list of all existing archives of this file. Select the archive file to "
        "restore the file from"));
    FHelpTopic = kHelpTopicVersions;
  }
  // On the parameters and files pages, the destination controls and Next's state are refreshed.
  if (page == tsParameters_ || page == tsFiles_) DestCheckChangeExecute();
}

void TfrmSorvane::cbStartClick() {
  // Each handler first checks its button through Enabled, and returns while a run holds
  // restoring_.
  if (!Enabled(*cbStart_) || restoring_) return;
  if (FSingleFile) {
    // A single-file wizard goes straight to the versions list, with Restore in Next's place and no
    // Back button.
    Uncover(*cbRestore_, *cbMainNext_);
    cbMainBack_->hide();
    pcOuter_->setCurrentWidget(tsMain_);
    pcInner_->setCurrentWidget(tsSingleFile_);
    SetPageTitle();
    return;
  }

  {
    // A history's archive whose run was killed before it took its name.
    platform::BusyCursor busy;
    core::SettleArchiveBeforeUse(FBackupFile, nullptr);
  }
  // Without a job id, the history is asked for the archive's password settings. With a job id, the
  // file is only checked to exist, and if it is missing the user is asked to find it.
  if (FJobId.empty()) {
    platform::BusyCursor busy;
    LoadArchiveSecurity(FBackupFile);
  } else if (!PathExists(FBackupFile)) {
    ShowError("The selected backup file cannot be located");
    const std::string oldPath = FBackupFile;
    // FBackupFile is cleared first, so cancelling the prompt leaves no path to the missing file.
    FBackupFile.clear();
    platform::FilePrompt prompt;
    prompt.title = "Locate the Ostrel Harnet file to restore from";
    prompt.filter = "Ostrel Harnet|*.vmq";
    prompt.initialFolder = platform::ExtractFilePath(oldPath);
    prompt.mustExist = true;
    const std::optional<std::string> picked = platform::Ui().PromptForFile(prompt);
    // A cancelled or empty answer leaves the wizard on the start page.
    if (!picked || picked->empty()) return;
    FBackupFile = *picked;
  }

  try {
    platform::BusyCursor busy;
    // Any error while reading the archive keeps the wizard on the start page and shows a message.
    LoadArchive(FBackupFile);
  } catch (const std::exception& error) {
    ShowError(std::string("Loading the backup file caused an error: ") + error.what());
    return;
  }
  pcOuter_->setCurrentWidget(tsMain_);
  pcInner_->setCurrentWidget(tsParameters_);
  // On the parameters page, Next is shown and Restore is hidden.
  Uncover(*cbMainNext_, *cbRestore_);
  SetPageTitle();
}

void TfrmSorvane::cbMainNextClick() {
  if (!Enabled(*cbMainNext_) || restoring_) return;
  // The parameters may have changed since the last run: its marks would
  // say that files are already where the next run puts them.
  ForgetLastRun();
  pcInner_->setCurrentWidget(tsFiles_);
  // On the files page, Restore takes Next's place.
  Uncover(*cbRestore_, *cbMainNext_);
  SetPageTitle();
}

void TfrmSorvane::cbMainBackClick() {
  if (!Enabled(*cbMainBack_) || restoring_) return;
  // Back steps from the files page to the parameters page, and from the parameters page to the
  // start page. The versions page has no Back, because cbStartClick hides it.
  if (pcInner_->currentWidget() == tsFiles_) {
    pcInner_->setCurrentWidget(tsParameters_);
    Uncover(*cbMainNext_, *cbRestore_);
  } else if (pcInner_->currentWidget() == tsParameters_) {
    pcOuter_->setCurrentWidget(tsStart_);
  }
  SetPageTitle();
}

void TfrmSorvane::DestCheckChangeExecute() {
  // Original locations grey out and disable every control about a chosen folder. The selected
  // directory choice enables them.
  const bool original = rbOriginal_->isChecked();
  const QString labelStyle =
      original ? QStringLiteral("color: rgb(128, 128, 128);") : QStringLiteral("color: white;");
  chkBuildPath_->setEnabled(!original);
  lblDestDir_->setStyleSheet(labelStyle);
  lblBuildPath_->setStyleSheet(labelStyle);
  edtDestDir_->setEnabled(!original);
  if (original) {
    // Switching back to original locations forgets the chosen folder, so a later switch needs
    // another Browse.
    edtDestDir_->clear();
    destDir_.clear();
  }
  SetEnabled(*cbBrowse_, !original);
  // Next is allowed unless the selected directory is chosen while the field is empty.
  SetEnabled(*cbMainNext_, !rbSelectedDir_->isChecked() || !edtDestDir_->text().isEmpty());
}

void TfrmSorvane::cbBrowseClick() {
  if (!Enabled(*cbBrowse_) || restoring_) return;
  platform::FolderPrompt prompt;
  // The prompt may create a new folder. The answer is used only if it is then a directory.
  prompt.allowNew = true;
  const std::optional<std::string> folder = platform::SelectDirectory(prompt);
  if (folder && !folder->empty()) {
    std::error_code error;
    if (fs::is_directory(*folder, error)) {
      // The folder is kept with a trailing delimiter, the form in which TargetOf passes it to
      // ExtractTargetFor, and is shown through NameText.
      destDir_ = platform::IncludeTrailingPathDelimiter(*folder);
      edtDestDir_->setText(ui::NameText(destDir_));
    } else {
      ShowError("Invalid directory entered. Attempting to create the directory failed.");
    }
  }
  // Runs whatever the outcome, so that Next follows the field.
  DestCheckChangeExecute();
}

void TfrmSorvane::cbHelpClick() {
  if (!Enabled(*cbHelp_)) return;
  // Shows the topic that SetPageTitle chose for the current page.
  FHelpFile.ShowTopic(FHelpTopic);
}

void TfrmSorvane::cbCancelClick() {
  if (restoring_) return;
  // Escape and both Cancel buttons follow one rule: the Cancel button on the page on show must be
  // enabled.
  ui::TBitmapButton& button = pcOuter_->currentWidget() == tsStart_ ? *cbCancel_ : *cbMainCancel_;
  if (!Enabled(button)) return;
  // Calls QDialog::reject directly, because this class's reject would lead back here.
  QDialog::reject();
}

void TfrmSorvane::reject() {
  // Escape: the visible Cancel button's rule.
  cbCancelClick();
}

void TfrmSorvane::closeEvent(QCloseEvent* event) {
  // The window cannot be closed while a run is in progress.
  if (restoring_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfrmSorvane::gridFilesDblClick() {
  // currentRow counts from 0 and is -1 with no current row, which gives 0 here and returns.
  const int row = gridFiles_->currentRow() + 1;
  if (row < 1) return;
  platform::ShowMessageBox("File: " + Text(FileCell(row, colFile)) + "\n\r\n\r" +
                               "File Date: " + Text(FileCell(row, colDate)),
                           platform::MB_OK, "File Information");
}

void TfrmSorvane::gridBackupFilesDblClick() {
  const int row = gridBackupFiles_->currentRow();
  if (row < 0) return;
  auto cell = [&](int column) {
    const QTableWidgetItem* item = gridBackupFiles_->item(row, column);
    return item ? Text(item->text()) : std::string();
  };
  platform::ShowMessageBox("File: " + cell(colVersionFile) + "\n\r\n\r" +
                               "File Date: " + cell(colVersionDate) + "\n\r\n\r" +
                               "File Size: " + cell(colVersionSize) + "\n\r\n\r" +
                               "Archive File: " + cell(colVersionArchive),
                           platform::MB_OK, "File Details");
}

// --- Restore runs

namespace {

// Marks a restore as in progress for a scope.
class TRestoreScope {
 public:
  // Sets the flag on entry and clears it on exit, even when the run throws.
  explicit TRestoreScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TRestoreScope() { flag_ = false; }
  TRestoreScope(const TRestoreScope&) = delete;
  TRestoreScope& operator=(const TRestoreScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Needs nothing when a password is already known or the first entry is not encrypted. A job
// password without enhanced security is used as it is. Otherwise the user is asked, and when a job
// password exists the answer must match it, so a wrong password stops the run before it starts.
bool TfrmSorvane::DecidePassword() {
  if (!FPassword.empty() || !FArchiveEncrypted) return true;
  if (!FJobPassword.empty() && !FEnhancedSecurity) {
    FPassword = FJobPassword;
    return true;
  }
  const std::optional<std::string> typed = platform::Ui().PromptForPassword();
  // A cancelled prompt means no run.
  if (!typed) return false;
  if (!FJobPassword.empty() && *typed != FJobPassword) {
    platform::ShowMessage("Invalid password entered");
    return false;
  }
  FPassword = *typed;
  return true;
}

void TfrmSorvane::cbRestoreClick() {
  if (!Enabled(*cbRestore_) || restoring_) return;
  // restoring_ stays set until this handler returns, across every prompt inside the run, so the
  // other handlers return in the meantime.
  TRestoreScope restoring(restoring_);
  if (FSingleFile) {
    RestoreSingleVersion();
    return;
  }
  if (FilesListEmpty()) return;
  if (!DecidePassword()) return;
  // A fresh run counts from zero and starts at the first row. Resume keeps the counts and starts
  // at FCurrentRow.
  FErrorCount = 0;
  FWarningCount = 0;
  DisableForRun();
  RestoreFiles(1);
}

void TfrmSorvane::cbResumeClick() {
  if (!Enabled(*cbResume_) || restoring_) return;
  TRestoreScope restoring(restoring_);
  Uncover(*cbStop_, *cbResume_);
  SetEnabled(*cbStop_, true);
  // A resumed run is a run: what may not act during one must not look as
  // if it could.
  DisableForRun();
  RestoreFiles(FCurrentRow);
}

void TfrmSorvane::DisableForRun() {
  // Disables the buttons that could change the list or leave the page. RestoreFiles enables
  // Cancel, Remove and Back again when it ends.
  for (ui::TBitmapButton* button :
       {cbViewErrors_, cbRemoveFiles_, cbMainBack_, cbMainNext_, cbMainCancel_})
    SetEnabled(*button, false);
}

void TfrmSorvane::cbStopClick() {
  if (!Enabled(*cbStop_)) return;
  // Stop does not cut a row short. FRunning is read before each row, and the archive reader is
  // asked to cancel the extraction in progress.
  FRunning = false;
  // Cancel becomes usable at once, while the run is still stopping.
  SetEnabled(*cbMainCancel_, true);
  Uncover(*cbResume_, *cbStop_);
  FZip->RequestCancel();
}

void TfrmSorvane::RestoreFiles(int startRow) {
  // Declining puts the buttons back as if no run had begun. Resume stays hidden, and Next stays
  // off.
  if (platform::Confirm("Restore the listed files ?") != platform::IDYES) {
    Uncover(*cbStop_, *cbResume_);
    SetEnabled(*cbStop_, false);
    SetEnabled(*cbViewErrors_, false);
    for (ui::TBitmapButton* button : {cbRemoveFiles_, cbMainBack_, cbMainCancel_})
      SetEnabled(*button, true);
    return;
  }

  FRunning = true;
  Uncover(*cbStop_, *cbResume_);
  SetEnabled(*cbStop_, true);
  SetEnabled(*cbRemoveFiles_, false);
  // Both callbacks are set for each run, because the single-file restore points them at other
  // targets.
  FZip->OnBadPassword = [this](zip::TUnzarvo& sender, int index, std::string& password) {
    BadPassword(sender, index, password);
  };
  // The file bar follows the extraction's percentage for the file being restored.
  FZip->OnFilePercentDone = [this](zip::TUnzarvo&, int percent) {
    pbRestoreFile_->setValue(percent);
  };
  // The overall bar counts rows, with at least 1, so an empty list still gives a valid range.
  pbRestoreMain_->setRange(0, std::max(1, FileCount()));
  pbRestoreMain_->setValue(0);
  pbRestoreFile_->setValue(0);
  ShowProgress(true);

  {
    // The display lives only for the loop. Its destructor shows the run's last state.
    TRunDisplay display(*gridFiles_, *pbRestoreMain_);
    // One file per extraction run: the writer keeps each folder open from
    // one row to the next, as a run of many files would.
    const zip::TFolderBatch folderBatch(*FZip);
    // TRunScope is destroyed first, even on an exception, so runDisplay_ is cleared before the
    // display itself goes and no pointer to it outlives it.
    struct TRunScope {
      TfrmSorvane& form;
      ~TRunScope() {
        form.runDisplay_ = nullptr;
        form.runFolders_ = {};
      }
    } runScope{*this};
    runDisplay_ = &display;
    // Each run starts with no folders open.
    runFolders_ = {};
    // FileCount is read each time round. A false FRunning ends the loop before the next row,
    // whether it was set by Stop, by an abort, or by a cancelled password prompt.
    for (int row = startRow; row <= FileCount() && FRunning; ++row) {
      FCurrentRow = row;
      display.SetCurrentRow(row - 1);
      // The file bar is not set back to 0 here: a bar goes on screen at once
      // whenever it reaches either end, which would cost a repaint for every
      // small file; each file's own percentages move it.
      SetFileStatus(QString::number(stRestoring), {}, row);
      ProcessMessages();
      bool advance = true;
      // RestoreRow answers false only when the user aborts at an overwrite question. It sets
      // advance to false when the destination folder could not be made, so the bar does not move
      // for that row.
      if (!RestoreRow(row, advance)) break;
      // The bar's value is the row number: after row 3 of 10, it stands at 3.
      if (advance) display.SetPosition(row);
    }
  }

  ShowProgress(false);
  if (FErrorCount != 0 || FWarningCount != 0) SetEnabled(*cbViewErrors_, true);
  // A stopped run leaves Resume showing, to go on from FCurrentRow. A finished run leaves Stop
  // showing, disabled.
  if (!FRunning) {
    Uncover(*cbResume_, *cbStop_);
  } else {
    Uncover(*cbStop_, *cbResume_);
  }
  FRunning = false;
  for (ui::TBitmapButton* button : {cbMainCancel_, cbRemoveFiles_, cbMainBack_})
    SetEnabled(*button, true);
  SetEnabled(*cbMainNext_, false);
  SetEnabled(*cbStop_, false);
}

// Checks the stored name as a whole, then each component as its host separates them, then builds
// the destination from the stored folder and name. For original locations the stored path must be
// absolute; otherwise the target goes under destDir_, with the state of Build relative paths
// passed on.
std::optional<zip::TExtractTarget> TfrmSorvane::TargetOf(int row, std::string& refusal) const {
  const QTableWidgetItem* item = gridFiles_->item(row - 1, colFile);
  const std::string folder = ui::NameBytes(item->data(kFolderRole));
  const std::string name = ui::NameBytes(item->data(kNameRole));
  const bool backslash = item->data(kBackslashRole).toBool();
  const std::string entry = folder + name;

  if (const std::string why = zip::StoredNameRefusal(entry); !why.empty()) {
    refusal = "The stored name \"" + Shown(entry) + "\" " + why;
    return std::nullopt;
  }
  for (const std::string& part : NameComponents(entry, backslash)) {
    if (const std::string why = zip::ComponentRefusal(part); !why.empty()) {
      refusal = "The stored name \"" + Shown(entry) + "\" " + why;
      return std::nullopt;
    }
  }
  zip::TExtractTarget target;
  if (rbOriginal_->isChecked()) {
    target = zip::ExtractTargetFor("", "", true, folder, name, backslash);
    // Original locations need an absolute stored path, because a relative path has no folder to go
    // back to.
    if (!target.absolute) {
      refusal = "The stored name \"" + Shown(entry) + "\" holds no original folder to restore to";
      return std::nullopt;
    }
  } else {
    target =
        zip::ExtractTargetFor(destDir_, "", chkBuildPath_->isChecked(), folder, name, backslash);
  }
  // ExtractTargetFor can refuse the name too, and its reason goes into the same form of message.
  if (!target.refusal.empty()) {
    refusal = "The stored name \"" + Shown(entry) + "\" " + target.refusal;
    return std::nullopt;
  }
  return target;
}

// Restores one row and writes its status. It answers false only to stop the whole run; each error
// or warning is counted, and the run goes on.
bool TfrmSorvane::RestoreRow(int row, bool& advance) {
  const std::string entry = EntryOf(row);
  std::string refusal;
  const std::optional<zip::TExtractTarget> target = TargetOf(row, refusal);
  // A refused name is an error for this row only.
  if (!target) {
    SetFileStatus(QString::number(stError), Q(refusal), row);
    ++FErrorCount;
    ProcessMessages();
    return true;
  }
  const std::string folder = target->FolderName();
  std::shared_ptr<const zip::TTargetFolder> opened;
  try {
    // runFolders_ keeps the folders opened during the run, so rows in the same folder reuse its
    // handle.
    opened = runFolders_.Open(*target);
  } catch (const std::exception& error) {
    std::string message = "Creating the destination directory \"" + Shown(folder) + "\" failed";
    // Refused, not failed: the user must learn why this folder is not used.
    if (const auto* link = dynamic_cast<const zip::ELinkInTheWay*>(&error)) {
      message +=
          ": \"" + Shown(link->Link()) + "\" is a symbolic link, which a restore does not follow";
    } else {
      message += ": " + Shown(error.what());  // the step that failed and the system's reason
    }
    SetFileStatus(QString::number(stError), Q(message), row);
    ++FErrorCount;
    ProcessMessages();
    // With advance false, the overall bar skips this row's step.
    advance = false;
    return true;
  }

  if (!target->hasFile) {
    // A folder entry: making its folder is restoring it.
    SetFileStatus(QString::number(stRestored), {}, row);
    ProcessMessages();
    return true;
  }

  const std::string targetFile = target->FullName();
  // Checked through the opened folder's handle, without following a link at the name.
  if (EntryExists(*opened, target->FileName())) {
    // Keeping an existing file counts as a warning, not an error.
    if (rbNoOverwrite_->isChecked()) {
      SetFileStatus(QString::number(stWarning),
                    QStringLiteral("The destination file already exists"), row);
      ProcessMessages();
      ++FWarningCount;
      return true;
    }
    if (rbPrompt_->isChecked()) {
      // The list is brought up to date first, so the row the question is about is the selected
      // one.
      ShowRunNow();
      const int answer = platform::Confirm(
          "The file \r\n\r\n" + Shown(folder + target->FileName()) + " (" +
              FileDateText(targetFile) + ")" + "\r\n\r\n" + "already exists." + "\r\n\r\n" +
              "Overwrite the file with the file \"" + "\r\n\r\n" + Shown(entry) + " (" +
              Text(FileCell(row, colDate)) + ")" + "\r\n\r\n" + "from the backup archive ?",
          platform::MB_YESNOABORT);
      // No skips the row as a warning, and Yes goes on to restore. Any other answer, such as
      // Abort, stops the run.
      if (answer == platform::IDNO) {
        SetFileStatus(QString::number(stWarning),
                      QStringLiteral("User selected not to overwrite existing file"), row);
        ProcessMessages();
        ++FWarningCount;
        return true;
      }
      if (answer != platform::IDYES) {
        FRunning = false;
        SetEnabled(*cbMainCancel_, true);
        return false;
      }
    }
  }

  try {
    const QTableWidgetItem* item = gridFiles_->item(row - 1, colFile);
    // The disk and offset pick the right entry even when another entry shares its name.
    const core::TArchiveEntryPlace place{entry, item->data(kDiskRole).toInt(),
                                         item->data(kOffsetRole).toLongLong()};
    core::RestoreEntryFromArchive(FPassword, place, folder, nullptr, *FZip, FBackupFile, true,
                                  false);
    SetFileStatus(QString::number(stRestored), {}, row);
  } catch (const std::exception& error) {
    SetFileStatus(QString::number(stError), ui::NameText(error.what()), row);
    ++FErrorCount;
  }
  // Every outcome ends with a chance for messages to run, so a Stop click is seen between rows.
  ProcessMessages();
  return true;
}

// Gives the existing file's date for the overwrite question. A file whose details cannot be read
// gives an empty date instead of failing the row.
std::string TfrmSorvane::FileDateText(const std::string& path) {
  try {
    return DateTimeText(core::GetFileInfo(path).Date);
  } catch (const std::exception&) {
    return {};
  }
}

// Called by the archive reader on a wrong password. A typed answer becomes both the retry password
// and the password for later rows; cancelling stops the run as Stop does.
void TfrmSorvane::BadPassword(zip::TUnzarvo&, int, std::string& newPassword) {
  ShowRunNow();
  if (const std::optional<std::string> typed = platform::Ui().PromptForPassword()) {
    newPassword = *typed;
    FPassword = *typed;
  } else {
    cbStopClick();
  }
}

void TfrmSorvane::RestoreSingleVersion() {
  // Takes the archive and file paths from the selected version's stored bytes. With no selection,
  // or no file path, it does nothing.
  const int row = gridBackupFiles_->currentRow();
  if (row < 0) return;
  auto path = [&](int column) {
    const QTableWidgetItem* item = gridBackupFiles_->item(row, column);
    return item ? ui::NameBytes(item->data(kPathRole)) : std::string();
  };
  const std::string archive = path(colVersionArchive);
  const std::string file = path(colVersionFile);
  if (file.empty()) return;
  // FBackupFile is set before the checks, so it names this archive even when the restore is
  // cancelled.
  FBackupFile = archive;
  core::SettleArchiveBeforeUse(archive, nullptr);
  if (!PathExists(archive)) {
    ShowError("The backup file \"" + Shown(archive) + "\" cannot be found. Restore cancelled");
    return;
  }
  // Asks twice: first which version from which archive, then whether the file may be overwritten.
  if (platform::Confirm("Restore the file \"" + Shown(file) + "\"" + "\n\r\n\r" +
                        "From the archive file \"" + Shown(archive) + "\"") != platform::IDYES)
    return;
  if (platform::Confirm("The file \"" + Shown(file) + "\" is about to be overwritten. Continue ?",
                        platform::MB_YESNO, platform::MB_ICONWARNING) != platform::IDYES)
    return;

  FZip->OnBadPassword = [this](zip::TUnzarvo& sender, int index, std::string& password) {
    BadPassword(sender, index, password);
  };
  FZip->OnFilePercentDone = [this](zip::TUnzarvo&, int percent) {
    pbRestoreMain_->setValue(percent);
  };
  // Only the overall bar is shown. It is widened to start near the left edge and shows this file's
  // own percentage.
  pbRestoreMain_->setGeometry(8, pbRestoreMain_->y(), 285, pbRestoreMain_->height());
  pbRestoreMain_->setRange(0, 100);
  pbRestoreMain_->setValue(0);
  pbRestoreMain_->show();
  // THideBar hides the bar on every way out, including an error.
  struct THideBar {
    QProgressBar& bar;
    ~THideBar() { bar.hide(); }
  } hideBar{*pbRestoreMain_};
  try {
    // The file goes back into the folder of FSelectedFile.
    core::RestoreFileFromArchive(FPassword, file, platform::ExtractFilePath(FSelectedFile), nullptr,
                                 *FZip, archive, true, false);
  } catch (const std::exception& error) {
    ShowError(Shown(error.what()));
    return;
  }
  platform::ShowInformation("The file has been successfully restored");
}

void TfrmSorvane::cbRemoveFilesClick() {
  if (!Enabled(*cbRemoveFiles_) || restoring_) return;
  if (FilesListEmpty()) return;
  if (platform::Confirm("Remove selected file(s) from the restore ?") != platform::IDYES) return;
  std::set<int> rows;
  for (const QModelIndex& index : gridFiles_->selectionModel()->selectedRows())
    rows.insert(index.row());
  // With no selected rows, the current row is removed.
  if (rows.empty() && gridFiles_->currentRow() >= 0) rows.insert(gridFiles_->currentRow());
  if (rows.empty()) return;
  const int top = *rows.begin();
  // Rows are removed from the bottom up, so earlier removals do not shift the rows still to go:
  // removing rows 2 and 5 takes 5 first, then 2.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) gridFiles_->removeRow(*it);
  // A list emptied completely gets its blank row back.
  if (gridFiles_->rowCount() == 0) gridFiles_->setRowCount(1);
  // Selects the row that now stands where the topmost removed row was, if there is one.
  if (top < gridFiles_->rowCount()) gridFiles_->selectRow(top);
  // An empty list has nothing to stop, resume or view.
  if (FilesListEmpty()) {
    Uncover(*cbStop_, *cbResume_);
    SetEnabled(*cbStop_, false);
    SetEnabled(*cbViewErrors_, false);
  }
}

void TfrmSorvane::cbViewErrorsClick() {
  if (!Enabled(*cbViewErrors_) || restoring_) return;
  TfrmErrors errors(this);
  errors.Memo().clear();
  // Lists every row that has a message, warnings as well as errors, each under the label Error.
  for (int row = 1; row <= FileCount(); ++row) {
    const QString message = FileCell(row, colMessage);
    if (message.isEmpty()) continue;
    errors.Memo().appendPlainText(QStringLiteral("File:\t") + FileCell(row, colFile));
    errors.Memo().appendPlainText(QStringLiteral("Error:\t") + message);
    errors.Memo().appendPlainText(QString());
  }
  errors.exec();
}

}  // namespace sorvane
