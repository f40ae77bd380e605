/*
 * Builds a skinned dialog that edits the logging settings kept under a registry key: the log
 * folder, the log level (1 errors, 2 errors and warnings, 3 trace), and, for the console log and
 * the backup log, a purge period in days where 0 means never delete. FormShow loads the values on
 * the first show only, and cbOkClick writes them back, creating the folder when needed, then
 * accepts. Each value is read and written in its own try block, so a failure on one is logged and
 * reported while the others still load or save. A validator and a key filter keep the day edits to
 * at most three digits.
 */
#include "console/TfrmLoggingOptions.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QValidator>
#include <filesystem>
#include <utility>

#include "console/ConsolePictures.h"
#include "console/TfrmMain.h"
#include "core/Settings.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"
#include "ui/TBitmapForm.h"
#include "ui/WindowPlacement.h"

namespace console {

namespace {

// A number of days: digits only, at most three of them, whether typed or
// pasted.
class TDaysValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Empty input is Acceptable, so a field can be cleared; more than three characters or any
  // non-digit is rejected outright, e.g. "1000" or "12a". Leading zeros are not checked here.
  State validate(QString& input, int&) const override {
    if (input.size() > 3) return Invalid;
    for (const QChar c : input) {
      if (c < u'0' || c > u'9') return Invalid;
    }
    return Acceptable;
  }
};

// The lime text style, extended with bold for the maintenance heading.
const QString kLime = QStringLiteral("color: #00ff00; background: transparent;");

// The text of a day edit read as a whole number, as the class library reads it.
int DaysOf(const QLineEdit& edit) {
  // Surrounding spaces are trimmed, so " 30" gives 30; an empty field fails the conversion and
  // throws, so cbOkClick reports that field and writes nothing for it.
  bool ok = false;
  const int days = edit.text().trimmed().toInt(&ok);
  if (!ok) {
    throw platform::Exception("'" + edit.text().toStdString() + "' is not a valid integer value");
  }
  return days;
}

}  // namespace

// The parent is null, so the dialog is a top-level window; mainForm is used only to centre it.
TfrmLoggingOptions::TfrmLoggingOptions(QWidget* mainForm)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName(QStringLiteral("frmLoggingOptions"));
  setWindowTitle(QStringLiteral("Logging Options"));
  setFixedSize(kClientWidth, kClientHeight);
  setStyleSheet(QStringLiteral(
      "QLabel, QRadioButton { color: #00ff00; background: transparent; }"
      "QRadioButton::indicator { width: 11px; height: 11px; border: 1px solid #78bedc;"
      " border-radius: 6px; background: #10181e; }"
      "QRadioButton::indicator:checked { background: #00ff00; }"
      "QGroupBox { color: #00ff00; background: transparent; border: 1px solid #3a80a0;"
      " border-radius: 4px; margin-top: 8px; font-weight: bold; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
      "QLineEdit { background: black; color: #00ff00; border: 1px solid #3a80a0; }"
      "QLineEdit:disabled { color: #50665a; border-color: #2a3a40; }"));

  SkinPanel(*this);

  auto* title = new QLabel(QStringLiteral("Logging Options"), this);
  title->setGeometry(20, 10, 300, 22);
  title->setStyleSheet(QStringLiteral("color: white; background: transparent; font-weight: bold;"));
  // Mouse events pass through the title to the window beneath it.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* locationLabel = new QLabel(QStringLiteral("Log Files Location:"), this);
  locationLabel->setGeometry(20, 36, 300, 18);
  edtLogDirectory = new QLineEdit(this);
  edtLogDirectory->setObjectName(QStringLiteral("edtLogDirectory"));
  // Read-only: the folder changes only through Browse.
  edtLogDirectory->setReadOnly(true);
  edtLogDirectory->setGeometry(20, 56, 300, 24);
  cbBrowse = NewTextButton(this, QStringLiteral("Browse"), 328, 46, 90, 40);
  cbBrowse->setObjectName(QStringLiteral("cbBrowse"));
  connect(cbBrowse, &QPushButton::clicked, this, [this] {
    if (cbBrowse->ButtonIsEnabled()) cbBrowseClick();
  });

  auto* levelGroup = new QGroupBox(QStringLiteral("Log Level"), this);
  levelGroup->setGeometry(20, 90, 398, 58);
  rbErrors = new QRadioButton(QStringLiteral("&Errors only"), levelGroup);
  rbErrors->setGeometry(10, 24, 110, 24);
  rbErrorsAndWarnings = new QRadioButton(QStringLiteral("Errors and &Warnings"), levelGroup);
  rbErrorsAndWarnings->setGeometry(118, 24, 150, 24);
  rbTrace = new QRadioButton(QStringLiteral("&Trace all activity"), levelGroup);
  rbTrace->setGeometry(268, 24, 128, 24);
  // No button is checked for a stored level the dialog does not offer.
  auto* levels = new QButtonGroup(this);
  // A non-exclusive group and autoExclusive off let all three buttons stay unchecked, which an
  // exclusive group would not allow; the click handler below restores one-of-three behaviour by
  // checking only the button that was clicked.
  levels->setExclusive(false);
  for (QRadioButton* button : {rbErrors, rbErrorsAndWarnings, rbTrace}) {
    levels->addButton(button);
    button->setAutoExclusive(false);
    connect(button, &QRadioButton::clicked, this, [this, button] {
      for (QRadioButton* other : {rbErrors, rbErrorsAndWarnings, rbTrace}) {
        other->setChecked(other == button);
      }
    });
  }

  auto* maintenance = new QLabel(QStringLiteral("Log File Maintenance"), this);
  maintenance->setGeometry(20, 156, 300, 18);
  maintenance->setStyleSheet(kLime + QStringLiteral(" font-weight: bold;"));

  // Builds one maintenance box and writes the new widgets through the references into the member
  // pointers; it must run before the object names and the connections below use them.
  const auto group = [this](const QString& caption, int left, const QString& keep,
                            const QString& remove, QRadioButton*& keepButton,
                            QRadioButton*& deleteButton, QLineEdit*& days) {
    auto* box = new QGroupBox(caption, this);
    box->setGeometry(left, 176, 194, 92);
    keepButton = new QRadioButton(keep, box);
    keepButton->setGeometry(10, 24, 180, 24);
    deleteButton = new QRadioButton(remove, box);
    deleteButton->setGeometry(10, 56, 100, 24);
    days = new QLineEdit(box);
    days->setGeometry(110, 56, 40, 24);
    // The three-character limit matches TDaysValidator, so a paste is cut to three before it is
    // checked.
    days->setMaxLength(3);
    days->setValidator(new TDaysValidator(days));
    // The dialog filters these edits' key presses to drop a leading 0; see eventFilter.
    days->installEventFilter(this);
    auto* unit = new QLabel(QStringLiteral("days"), box);
    unit->setGeometry(156, 58, 34, 20);
  };
  group(QStringLiteral("Console Logging"), 20, QStringLiteral("&Never delete log file"),
        QStringLiteral("&Delete after"), rbConsoleKeepForever, rbConsoleDelete,
        edtConsolePurgeAfter);
  group(QStringLiteral("Backup Logging"), 224, QStringLiteral("Ne&ver delete log file"),
        QStringLiteral("Delete &after"), rbBackupKeepForever, rbBackupDelete, edtBackupPurgeAfter);
  const std::pair<QWidget*, const char*> names[] = {
      {rbErrors, "rbErrors"},
      {rbErrorsAndWarnings, "rbErrorsAndWarnings"},
      {rbTrace, "rbTrace"},
      {rbConsoleKeepForever, "rbConsoleKeepForever"},
      {rbConsoleDelete, "rbConsoleDelete"},
      {edtConsolePurgeAfter, "edtConsolePurgeAfter"},
      {rbBackupKeepForever, "rbBackupKeepForever"},
      {rbBackupDelete, "rbBackupDelete"},
      {edtBackupPurgeAfter, "edtBackupPurgeAfter"},
  };
  for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));
  // Only clicked is connected, so the setChecked calls in FormShow don't run these handlers;
  // FormShow sets the edits' enabled state itself.
  for (QRadioButton* button : {rbConsoleKeepForever, rbConsoleDelete}) {
    connect(button, &QRadioButton::clicked, this, &TfrmLoggingOptions::ConsoleRBChangeExecute);
  }
  for (QRadioButton* button : {rbBackupKeepForever, rbBackupDelete}) {
    connect(button, &QRadioButton::clicked, this, &TfrmLoggingOptions::BackupRBChangeExecute);
  }

  cbOk = NewTextButton(this, QStringLiteral("OK"), 218, 284, 99, 44);
  cbOk->setObjectName(QStringLiteral("cbOk"));
  connect(cbOk, &QPushButton::clicked, this, [this] {
    if (cbOk->ButtonIsEnabled()) cbOkClick();
  });
  cbCancel = NewTextButton(this, QStringLiteral("Cancel"), 318, 284, 99, 44);
  cbCancel->setObjectName(QStringLiteral("cbCancel"));
  connect(cbCancel, &QPushButton::clicked, this, [this] {
    if (cbCancel->ButtonIsEnabled()) reject();
  });

  ui::PlaceCentred(*this, mainForm);
}

void TfrmLoggingOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The values are loaded only on the first show; showing the dialog again keeps whatever the
  // widgets hold.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

bool TfrmLoggingOptions::eventFilter(QObject* watched, QEvent* event) {
  // A number of days never starts with 0: a 0 typed into the empty field is
  // dropped. Zero days is what the never-delete button stands for.
  if (event->type() == QEvent::KeyPress &&
      (watched == edtConsolePurgeAfter || watched == edtBackupPurgeAfter)) {
    // The cast is valid because the event type was checked as KeyPress.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Typing 0 then 5 into an empty field gives "5", while 5 then 0 gives "50". Returning true
    // swallows the key.
    if (key->text() == QStringLiteral("0") && static_cast<QLineEdit*>(watched)->text().isEmpty()) {
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmLoggingOptions::FormShow() {
  const std::string key = core::kRegLoggingKey + std::string("\\");
  try {
    core::LogTrace("Trace: Opening logging options form....", FLog);
    platform::Registry registry;
    core::LogTrace("Trace: Opening the registry key \"" + key + "\"", FLog);
    // If the key can't be opened, nothing is loaded and the widgets stay as they were built.
    if (!registry.OpenKey(key, true)) {
      core::LogError("Error: Opening the registry key \"" + key + "\" failed", FLog);
      platform::ShowError("Unable to retrieve the logging options. Opening the registry key \"" +
                          key + "\" failed.");
      return;
    }
    core::LogTrace("Trace: Retrieving Log File Location....", FLog);
    // This read is not in its own try block, so if it throws, the level and purge periods are
    // skipped and the outer handler reports the error.
    const std::string location = registry.ReadString(core::kRegLogFileLocation);
    ui::ShowName(*edtLogDirectory, location);
    core::LogTrace("Trace: Log File Location is \"" + location + "\"", FLog);

    try {
      core::LogTrace("Trace: Retrieving Log Level....", FLog);
      const int level = registry.ReadInteger(core::kRegLogLevel);
      core::LogTrace("Trace: Log Level is " + std::to_string(level), FLog);
      // Exactly one button is checked for 1, 2 or 3; any other stored number leaves all three
      // unchecked, and cbOkClick would then save 3.
      rbErrors->setChecked(level == 1);
      rbErrorsAndWarnings->setChecked(level == 2);
      rbTrace->setChecked(level == 3);
    } catch (const std::exception& error) {
      core::LogError(std::string("Error: Retrieving Log Level caused an error: ") + error.what(),
                     FLog);
      platform::ShowError(
          std::string("An error occured retrieving the logging level from the registry: ") +
          error.what());
    }

    const auto purge = [&](const char* value, const char* name, QRadioButton* keep,
                           QRadioButton* remove, QLineEdit* days, const std::string& errorLine,
                           const std::string& errorText) {
      try {
        core::LogTrace(std::string("Trace: Retrieving ") + name + " period....", FLog);
        int n = registry.ReadInteger(value);
        core::LogTrace(std::string("Trace: ") + name + " period is " + std::to_string(n) + " days",
                       FLog);
        // A period of 0 or less means never delete and is shown as 0: a stored 14 checks Delete
        // after and enables an edit showing 14, while -5 checks Never delete and disables an edit
        // showing 0. If the read throws, neither button is checked and the edit stays empty.
        if (n > 0) {
          remove->setChecked(true);
          days->setEnabled(true);
        } else {
          keep->setChecked(true);
          days->setEnabled(false);
          n = 0;
        }
        days->setText(QString::number(n));
      } catch (const std::exception& error) {
        core::LogError(errorLine + error.what(), FLog);
        platform::ShowError(errorText + error.what());
      }
    };
    purge(core::kRegConsolePurgeAfter, "Console Purge After", rbConsoleKeepForever, rbConsoleDelete,
          edtConsolePurgeAfter, "Error: Retrieving Console Purge After period caused an error: ",
          "An error occured retrieving the Console Log File Maintenance from the registry: ");
    purge(core::kRegBackupPurgeAfter, "Backup Purge After", rbBackupKeepForever, rbBackupDelete,
          edtBackupPurgeAfter, "Error: Retrieving Backup Purge After period casued an error: ",
          "An error occured retrieving the Backup Log File Maintenance from the registry: ");
    registry.CloseKey();
    core::LogTrace("Trace: Completed opening logging options dialog", FLog);
  } catch (const std::exception& error) {
    core::LogError(
        std::string("Error: Retrieving the logging options caused an error: ") + error.what(),
        FLog);
    platform::ShowError(
        std::string("An error occured retrieving the logging options from the registry: ") +
        error.what());
  }
}

void TfrmLoggingOptions::ConsoleRBChangeExecute() {
  // The day edit is editable only while Delete after is checked, and choosing Never delete puts 0
  // into it, the stored value for never.
  edtConsolePurgeAfter->setEnabled(rbConsoleDelete->isChecked());
  if (rbConsoleKeepForever->isChecked()) edtConsolePurgeAfter->setText(QStringLiteral("0"));
}

void TfrmLoggingOptions::BackupRBChangeExecute() {
  // The same rule for the backup log's period.
  edtBackupPurgeAfter->setEnabled(rbBackupDelete->isChecked());
  if (rbBackupKeepForever->isChecked()) edtBackupPurgeAfter->setText(QStringLiteral("0"));
}

void TfrmLoggingOptions::cbBrowseClick() {
  try {
    platform::FolderPrompt prompt;
    // The picker opens in the program's folder, and a new folder may be made from it.
    prompt.startFolder = platform::ProgramFolder().string();
    prompt.allowNew = true;
    const std::optional<std::string> folder = platform::SelectDirectory(prompt);
    if (!folder || folder->empty()) return;
    std::error_code ignored;
    // The error_code overload keeps a filesystem failure from throwing; the chosen path is shown
    // with a trailing delimiter.
    if (std::filesystem::is_directory(*folder, ignored)) {
      ui::ShowName(*edtLogDirectory, platform::IncludeTrailingPathDelimiter(*folder));
    } else {
      platform::ShowError("Invalid directory entered. Attempting to create the directory failed.");
    }
  } catch (const std::exception& error) {
    core::LogError(
        std::string("Error: Selecting the log file path caused an error: ") + error.what(), FLog);
    platform::ShowError(std::string("Selecting the log file path caused an error: ") +
                        error.what());
  }
}

void TfrmLoggingOptions::cbOkClick() {
  // The busy cursor covers the whole save, including every error message shown during it.
  platform::BusyCursor busy;
  const std::string key = core::kRegLoggingKey + std::string("\\");
  const std::string parent = core::kRegRootKey + std::string("\\");
  try {
    core::LogTrace("Trace: Saving logging options....", FLog);
    platform::Registry registry;
    core::LogTrace("Trace: Opening registry key \"" + key + "\"", FLog);
    if (!registry.OpenKey(key, true)) {
      core::LogError("Error: Opening registry key \"" + key + "\" failed", FLog);
      platform::ShowError("Unable to save the logging options. Opening the registry key \"" +
                          parent + "\" failed.");
      return;
    }
    core::LogTrace("Trace: Saving Log File Location....", FLog);
    // The folder's bytes as shown in the edit.
    const std::string folder = ui::ShownName(*edtLogDirectory);
    core::LogTrace("Trace: Checking for directory \"" + folder + "\"", FLog);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      core::LogTrace("Trace: Creating \"" + folder + "\"", FLog);
      try {
        error.clear();
        // An empty path fails at once. create_directories returns false when nothing new was made,
        // which still passes if no error was set, and the final is_directory confirms the result.
        const bool made = !folder.empty() &&
                          (std::filesystem::create_directories(folder, error) || !error) &&
                          std::filesystem::is_directory(folder, error);
        if (!made) {
          core::LogError("Error: Directory creation failed (returned False)", FLog);
          platform::ShowError("The selected Log File Location is invalid");
          // Returning here writes nothing and leaves the dialog open.
          return;
        }
      } catch (const std::exception& failure) {
        core::LogError(std::string("Error: Directory creation caused an error:") + failure.what(),
                       FLog);
        platform::ShowError(
            std::string("An error occured creating the Log File Location directory: ") +
            failure.what());
        return;
      }
    }
    // A failure writing the location is reported, but the later values are still saved.
    try {
      registry.WriteString(core::kRegLogFileLocation, folder);
    } catch (const std::exception& failure) {
      core::LogError(
          std::string("Error: Saving the Log File Location caused an error: ") + failure.what(),
          FLog);
      platform::ShowError(std::string("Saving the Log File Location caused an error: ") +
                          failure.what());
    }

    // With no level button checked, 3 is saved.
    const int level = rbErrors->isChecked() ? 1 : rbErrorsAndWarnings->isChecked() ? 2 : 3;
    try {
      core::LogTrace("Trace: Saving Log Level....", FLog);
      registry.WriteInteger(core::kRegLogLevel, level);
      // The live log object takes the new level only after the registry write succeeds, since a
      // throw skips this line.
      if (FLog) FLog->SetLogLevel(level);
    } catch (const std::exception& failure) {
      core::LogError(std::string("Error: Saving Log Level caused an error: ") + failure.what(),
                     FLog);
      platform::ShowError(std::string("An error occured saving the log level to the registry: ") +
                          failure.what());
    }

    try {
      core::LogTrace("Trace: Saving Console Purge After period....", FLog);
      // DaysOf throws before WriteInteger runs, so an empty or bad field leaves the stored period
      // unchanged.
      registry.WriteInteger(core::kRegConsolePurgeAfter, DaysOf(*edtConsolePurgeAfter));
    } catch (const std::exception& failure) {
      core::LogError(std::string("Error: Saving Console Purge After period caused an error: ") +
                         failure.what(),
                     FLog);
      platform::ShowError(std::string("An error occured saving the Console File Maintenance to the "
                                      "registry: ") +
                          failure.what());
    }
    try {
      core::LogTrace("Trace: Saving Backup Purge After period....", FLog);
      registry.WriteInteger(core::kRegBackupPurgeAfter, DaysOf(*edtBackupPurgeAfter));
    } catch (const std::exception& failure) {
      core::LogError(
          std::string("Error: Saving Backup Purge After period caused an error: ") + failure.what(),
          FLog);
      platform::ShowError(std::string("An error occured saving the Backup File Maintenance to the "
                                      "registry: ") +
                          failure.what());
    }
    registry.CloseKey();
    // Accepts even when some writes failed; each failure has already been logged and shown.
    accept();
    core::LogTrace("Trace: Saving logging options complete", FLog);
  } catch (const std::exception& error) {
    core::LogError(
        std::string("Error: Saving the logging options caused an error: ") + error.what(), FLog);
    platform::ShowError(
        std::string("An error occured saving the logging options to the registry: ") +
        error.what());
  }
}

}  // namespace console
