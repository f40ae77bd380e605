/*
 * Checks the logging options dialog against the settings store. Each test writes the logging key
 * with Store, opens the dialog with FormShow, changes its controls and presses OK, and then reads
 * the key back from the text file registry.reg under home_. Dword and Text build lines in that
 * file's format, so the expected values can be compared as plain text. Scripted UI scopes answer
 * message boxes and folder prompts and record their texts. The cases cover how stored values map
 * to radio buttons and day fields, saving each value on its own, a live log taking the new level,
 * making the log location, paths that are not UTF-8, browsing, and what the day fields accept.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <tuple>

#include "console/TfrmLoggingOptions.h"
#include "core/Settings.h"
#include "platform/TextUtils.h"
#include "support/ScriptedUi.h"
#include "tests/console/ConsoleFixture.h"

namespace consoletest {
namespace {

namespace fs = std::filesystem;
using console::TfrmLoggingOptions;
using testsupport::PromptKind;

class LoggingOptionsTest : public ConsoleFixture {
 protected:
  // Replaces the logging key with these values; a missing value is not written.
  void Store(const std::string& location, std::optional<int> level, std::optional<int> console,
             std::optional<int> backup) const {
    // The key is deleted first so that no value from an earlier case survives when a value is left
    // out.
    platform::Registry registry;
    registry.DeleteKey(core::kRegLoggingKey);
    registry.OpenKey(core::kRegLoggingKey, true);
    registry.WriteString(core::kRegLogFileLocation, location);
    if (level) registry.WriteInteger(core::kRegLogLevel, *level);
    if (console) registry.WriteInteger(core::kRegConsolePurgeAfter, *console);
    if (backup) registry.WriteInteger(core::kRegBackupPurgeAfter, *backup);
  }
  // The logging key's lines as the store file holds them.
  std::vector<std::string> StoredLines() const {
    // The store is read as text, not through the registry API, so the checks see exactly what was
    // persisted.
    const std::string store = testsupport::ReadFile(home_ / "registry.reg");
    const std::string heading =
        "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel Harnet\\Logging]";
    std::vector<std::string> lines;
    // The section starts just after the heading and ends at the next line that starts with "[". If
    // the heading is missing, the result is empty.
    const std::size_t start = store.find(heading);
    if (start == std::string::npos) return lines;
    std::istringstream section(store.substr(start + heading.size()));
    for (std::string line; std::getline(section, line);) {
      // The carriage return is removed so that files with CRLF line endings compare the same as LF
      // files.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind('[', 0) == 0) break;
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // The value becomes eight lowercase hex digits. For example, 3 gives "Log Level"=dword:00000003,
  // and -5 cast to unsigned gives fffffffb.
  static std::string Dword(const std::string& name, int value) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(value));
    return "\"" + name + "\"=dword:" + hex;
  }
  static std::string Text(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"";
  }

  // The location has a trailing slash, which is the form the dialog shows and stores.
  std::string logs_ = (db_.Folder() / "Logs").string() + "/";
};

TEST_F(LoggingOptionsTest, ShowsWhatIsStored) {
  struct Case {
    int level;
    bool errors, warnings, trace;
    int purge;
    bool keep;
    QString days;
  };
  // Level 1 checks Errors, 2 checks Errors and warnings, and 3 checks Trace. Levels 0 and 7 check
  // none of them. A purge period of 0 or less means keep forever, with the day field disabled and
  // showing "0", so -5 shows as "0". A positive period enables deletion and shows its number.
  const std::vector<Case> cases = {
      {0, false, false, false, 0, true, "0"},    {3, false, false, true, -5, true, "0"},
      {7, false, false, false, 30, false, "30"}, {1, true, false, false, 999, false, "999"},
      {2, false, true, false, 1, false, "1"},
  };
  testsupport::ScriptedUiScope user;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The same period is stored for console and backup, so the loop below checks both groups
    // against one expectation.
    Store(logs_, c.level, c.purge, c.purge);
    TfrmLoggingOptions dialog;
    dialog.FormShow();
    EXPECT_EQ(dialog.edtLogDirectory->text().toStdString(), logs_);
    EXPECT_EQ(dialog.rbErrors->isChecked(), c.errors);
    EXPECT_EQ(dialog.rbErrorsAndWarnings->isChecked(), c.warnings);
    EXPECT_EQ(dialog.rbTrace->isChecked(), c.trace);
    for (auto [keep, remove, days] :
         {std::tuple{dialog.rbConsoleKeepForever, dialog.rbConsoleDelete,
                     dialog.edtConsolePurgeAfter},
          std::tuple{dialog.rbBackupKeepForever, dialog.rbBackupDelete,
                     dialog.edtBackupPurgeAfter}}) {
      EXPECT_EQ(keep->isChecked(), c.keep);
      EXPECT_EQ(remove->isChecked(), !c.keep);
      EXPECT_EQ(days->isEnabled(), !c.keep);
      EXPECT_EQ(days->text(), c.days);
    }
  }
  // A value that cannot be read is reported on its own; the others are shown.
  Store(logs_, std::nullopt, 12, 14);
  user->Answer(platform::IDOK);
  TfrmLoggingOptions dialog;
  dialog.FormShow();
  ASSERT_EQ(user->Texts().size(), 1u);
  EXPECT_EQ(user->Texts()[0].rfind(
                "An error occured retrieving the logging level from the registry: ", 0),
            0u);
  EXPECT_EQ(dialog.edtConsolePurgeAfter->text(), QStringLiteral("12"));
  EXPECT_EQ(dialog.edtBackupPurgeAfter->text(), QStringLiteral("14"));
}

TEST_F(LoggingOptionsTest, OkSavesValueByValue) {
  const std::string emptyDays =
      "An error occured saving the Console File Maintenance to the registry: '' is not a valid "
      "integer value";
  struct Case {
    const char* name;
    std::optional<int> level;
    std::function<void(TfrmLoggingOptions&)> change;
    std::vector<std::string> messages;
    std::vector<std::string> stored;
  };
  // In the cases below, no level button is checked when level 0 or a missing level is stored, and
  // saving then writes 3. An emptied console field fails alone and keeps its stored 10, while the
  // other values are saved. Keep forever saves 0.
  const std::vector<Case> cases = {
      {"no level chosen saves 3",
       0,
       [](TfrmLoggingOptions&) {},
       {},
       {Text("Log File Location", logs_), Dword("Log Level", 3), Dword("Console Purge After", 10),
        Dword("Backup Purge After", 20)}},
      {"a missing level saves 3",
       std::nullopt,
       [](TfrmLoggingOptions&) {},
       {"An error occured retrieving the logging level from the registry: "},
       {Text("Log File Location", logs_), Dword("Log Level", 3), Dword("Console Purge After", 10),
        Dword("Backup Purge After", 20)}},
      {"an empty day field keeps its value, the others are saved",
       1,
       [](TfrmLoggingOptions& dialog) {
         dialog.rbErrorsAndWarnings->click();
         dialog.edtConsolePurgeAfter->clear();
         dialog.rbBackupKeepForever->click();
       },
       {emptyDays},
       {Text("Log File Location", logs_), Dword("Log Level", 2), Dword("Console Purge After", 10),
        Dword("Backup Purge After", 0)}},
      {"typed periods",
       3,
       [](TfrmLoggingOptions& dialog) {
         dialog.rbErrors->click();
         dialog.edtConsolePurgeAfter->setText(QStringLiteral("45"));
         dialog.rbBackupKeepForever->click();
         // The backup group is switched to keep forever and back to delete, so the field must be
         // enabled again to accept 999.
         dialog.rbBackupDelete->click();
         dialog.edtBackupPurgeAfter->setText(QStringLiteral("999"));
       },
       {},
       {Text("Log File Location", logs_), Dword("Log Level", 1), Dword("Console Purge After", 45),
        Dword("Backup Purge After", 999)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(logs_, c.level, 10, 20);
    testsupport::ScriptedUiScope user;
    // Every message box gets OK, so the failures that a case expects cannot stop the dialog.
    user->AnswerEveryMessage(platform::IDOK);
    TfrmLoggingOptions dialog;
    dialog.FormShow();
    c.change(dialog);
    dialog.cbOkClick();
    // OK still accepts the dialog when one of the values failed to save.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<std::string> texts = user->Texts();
    ASSERT_EQ(texts.size(), c.messages.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Only the start of each message is compared, since the cause text that follows may vary.
      EXPECT_EQ(texts[i].rfind(c.messages[i], 0), 0u) << texts[i];
    }
    std::vector<std::string> stored = StoredLines();
    // Both lists are sorted, because the order of lines in the store is not part of the contract.
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> expected = c.stored;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
  }
}

TEST_F(LoggingOptionsTest, OkGivesTheConsoleLogItsLevelAtOnce) {
  Store(logs_, 1, 10, 20);
  fs::create_directories(logs_);
  // The log is opened at level 1, and the dialog changes it to Trace, which is stored as 3.
  core::TLogObject log(core::kConsoleLogPrefix, logs_, 1, 0, core::kConsoleLogTitle);
  testsupport::ScriptedUiScope user;
  TfrmLoggingOptions dialog;
  // Through FLog the dialog can give its new level to this open log when OK is pressed.
  dialog.FLog = &log;
  dialog.FormShow();
  dialog.rbTrace->click();
  dialog.cbOkClick();
  EXPECT_EQ(log.LogLevel(), 3);
  // The dialog's own closing trace line is already written at the new level.
  EXPECT_NE(testsupport::ReadFile(log.FileName()).find("Trace: Saving logging options complete"),
            std::string::npos);
}

TEST_F(LoggingOptionsTest, TheLocationIsMadeOrNothingIsSaved) {
  testsupport::ScriptedUiScope user;
  // A location deleted since it was chosen is made again.
  Store(logs_, 2, 10, 20);
  // The stored location no longer exists when the dialog opens.
  fs::remove_all(logs_);
  {
    TfrmLoggingOptions dialog;
    dialog.FormShow();
    dialog.rbTrace->click();
    dialog.cbOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(fs::is_directory(logs_));
  const std::vector<std::string> saved = StoredLines();
  EXPECT_NE(std::ranges::find(saved, Dword("Log Level", 3)), saved.end());

  // One that cannot be made keeps the dialog open and the store as it was.
  const fs::path blocker = db_.Folder() / "blocker";
  testsupport::WriteFile(blocker, "x");
  const std::string bad = (blocker / "logs").string() + "/";
  Store(bad, 1, 10, 20);
  const std::vector<std::string> before = StoredLines();
  user->Answer(platform::IDOK);
  TfrmLoggingOptions dialog;
  dialog.FormShow();
  dialog.rbTrace->click();
  // Two values are changed, so an unchanged store proves that neither of them was saved.
  dialog.rbConsoleKeepForever->click();
  dialog.cbOkClick();
  EXPECT_EQ(user->Texts(), (std::vector<std::string>{"The selected Log File Location is invalid"}));
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(StoredLines(), before);
}

// A location whose name is not UTF-8 shows escaped and is saved back as
// the very bytes: no look-alike folder is made in its place.
TEST_F(LoggingOptionsTest, ALocationThatIsNotUtf8IsKeptAsItsBytes) {
  // The folder name contains bytes that are not valid UTF-8.
  const std::string location = (db_.Folder() / "Journaux \xe9t\xe9").string() + "/";
  fs::create_directories(location);
  Store(location, 2, 10, 20);
  {
    TfrmLoggingOptions dialog;
    dialog.FormShow();
    // The field shows the PrintableText escape of the path, not its raw bytes.
    EXPECT_EQ(dialog.edtLogDirectory->text().toStdString(), platform::PrintableText(location));
    dialog.rbTrace->click();
    dialog.cbOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The stored location is byte for byte the original path.
  EXPECT_EQ(Settings().LogLocation, location);
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(db_.Folder()))
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  // Exactly one folder has the original bytes, and it is the only folder whose name begins with
  // "Journaux". So no second folder with a converted name was made.
  EXPECT_EQ(std::ranges::count(folders, std::string("Journaux \xe9t\xe9")), 1);
  EXPECT_EQ(std::ranges::count_if(
                folders, [](const std::string& name) { return name.starts_with("Journaux"); }),
            1);
}

TEST_F(LoggingOptionsTest, BrowseTakesAnExistingOrNewlyMadeFolder) {
  testsupport::ScriptedUiScope user;
  Store(logs_, 3, 0, 0);
  TfrmLoggingOptions dialog;
  dialog.FormShow();
  const fs::path existing = db_.Folder() / "existing";
  fs::create_directories(existing);
  const fs::path typed = db_.Folder() / "typed" / "logs";
  const fs::path impossible = db_.Folder() / "blocker" / "logs";
  testsupport::WriteFile(db_.Folder() / "blocker", "x");

  // An existing folder is taken as it is, with a trailing slash added in the field.
  user->ChooseFolder(existing.string());
  dialog.cbBrowse->click();
  EXPECT_EQ(dialog.edtLogDirectory->text().toStdString(), existing.string() + "/");
  ASSERT_EQ(user->Prompts().size(), 1u);
  // The prompt opens in the database folder and lets the user make a new folder.
  EXPECT_EQ(user->Prompts()[0].folder.startFolder, db_.Folder().string());
  EXPECT_TRUE(user->Prompts()[0].folder.allowNew);

  // The folder does not exist yet. Yes to the create question makes it, along with its missing
  // parent.
  user->ChooseFolder(typed.string()).Answer(platform::IDYES);
  dialog.cbBrowse->click();
  EXPECT_TRUE(fs::is_directory(typed));
  EXPECT_EQ(dialog.edtLogDirectory->text().toStdString(), typed.string() + "/");

  user->ClearPrompts();
  // Yes is answered to the create question and OK to the failure message that follows. The field
  // keeps the last good folder.
  user->ChooseFolder(impossible.string()).Answer(platform::IDYES).Answer(platform::IDOK);
  dialog.cbBrowse->click();
  EXPECT_EQ(user->Texts(),
            (std::vector<std::string>{
                platform::CreateFolderQuestion(impossible.string()),
                "Invalid directory entered. Attempting to create the directory failed."}));
  EXPECT_EQ(dialog.edtLogDirectory->text().toStdString(), typed.string() + "/");

  // Cancelling the prompt changes nothing.
  user->Cancel(PromptKind::Folder);
  dialog.cbBrowse->click();
  EXPECT_EQ(dialog.edtLogDirectory->text().toStdString(), typed.string() + "/");
}

TEST_F(LoggingOptionsTest, DayFieldsTakeOnlyWhatTheyMayHold) {
  testsupport::ScriptedUiScope user;
  Store(logs_, 3, 30, 0);
  TfrmLoggingOptions dialog;
  // The dialog is really shown and the events are processed, so the key clicks reach a visible
  // field and the screenshot shows the dialog.
  dialog.show();
  QApplication::processEvents();
  SaveScreenshot(dialog, "logging-options");
  QLineEdit& days = *dialog.edtConsolePurgeAfter;
  days.clear();
  days.setFocus();
  struct Step {
    const char* keys;
    const char* text;
  };
  // A leading 0 is refused, and so are letters, dots and signs. A fourth digit is also refused:
  // after "100", typing "7" leaves the field at "100", which keeps the field at three digits, up
  // to 999.
  for (const Step& step :
       {Step{"0", ""}, Step{"10", "10"}, Step{"x.-", "10"}, Step{"0", "100"}, Step{"7", "100"}}) {
    QTest::keyClicks(&days, step.keys);
    EXPECT_EQ(days.text().toStdString(), step.text) << step.keys;
  }
  // Pasted text obeys the digits-only rule too.
  for (const Step& step : {Step{"abc", ""}, Step{"4 2", ""}, Step{"-5", ""}, Step{"42", "42"}}) {
    days.clear();
    days.insert(QString::fromLatin1(step.keys));
    EXPECT_EQ(days.text().toStdString(), step.text) << step.keys;
  }
  // The never-delete button empties the field to 0 and locks it.
  dialog.rbBackupDelete->click();
  EXPECT_TRUE(dialog.edtBackupPurgeAfter->isEnabled());
  dialog.edtBackupPurgeAfter->setText(QStringLiteral("12"));
  dialog.rbBackupKeepForever->click();
  EXPECT_FALSE(dialog.edtBackupPurgeAfter->isEnabled());
  EXPECT_EQ(dialog.edtBackupPurgeAfter->text(), QStringLiteral("0"));
}

}  // namespace
}  // namespace consoletest
