/*
 * Shows one log file as a one-column, read-only grid with one line per row; TLogLineDelegate
 * colours error and warning lines through LogLineColour. The caller sets FLog, FCurrentLog and
 * FFileName before the window is shown. The first showEvent then calls LoadLogFile, which takes
 * the lines either from the live TLogObject or from the file, keeps them in FLines and fills the
 * grid. Save As writes FLines back out through FWriteFile. A load that fails is logged and
 * reported, and the window closes, freeing itself.
 */
#include "console/TfrmViewLog.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "console/TfrmMain.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"

namespace console {

namespace {

// Error lines on red, warning lines on yellow, the text over them from the
// cell's top-left corner.
class TLogLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Uncoloured lines keep the default painting, selection highlight included. Coloured lines are
  // filled and drawn by hand in black, so they show no selection highlight.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    const LineColour colour = LogLineColour(text);
    if (colour == LineColour::None) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // Saving and restoring the painter keeps this cell's font and pen from carrying over to the
    // cells painted after it.
    painter->save();
    painter->fillRect(option.rect,
                      colour == LineColour::Red ? QColor(255, 0, 0) : QColor(255, 255, 0));
    painter->setFont(option.font);
    painter->setPen(Qt::black);
    // The text is inset two pixels from the left edge and drawn in the view's own font.
    painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
  }
};

// The file is opened in binary mode, so a "\r" stays on each line until the next step strips one:
// "a\r\n" and "a\n" both give "a". A last line with no newline is still read. A file that cannot
// be opened raises with the system's reason. Reaching the end sets only failbit, so bad() singles
// out a real read error.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw platform::Exception("Cannot open file \"" + path + "\". " + std::strerror(errno));
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (in.bad()) throw platform::Exception("Read error on \"" + path + "\"");
  return lines;
}

}  // namespace

// The match is case-sensitive and needs the space: "<e> x" and "<E>x" both give None.
LineColour LogLineColour(const QString& line) {
  // Only the writer's own tag counts: a header line or a stray text whose
  // second character happens to be "E" is no error.
  if (line.startsWith(QStringLiteral("<E> "))) return LineColour::Red;
  if (line.startsWith(QStringLiteral("<W> "))) return LineColour::Yellow;
  return LineColour::None;
}

TfrmViewLog::TfrmViewLog() : QMainWindow(nullptr) {
  // The window deletes itself once it is closed, so no pointer to it may be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmViewLog"));
  setWindowTitle(QStringLiteral("   Log File"));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(palette);
  setAutoFillBackground(true);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  SaveAs1 = file->addAction(QStringLiteral("&Save As..."));
  SaveAs1->setObjectName(QStringLiteral("SaveAs1"));
  file->addSeparator();
  Exit1 = file->addAction(QStringLiteral("&Exit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));
  // The lambda catches anything SaveAs1Click lets through, so no exception leaves the Qt slot.
  connect(SaveAs1, &QAction::triggered, this, [this] {
    try {
      SaveAs1Click();
    } catch (const std::exception& error) {
      platform::ShowError(error.what());
    }
  });
  connect(Exit1, &QAction::triggered, this, &TfrmViewLog::Exit1Click);

  gridLogFile = new QTableWidget(0, 1, this);
  gridLogFile->setObjectName(QStringLiteral("gridLogFile"));
  gridLogFile->horizontalHeader()->hide();
  gridLogFile->verticalHeader()->hide();
  // Rows are 15 pixels high and hold 11-pixel bold text.
  gridLogFile->verticalHeader()->setMinimumSectionSize(15);
  gridLogFile->verticalHeader()->setDefaultSectionSize(15);
  // The single column is 1500 pixels wide, so most lines show whole and the grid scrolls sideways
  // instead of wrapping.
  gridLogFile->setColumnWidth(0, 1500);
  gridLogFile->setShowGrid(false);
  gridLogFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridLogFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridLogFile->setWordWrap(false);
  QFont font = gridLogFile->font();
  font.setBold(true);
  font.setPixelSize(11);
  gridLogFile->setFont(font);
  gridLogFile->setItemDelegate(new TLogLineDelegate(gridLogFile));
  setCentralWidget(gridLogFile);

  // By default the copy goes through platform::WriteFileAtomically with permissions 0644.
  FWriteFile = [](const std::string& path, std::string_view contents) {
    platform::WriteFileAtomically(path, contents, 0644);
  };

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // This sets the restored size and position that un-maximising returns to: three quarters of
    // the free screen area, centred. A free area of 1920 by 1040 gives 1440 by 780.
    resize(screen->availableGeometry().size() * 3 / 4);
    move(screen->availableGeometry().center() - rect().center());
  }
  setWindowState(Qt::WindowMaximized);
}

void TfrmViewLog::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // showEvent fires again after a minimise and restore; the flag makes the lines load only once.
  if (loaded_) return;
  loaded_ = true;
  try {
    LoadLogFile();
  } catch (const std::exception& error) {
    core::LogError(std::string("Error: Loading the log file caused an error: ") + error.what(),
                   FLog);
    platform::ShowError(std::string("Unable to load the log file: ") + error.what());
    // Frees itself once this event is over.
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

// Each inner catch logs a message that names its source and rethrows. The outer catch logs again
// and rethrows, and showEvent logs a third line and shows the box.
void TfrmViewLog::LoadLogFile() {
  core::LogTrace("Trace: Loading the log file....", FLog);
  try {
    if (FCurrentLog) {
      core::LogTrace("Trace: Log file is the current log file", FLog);
      // The live log can only be read through FLog, so a null pointer raises rather than being
      // used.
      if (FLog == nullptr) throw platform::Exception("Log file object not valid.");
      try {
        FLog->LoadLogToList(FLines);
      } catch (const std::exception& error) {
        core::LogError(
            std::string("Error: Loading the current log file to list caused an error: ") +
                error.what(),
            FLog);
        throw;
      }
    } else {
      core::LogTrace("Trace: Loading the log file \"" + FFileName + "\"", FLog);
      try {
        FLines = ReadLines(FFileName);
      } catch (const std::exception& error) {
        core::LogError(std::string("Error: Loading the log file caused and error: ") + error.what(),
                       FLog);
        throw;
      }
    }
    // Every row gets a new item holding its line passed through ui::NameText.
    gridLogFile->setRowCount(static_cast<int>(FLines.size()));
    for (std::size_t row = 0; row < FLines.size(); ++row) {
      gridLogFile->setItem(static_cast<int>(row), 0,
                           new QTableWidgetItem(ui::NameText(FLines[row])));
    }
  } catch (const std::exception& error) {
    core::LogError(
        std::string("Error: Displaying the log file contents caused an error: ") + error.what(),
        FLog);
    throw;
  }
}

void TfrmViewLog::SaveAs1Click() {
  try {
    core::LogTrace("Trace: Opening Save As dialog for log file", FLog);
    platform::FilePrompt prompt;
    prompt.title = "Select File";
    prompt.filter = "Ostrel Log File|*.log";
    prompt.mustExist = false;
    std::optional<std::string> chosen = platform::Ui().PromptForFile(prompt);
    // A cancelled prompt or an empty answer ends the save with nothing written.
    if (!chosen || chosen->empty()) {
      core::LogTrace("Trace: No file selected", FLog);
      return;
    }
    std::string path = *chosen;
    // ".log" is added only when the file name part has no extension: "/tmp/a.b/run" becomes
    // "/tmp/a.b/run.log", and "/tmp/run.txt" stays as it is.
    if (platform::ExtractFileExt(platform::ExtractFileName(path)).empty()) path += ".log";
    core::LogTrace("Trace: Selected file is \"" + path + "\"", FLog);
    // The error code keeps exists from raising; a path whose check fails is treated as new.
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
      // Any answer but Yes cancels the save.
      if (platform::Ui().MessageBox("Selected file already exists. Overwrite the file?", kAppTitle,
                                    platform::MB_YESNO | platform::MB_ICONQUESTION) !=
          platform::IDYES) {
        core::LogTrace("Trace: save As cancelled by user", FLog);
        return;
      }
      // The file is replaced only once its copy is complete, so a save that
      // fails leaves it as it was.
      core::LogTrace("Trace: File already exist. It is replaced once the copy is complete....",
                     FLog);
    }
    try {
      core::LogTrace("Trace: Saving log information to file....", FLog);
      std::string contents;
      // Each line is followed by "\n", the last one included.
      for (const std::string& line : FLines) contents += line + "\n";
      FWriteFile(path, contents);
      platform::Ui().MessageBox("Log file successfully saved", kAppTitle,
                                platform::MB_OK | platform::MB_ICONINFORMATION);
      core::LogTrace("Trace: Success", FLog);
    } catch (const std::exception& error) {
      core::LogError(std::string("Error: Saving to file failed: ") + error.what(), FLog);
      platform::ShowError(std::string("Unable to save the log file to the selected file: ") +
                          error.what() + ".  The file may be open");
    }
  } catch (const std::exception& error) {
    core::LogError(std::string("Error: Saving the log file caused an error: ") + error.what(),
                   FLog);
    platform::ShowError(std::string("Error saving the log file: ") + error.what());
  }
}

void TfrmViewLog::Exit1Click() {
  close();
}

}  // namespace console
