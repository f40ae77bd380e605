/*
 * Tests the wizard's entry point when it is called with a file list in single-file mode. The
 * fixture writes one file and records three archived versions of it across a year boundary, plus
 * two near-miss names that must not count. Refusals must yield exactly one error message and no
 * visible wizard; WizardWatcher checks the latter by polling top-level widgets and cancelling any
 * wizard it finds. Accepting cases arm a one-shot timer before ShowWizard that inspects the
 * visible wizard and cancels it, and afterwards check what it saw.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <string>
#include <vector>

#include "platform/Variant.h"
#include "sorvane/RestoreData.h"
#include "sorvane/RestoreFixture.h"
#include "sorvane/TfrmSorvane.h"
#include "sorvane/Wizard.h"
#include "support/TestSupport.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::VARIANT;
using restoretest::RestoreMachine;
using testsupport::At;

// Closes the wizard once it is shown, and says whether it was.
class WizardWatcher {
 public:
  // The first check is queued for the next event loop turn, so it runs only once ShowWizard
  // processes events.
  WizardWatcher() {
    QTimer::singleShot(0, &context_, [this] { Check(); });
  }
  bool Shown() const { return shown_; }

 private:
  // Scans top-level widgets for a visible wizard; if found, records it and cancels it. Otherwise
  // it re-polls every 10 ms, 50 tries in all, about half a second.
  void Check() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* wizard = qobject_cast<TfrmSorvane*>(widget); wizard && wizard->isVisible()) {
        shown_ = true;
        wizard->cbCancelClick();
        return;
      }
    }
    if (++tries_ < 50) QTimer::singleShot(10, &context_, [this] { Check(); });
  }
  // Timers still pending when the watcher goes die with it.
  QObject context_;
  bool shown_ = false;
  int tries_ = 0;
};

// singleFile marks a single-file call; the list is moved in unchanged so each refusal case reaches
// ShowWizard as built.
WizardArguments ShellCall(VARIANT list) {
  WizardArguments arguments;
  arguments.fileList = std::move(list);
  arguments.singleFile = true;
  return arguments;
}

// Each path becomes a string element; lowBound sets the array's first index, as in the "based at
// 1" case, which passes 1.
VARIANT ListOf(std::vector<std::string> paths, std::int32_t lowBound = 0) {
  std::vector<VARIANT> elements;
  for (std::string& path : paths) elements.push_back(VARIANT::FromString(std::move(path)));
  return VARIANT::ArrayOf(std::move(elements), lowBound);
}

class ShellModeTest : public testing::Test {
 protected:
  ShellModeTest() {
    fs::create_directories(machine_ / "data");
    testsupport::WriteFile(file_, "report");
    machine_.AddHistory("H2019", "J1", "/backups/Job0001.vmq");
    machine_.AddHistory("H2020a", "J1", "/backups/Job0002.vmq");
    machine_.AddHistory("H2020b", "J1", "/backups/Job0003.vmq");
    // The trailing slash gives folder names the same form as "/home/user/documents/" elsewhere.
    const std::string folder = (machine_ / "data").string() + "/";
    // Versions are inserted out of date order, so the grid's newest-first order must come from
    // sorting.
    machine_.AddHistoryFile("H2020a", folder, "report.txt", At(2020, 1, 2, 9, 0, 0), 1572864);
    machine_.AddHistoryFile("H2019", folder, "report.txt", At(2019, 12, 31, 23, 59, 58), 512);
    machine_.AddHistoryFile("H2020b", folder, "report.txt", At(2020, 1, 1, 0, 0, 4), 2560);
    // Names that differ only in case, or that merely contain the name, are
    // other files.
    machine_.AddHistoryFile("H2020b", folder, "Report.txt", At(2021, 1, 1), 1);
    machine_.AddHistoryFile("H2020b", folder, "myreport.txt", At(2021, 1, 1), 1);
  }

  std::string Selected() const { return file_.string(); }

  RestoreMachine machine_;
  // Declared after machine_, so machine_ already exists when this path is built from it.
  fs::path file_ = machine_ / "data/report.txt";
};

TEST_F(ShellModeTest, VersionsAcrossAYearBoundaryAreListedNewestFirst) {
  TfrmSorvane wizard;
  // Only the three exact "report.txt" rows count; "Report.txt" and "myreport.txt" are excluded.
  ASSERT_EQ(wizard.LoadFileHistory(Selected()), 3);
  QTableWidget& grid = wizard.GridBackupFiles();
  ASSERT_EQ(grid.rowCount(), 3);
  // Sizes as shown: 1572864 bytes is "1.5 Mb", 2560 is "2 Kb", 512 is "1 Kb".
  const std::vector<std::vector<std::string>> expected = {
      {DateTimeText(At(2020, 1, 2, 9, 0, 0)), "1.5 Mb", "/backups/Job0002.vmq", Selected()},
      {DateTimeText(At(2020, 1, 1, 0, 0, 4)), "2 Kb", "/backups/Job0003.vmq", Selected()},
      {DateTimeText(At(2019, 12, 31, 23, 59, 58)), "1 Kb", "/backups/Job0001.vmq", Selected()},
  };
  for (int row = 0; row < 3; ++row) {
    // Column 0 is not checked; columns 1 to 4 hold date, size, archive and path.
    for (int column = 1; column <= 4; ++column) {
      EXPECT_EQ(grid.item(row, column)->text().toStdString(), expected[row][column - 1])
          << row << "," << column;
    }
  }
  // Midnight keeps its time.
  EXPECT_NE(DateTimeText(At(2020, 1, 1)).find(':'), std::string::npos);
}

TEST_F(ShellModeTest, RefusalsShowTheirTextAndNeverShowTheWizard) {
  const std::string notArchived = (machine_ / "data/other.txt").string();
  testsupport::WriteFile(notArchived, "x");
  // Each case pairs a file list with the single message it must produce.
  const struct {
    const char* name;
    VARIANT list;
    std::string message;
  } cases[] = {
      {"no list", VARIANT(),
       "Initializing the restoration wizard caused an error: Invalid file list"},
      {"a string", VARIANT::FromString(Selected()),
       "Initializing the restoration wizard caused an error: Invalid file list"},
      {"two files", ListOf({Selected(), notArchived}),
       "Only 1 file can be restored at a time from Windows Explorer"},
      {"based at 1", ListOf({Selected()}, 1),
       "Only 1 file can be restored at a time from Windows Explorer"},
      {"empty array", ListOf({}), "Only 1 file can be restored at a time from Windows Explorer"},
      {"a folder", ListOf({(machine_ / "data").string()}),
       "Directories cannot be restored from Windows Explorer"},
      {"never archived", ListOf({notArchived}),
       "The selected file is not available in any Harnet archives"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the size check counts only this call's messages.
    machine_.User().messages.clear();
    // Constructed before ShowWizard so its polling can run during the call and catch any wizard
    // shown.
    WizardWatcher watcher;
    ShowWizard(ShellCall(c.list));
    EXPECT_FALSE(watcher.Shown());
    ASSERT_EQ(machine_.User().messages.size(), 1u);
    EXPECT_EQ(machine_.User().messages[0].text, c.message);
    // Masking keeps only the icon bits, so other flag bits do not affect the comparison.
    EXPECT_EQ(machine_.User().messages[0].flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
  }
}

TEST_F(ShellModeTest, SettingsAndDatabaseFailuresAreInitializingErrors) {
  const std::string prefix = "Initializing the restoration wizard caused an error: ";
  // Runs one valid single-file call and returns its first message, or an empty string if none was
  // shown.
  auto shownMessage = [&] {
    machine_.User().messages.clear();
    WizardWatcher watcher;
    ShowWizard(ShellCall(ListOf({Selected()})));
    EXPECT_FALSE(watcher.Shown());
    return machine_.User().messages.empty() ? std::string() : machine_.User().messages[0].text;
  };

  // A database from before the upgrade has no Folder column to query.
  {
    // The registry's data-file entry is pointed at this old database, so ShowWizard opens it.
    testsupport::TestJobDatabase old(testsupport::TestJobDatabase::Schema::Base);
    platform::Registry registry;
    registry.OpenKey(core::kRegDataKey, true);
    registry.WriteString(core::kRegDataFile, old.DataFile().string());
    EXPECT_EQ(shownMessage(), prefix + "Querying the database failed");
    // A data file that is no database at all.
    testsupport::WriteFile(old.DataFile(), std::string(4096, 'x'));
    EXPECT_EQ(shownMessage(), prefix + "Database connection failed");
  }
  // A registry store that cannot be read.
  {
    // Points the registry store at the temp folder; the detail in parentheses varies, so only the
    // prefix and the closing parenthesis are checked.
    testsupport::ScopedEnv store("HARNET_REGISTRY", machine_.Temp().string());
    const std::string message = shownMessage();
    // rfind at position 0 returns 0 only when the message starts with the text.
    EXPECT_EQ(message.rfind(prefix + "Reading registry failed (", 0), 0u) << message;
    EXPECT_EQ(message.back(), ')');
  }
}

TEST_F(ShellModeTest, AnArchivedFileOpensTheWizardOnItsStartPage) {
  // Both values of mostRecent must open on the start page with no message.
  for (bool mostRecent : {false, true}) {
    machine_.User().messages.clear();
    TfrmSorvane* seen = nullptr;
    QString message;
    QString destination;
    // The timer has no context object and captures locals by reference; it fires during
    // ShowWizard, which must still be running for seen to be set.
    QTimer::singleShot(50, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* wizard = qobject_cast<TfrmSorvane*>(widget); wizard && wizard->isVisible()) {
          seen = wizard;
          message = wizard->StartMessage().text();
          destination = wizard->DestinationFile().text();
          wizard->cbStartClick();
          EXPECT_EQ(wizard->InnerPages().currentWidget(), &wizard->SingleFilePage());
          EXPECT_EQ(wizard->PageTitle().text(), "Available Archived Files");
          EXPECT_EQ(wizard->HelpTopic(), 402);
          EXPECT_TRUE(wizard->BackButton().isHidden());
          EXPECT_FALSE(wizard->RestoreButton().isHidden());
          wizard->cbCancelClick();
        }
      }
    });
    WizardArguments arguments = ShellCall(ListOf({Selected()}));
    arguments.mostRecent = mostRecent;
    ShowWizard(arguments);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(message,
              "This wizard will provide a list of all archived versions of the selected file");
    EXPECT_EQ(destination.toStdString(), Selected());
    EXPECT_TRUE(machine_.User().messages.empty());
  }
}

// With a backup file and singleFile left false, even a two-entry list raises no message and the
// console start text is shown.
TEST_F(ShellModeTest, ConsoleModeIgnoresTheFileList) {
  QString message;
  QTimer::singleShot(50, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* wizard = qobject_cast<TfrmSorvane*>(widget); wizard && wizard->isVisible()) {
        message = wizard->StartMessage().text();
        EXPECT_EQ(wizard->OuterPages().currentWidget(), &wizard->StartPage());
        wizard->cbCancelClick();
      }
    }
  });
  WizardArguments arguments;
  arguments.fileList = ListOf({Selected(), Selected()});
  arguments.backupFile = "/backups/Job0001.vmq";
  ShowWizard(arguments);
  EXPECT_EQ(message,
            "This wizard will guide you through restoring files from the selected backup archive");
  EXPECT_TRUE(machine_.User().messages.empty());
}

}  // namespace
}  // namespace sorvane
