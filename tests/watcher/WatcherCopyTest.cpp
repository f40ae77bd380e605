/*
 * Tests the backup copies the watcher makes: how a copy's name carries its time stamp, how that
 * stamp is read back, and which names count as copies of a given file. Stamps follow the date and
 * time format pinned by ScopedFormat, so the tests that make or read names pin one first.
 * WatcherPurge fills a destination with copies of known ages and checks which ones PurgeOldBackups
 * deletes for each retention setting. WatcherCopyFiles runs the plain and ZIP copy functions and
 * TCopyThread against real folders, covering failures, a full disk, the ZIP-to-plain fallback and
 * copies made at the same moment from several threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WatcherTestSupport.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"
#include "watcher/CopyUtilities.h"
#include "watcher/WatcherObject.h"

namespace morlith {
namespace {

namespace fs = std::filesystem;
using platform::EncodeDate;
using platform::EncodeTime;
using platform::TDateTime;
using testsupport::At;
using testsupport::FolderNames;
using testsupport::ScopedFormat;

// A 12-hour clock with AM/PM and slashed dates; the expected names below show the slashes and
// colons turned into dashes in a file name.
platform::FormatSettings UsSettings() {
  platform::FormatSettings us;
  us.ShortDateFormat = "m/d/yyyy";
  us.LongTimeFormat = "h:nn:ss AMPM";
  us.DateSeparator = '/';
  us.TimeSeparator = ':';
  return us;
}

// A 24-hour clock with two-digit day and month; the expected name keeps the dots of the date while
// the time's colons still become dashes.
platform::FormatSettings GermanSettings() {
  platform::FormatSettings de;
  de.ShortDateFormat = "dd.mm.yyyy";
  de.LongTimeFormat = "hh:nn:ss";
  de.DateSeparator = '.';
  de.TimeSeparator = ':';
  return de;
}

// Each stamp must give both the ZIP name and the plain name, and each of those must parse back to
// the original time.
TEST(WatcherCopyNames, StampsRoundTripOnBothClocks) {
  struct Case {
    const char* what;
    platform::FormatSettings settings;
    TDateTime when;
    const char* zipName;
  };
  // The 12-hour cases cover the edges of AM/PM: 0:00 is written "12-00-00 AM" and 12:00 is
  // "12-00-00 PM", so a parser that ignored the suffix would be off by twelve hours.
  const Case cases[] = {
      {"evening, 12-hour clock", UsSettings(), At(2003, 3, 14, 21, 5, 7),
       "Vigrel(3-14-2003 9-05-07 PM) for (report.doc).zip"},
      {"morning", UsSettings(), At(2003, 3, 14, 9, 5, 7),
       "Vigrel(3-14-2003 9-05-07 AM) for (report.doc).zip"},
      {"noon", UsSettings(), At(2003, 3, 14, 12, 0, 0),
       "Vigrel(3-14-2003 12-00-00 PM) for (report.doc).zip"},
      {"midnight", UsSettings(), At(2003, 3, 14, 0, 0, 0),
       "Vigrel(3-14-2003 12-00-00 AM) for (report.doc).zip"},
      {"just after midnight", UsSettings(), At(2003, 3, 14, 0, 30, 1),
       "Vigrel(3-14-2003 12-30-01 AM) for (report.doc).zip"},
      {"24-hour clock with dots", GermanSettings(), At(2003, 3, 14, 21, 5, 7),
       "Vigrel(14.03.2003 21-05-07) for (report.doc).zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFormat pinned(c.settings);
    // The stamp is taken while the format is pinned; the names below are also read back under that
    // same format.
    const std::string stamp = BackupStamp(c.when);
    EXPECT_EQ(BackupFileName(true, stamp, "report.doc"), c.zipName);
    const std::string plain = BackupFileName(false, stamp, "report.doc");
    EXPECT_EQ(plain, "Vigrel(" + stamp + ") for report.doc");
    // Both shapes must parse, since a destination can hold ZIP copies and plain copies side by
    // side.
    for (const std::string& name : {std::string(c.zipName), plain}) {
      EXPECT_NEAR(ExtractBackupDate(name), c.when, 1e-9) << name;
    }
  }
}

// The prefix is case-sensitive, the date must be readable, the brackets must be closed, and an
// hour of 25 is rejected; each of these raises EConvertError rather than returning some date.
TEST(WatcherCopyNames, UnreadableNamesRaise) {
  ScopedFormat pinned(UsSettings());
  for (const char* name : {"report.doc", "vigrel(3-14-2003 9-05-07 PM) for report.doc",
                           "Vigrel(not a date) for report.doc", "Vigrel", "Vigrel(",
                           "Vigrel(3-14-2003 25-00-00) for x"}) {
    EXPECT_THROW(ExtractBackupDate(name), platform::EConvertError) << name;
  }
}

// A name counts as a copy only in its two exact shapes; a longer file name, an extra suffix or a
// different case is some other file.
TEST(WatcherCopyNames, OnlyExactShapesAreCopiesOfAFile) {
  struct Case {
    const char* name;
    bool isCopy;
  };
  const Case cases[] = {
      {"Vigrel(3-14-2003 9-05-07 PM) for (report.doc).zip", true},
      {"Vigrel(3-14-2003 9-05-07 PM) for report.doc", true},
      {"Vigrel(3-14-2003 9-05-07 PM) for (myreport.doc).zip", false},
      {"Vigrel(3-14-2003 9-05-07 PM) for myreport.doc", false},
      {"Vigrel(3-14-2003 9-05-07 PM) for report.doc.bak", false},
      {"Vigrel(3-14-2003 9-05-07 PM) for REPORT.DOC", false},
      {"old report.doc", false},
      {"report.doc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBackupOf(c.name, "report.doc"), c.isCopy) << c.name;
}

// A destination with copies of report.doc made at known times, and files
// that only look related. The copy just made dates from 16 March 2003, 9 AM,
// and now is five seconds later.
class WatcherPurge : public ::testing::Test {
 protected:
  // Called again by the test for each case, so files deleted by the previous case are written
  // back.
  void SetUp() override {
    destination_ = temp_ / "copies";
    fs::create_directories(destination_);
    for (const char* name : kAll) testsupport::WriteFile(destination_ / name, "x");
  }

  // 1.5 days old; read without its PM it would be over two days old.
  static constexpr const char* kEveningTwoDaysAgo =
      "Vigrel(3-14-2003 8-05-07 PM) for (report.doc).zip";
  // The purge runs at 16 March 2003, 9:00:05. Ages at that moment: this one is 2 days, 1 hour and
  // 5 seconds old, kTenDaysAgo about 9.96 days, kMidnightYesterday 33 hours (1.375 days).
  static constexpr const char* kMorningTwoDaysAgo =
      "Vigrel(3-14-2003 8-00-00 AM) for report.doc";  // 2 days and an hour old
  static constexpr const char* kTenDaysAgo = "Vigrel(3-6-2003 10-00-00 AM) for (report.doc).zip";
  // 1.4 days old; read as noon it would be under one day old.
  static constexpr const char* kMidnightYesterday = "Vigrel(3-15-2003 12-00-00 AM) for report.doc";
  // Old enough to be deleted, but it belongs to myreport.doc, so no purge of report.doc may touch
  // it.
  static constexpr const char* kOtherFilesCopy =
      "Vigrel(3-6-2003 10-00-00 AM) for (myreport.doc).zip";
  // The next two are names a purge must skip: one is not in copy shape at all, and one cannot be
  // parsed.
  static constexpr const char* kForeign = "report.doc from Vigrel";
  static constexpr const char* kUnreadable = "Vigrel(yesterday) for report.doc";
  // Given to the purge as the copy just made, so it must survive any day count.
  static constexpr const char* kJustMade = "Vigrel(3-16-2003 9-00-00 AM) for (report.doc).zip";
  // Another copy thread's, of a later change, done before this purge.
  static constexpr const char* kMadeMeanwhile = "Vigrel(3-16-2003 9-00-02 AM) for report.doc";
  static constexpr const char* kAll[] = {kEveningTwoDaysAgo, kMorningTwoDaysAgo, kTenDaysAgo,
                                         kMidnightYesterday, kOtherFilesCopy,    kForeign,
                                         kUnreadable,        kJustMade,          kMadeMeanwhile};

  // Runs one purge of report.doc with the given retention strings, then returns the destination's
  // listing.
  std::vector<std::string> PurgeAndList(const char* retention, const char* count) {
    recFiles entry;
    entry.FileName = "report.doc";
    // Destinations are kept with a trailing slash, as the settings give them.
    entry.Destination = destination_.string() + "/";
    entry.Retention = retention;
    entry.RetentionCount = count;
    PurgeOldBackups(entry, kJustMade, At(2003, 3, 16, 9, 0, 5));
    return FolderNames(destination_);
  }

  // Expected listing: every name except those in gone, sorted so it can be compared with
  // FolderNames' result.
  static std::vector<std::string> AllBut(std::vector<std::string> gone) {
    std::vector<std::string> names;
    for (const char* name : kAll) {
      if (std::find(gone.begin(), gone.end(), name) == gone.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first, so the US format is pinned before the fixture's files exist and stays pinned
  // until they are removed; the names of kAll are parsed under it.
  ScopedFormat pinned_{UsSettings()};
  testsupport::TempDir temp_;
  fs::path destination_;
};

// Only "Days" with a whole, non-negative number deletes anything. For example, with 2 days the
// 2.04-day and 9.96-day copies go, while the 1.54-day and 1.375-day ones stay.
TEST_F(WatcherPurge, DeletesOnlyThisFilesCopiesOlderThanTheDays) {
  struct Case {
    const char* retention;
    const char* count;
    std::vector<std::string> gone;
  };
  // At 0 days the copy just made and the one from 9:00:02, which is later than it, both stay.
  // Counts that cannot be parsed, including one too large for an int, delete nothing. "days" and
  // "Weeks" also delete nothing, because the keyword is matched exactly.
  const Case cases[] = {
      {"Infinite", "0", {}},
      {"Days", "2", {kMorningTwoDaysAgo, kTenDaysAgo}},
      {"Days", "1", {kEveningTwoDaysAgo, kMorningTwoDaysAgo, kTenDaysAgo, kMidnightYesterday}},
      {"Days", "0", {kEveningTwoDaysAgo, kMorningTwoDaysAgo, kTenDaysAgo, kMidnightYesterday}},
      {"Days", "30", {}},
      {"Days", "two", {}},
      {"Days", "", {}},
      {"Days", "-5", {}},
      {"Days", "99999999999999999999", {}},
      {"days", "0", {}},
      {"Weeks", "0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.retention) + "|" + c.count);
    // Each case must start from the full set of nine files.
    SetUp();  // every file back in place
    EXPECT_EQ(PurgeAndList(c.retention, c.count), AllBut(c.gone));
  }
}

// Leading spaces and one plus sign are accepted. Trailing spaces, fractions, negatives and
// anything above 2147483647 are rejected.
TEST(WatcherCopyNames, DaysAreWholeDecimalNumbers) {
  struct Case {
    const char* text;
    bool valid;
    int days;
  };
  const Case cases[] = {{"30", true, 30},
                        {"  7", true, 7},
                        {"+2", true, 2},
                        {"0", true, 0},
                        {"2147483647", true, 2147483647},
                        {"-1", false, 0},
                        {"-5", false, 0},
                        {"+-5", false, 0},
                        {"7 ", false, 0},
                        {"1.5", false, 0},
                        {"x", false, 0},
                        {"abc", false, 0},
                        {"", false, 0},
                        {"99999999999", false, 0},
                        {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    // Starts from a value no case expects, so a parse that reports success but leaves days unset
    // fails the check; days is only checked for valid text.
    int days = -99;
    EXPECT_EQ(TryParseDays(c.text, days), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(days, c.days) << c.text;
    }
  }
}

class WatcherCopyFiles : public ::testing::Test {
 protected:
  // The source's write time is moved 30 hours back, so a copy that kept it cannot match merely by
  // having been written just now.
  void SetUp() override {
    fs::create_directories(destination_);
    testsupport::WriteFile(source_, "the report's bytes\n");
    // A known last write time, which a plain copy keeps.
    fs::last_write_time(source_, fs::last_write_time(source_) - std::chrono::hours(30));
  }

  // Passed with a trailing slash, as a settings entry would give it.
  std::string Destination() const { return destination_.string() + "/"; }

  testsupport::TempDir temp_;
  fs::path source_ = temp_ / "report.doc";
  fs::path destination_ = temp_ / "copies";
};

TEST_F(WatcherCopyFiles, PlainCopyKeepsBytesAndDateAndNeverOverwrites) {
  CopyFileBackup(source_.string(), Destination());
  CopyFileBackup(source_.string(), Destination());  // same second: waits for a new name
  const std::vector<std::string> names = FolderNames(destination_);
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    EXPECT_TRUE(IsBackupOf(name, "report.doc")) << name;
    EXPECT_FALSE(name.ends_with(".zip"));
    EXPECT_EQ(testsupport::ReadFile(destination_ / name), "the report's bytes\n");
    // A plain copy carries over the source's last write time as well as its bytes.
    EXPECT_EQ(fs::last_write_time(destination_ / name), fs::last_write_time(source_));
  }
  EXPECT_NE(names[0], names[1]);
}

// The archive must hold exactly one entry, named by the bare file name with no folder path. It is
// checked with unzip, and with Python's zipfile module and 7z when those are installed.
TEST_F(WatcherCopyFiles, ZipCopyHoldsTheFileUnderItsBareName) {
  ZipFileBackup(source_.string(), Destination());
  const std::vector<std::string> names = FolderNames(destination_);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsBackupOf(names[0], "report.doc"));
  EXPECT_TRUE(names[0].ends_with(") for (report.doc).zip")) << names[0];
  const std::string archive = testsupport::ShellQuote((destination_ / names[0]).string());
  const auto test = testsupport::RunCommand("unzip -t " + archive);
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const auto listing = testsupport::RunCommand("unzip -Z1 " + archive);
  EXPECT_EQ(listing.output, "report.doc\n");
  EXPECT_EQ(testsupport::RunCommand("unzip -p " + archive + " report.doc").output,
            "the report's bytes\n");
  if (testsupport::HaveProgram("python3")) {
    const auto python = testsupport::RunCommand(
        "python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; print(z.read(\"report.doc\").decode(), end=\"\")' " +
        archive);
    EXPECT_EQ(python.output, "the report's bytes\n");
  }
  if (testsupport::HaveProgram("7z")) {
    const auto sevenZip = testsupport::RunCommand("7z t " + archive);
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
  }
}

// Each failure says its step, its file and the system's reason.
TEST_F(WatcherCopyFiles, FailedCopiesRaiseWithTheirCauseAndLeaveNothingBehind) {
  // The missing source is named in full in its expected cause; for /proc/ only the system's reason
  // is fixed.
  const std::string missing = (temp_ / "missing.doc").string();
  struct Case {
    const char* what;
    std::string source;
    std::string destination;
    std::string plainCause;
  };
  const Case cases[] = {
      {"a source that is gone", missing, Destination(),
       "Opening the file \"" + missing + "\" (No such file or directory)"},
      // A folder no file can be created in, even by the superuser.
      {"a folder that takes no files", source_.string(), "/proc/", "(No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both kinds of copy must fail with EBackupFailed and a non-empty cause; only the plain copy's
    // cause is matched word for word.
    for (const bool zipped : {false, true}) {
      try {
        zipped ? ZipFileBackup(c.source, c.destination) : CopyFileBackup(c.source, c.destination);
        ADD_FAILURE() << "a copy was made";
      } catch (const EBackupFailed& error) {
        const std::string cause = error.what();
        EXPECT_FALSE(cause.empty());
        if (!zipped) {
          EXPECT_NE(cause.find(c.plainCause), std::string::npos) << cause;
        }
      }
    }
  }
  // Neither failed case may leave a partial file in destination_.
  EXPECT_TRUE(FolderNames(destination_).empty());
}

// A destination without room: the message says why no copy was made, once
// for the ZIP copy and the plain copy that both failed for it, and nothing
// is left behind.
TEST_F(WatcherCopyFiles, ACopyToAFullDestinationSaysTheSystemsReason) {
  // A 1 MiB tmpfs; source data twice that size cannot fit whether zipped or not.
  testsupport::TinyFileSystem tiny(temp_ / "tiny", 1 << 20);
  if (!tiny.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs privileges)";
  // Bytes that do not shrink when zipped, twice the room there is.
  std::string bytes(2 << 20, '\0');
  // The top byte of a linear congruential sequence gives data that compression does not shrink, so
  // the ZIP copy runs out of room too.
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  testsupport::WriteFile(source_, bytes);
  const std::string destination = (temp_ / "tiny").string() + "/";
  // Every message box is answered OK and recorded, so the copy thread's failure reports can be
  // counted and read.
  auto user = std::make_shared<testsupport::ScriptedUi>();
  user->AnswerEveryMessage(platform::IDOK);
  platform::InstallUiHook(user);
  for (const char* compress : {"True", "False"}) {
    SCOPED_TRACE(compress);
    recFiles entry;
    entry.FileName = "report.doc";
    entry.Destination = destination;
    entry.Compress = compress;
    entry.Retention = "Infinite";
    TMessageGate messages;
    // Execute is called directly, so the copy, any fallback and the failure message all happen on
    // this thread before the checks.
    TCopyThread(temp_.path().string() + "/", entry, messages).Execute();
    EXPECT_TRUE(FolderNames(temp_ / "tiny").empty());
  }
  platform::InstallUiHook(nullptr);
  const std::vector<std::string> texts = user->Texts();
  // One message per run: with Compress True, the ZIP copy fails and then its plain fallback fails,
  // and this is still reported once.
  ASSERT_EQ(texts.size(), 2u);
  for (const std::string& text : texts) {
    const std::string head = CopyFailureMessage(source_.string(), destination) + "\n\r\n\r";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("(No space left on device)"), std::string::npos) << text;
  }
  // The plain copy's own cause names its step and file.
  EXPECT_NE(texts[1].find("Writing the copy \"" + destination + "Vigrel("), std::string::npos)
      << texts[1];
}

TEST_F(WatcherCopyFiles, AFailedZipCopyFallsBackToAPlainCopy) {
  // A name that fits a plain copy's name and is too long for the archive's
  // (six characters longer), whatever the stamp's length.
  ScopedFormat pinned(UsSettings());
  // The archive's name adds "(", ")" and ".zip" to the file name, six characters more than the
  // plain name.
  const std::string longName(220, 'n');
  testsupport::WriteFile(temp_ / longName, "long");
  recFiles entry;
  entry.FileName = longName;
  entry.Destination = Destination();
  entry.Compress = "True";
  entry.Retention = "Infinite";
  TMessageGate messages;
  // The failed ZIP copy is not reported as a failure here; the plain copy made instead is the only
  // file left.
  TCopyThread(temp_.path().string() + "/", entry, messages).Execute();
  const std::vector<std::string> names = FolderNames(destination_);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsBackupOf(names[0], longName));
  EXPECT_FALSE(names[0].ends_with(".zip"));
  EXPECT_EQ(testsupport::ReadFile(destination_ / names[0]), "long");
}

// A copy that could not be made deletes none of the old ones, which are
// then all the file has; one that was made is never deleted by its own
// purge, whatever the day count.
TEST_F(WatcherCopyFiles, TheCopyThreadLeavesTheFileItsNewestCopy) {
  ScopedFormat pinned(UsSettings());
  struct Case {
    const char* what;
    std::string fileName;
    std::string count;
    bool made;
    std::size_t copies;
  };
  const Case cases[] = {
      {"no copy made, Days|0", "missing.doc", "0", false, 1},
      {"no copy made, Days|1", "missing.doc", "1", false, 1},
      {"a copy made, Days|0", "report.doc", "0", true, 1},
      {"a copy made, Days|-5", "report.doc", "-5", true, 2},
      {"a copy made, Days|30", "report.doc", "30", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(destination_);
    fs::create_directories(destination_);
    // A ZIP-shaped copy stamped ten units before now, so "Days|1" and "Days|30" keep it while
    // "Days|0" does not.
    const std::string oldCopy = BackupFileName(true, BackupStamp(platform::Now() - 10), c.fileName);
    testsupport::WriteFile(destination_ / oldCopy, "an old copy");
    recFiles entry;
    entry.FileName = c.fileName;
    entry.Destination = Destination();
    entry.Compress = "True";
    entry.Retention = "Days";
    entry.RetentionCount = c.count;
    testsupport::ScriptedUiScope ui;
    ui->AnswerEveryMessage(platform::IDOK);
    TMessageGate messages;
    TCopyThread(temp_.path().string() + "/", entry, messages).Execute();

    // Only the missing source produces a message. Even then the old copy stays, including at 0
    // days, because a copy that failed purges nothing.
    EXPECT_EQ(ui->Texts().size(), c.made ? 0u : 1u);
    std::vector<std::string> names = FolderNames(destination_);
    ASSERT_EQ(names.size(), c.copies);
    if (!c.made) {
      EXPECT_EQ(names[0], oldCopy);
      continue;
    }
    // The newest copy is the one just made, with the file's bytes.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return ExtractBackupDate(a) < ExtractBackupDate(b);
    });
    EXPECT_NE(names.back(), oldCopy);
    const std::string archive = testsupport::ShellQuote((destination_ / names.back()).string());
    EXPECT_EQ(testsupport::RunCommand("unzip -p " + archive + " report.doc").output,
              "the report's bytes\n");
  }
}

// Three ZIP copies and three plain copies started together, so several fall within the same second
// and stamp. Each must still get its own file, and no archive may receive a second entry.
TEST_F(WatcherCopyFiles, CopiesInTheSameSecondGetNamesOfTheirOwn) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] { ZipFileBackup(source_.string(), Destination()); });
    threads.emplace_back([&] { CopyFileBackup(source_.string(), Destination()); });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> names = FolderNames(destination_);
  ASSERT_EQ(names.size(), 6u);
  for (const std::string& name : names) {
    if (!name.ends_with(".zip")) continue;
    const auto listing = testsupport::RunCommand(
        "unzip -Z1 " + testsupport::ShellQuote((destination_ / name).string()));
    EXPECT_EQ(listing.output, "report.doc\n") << name;  // one entry: nobody wrote into it twice
  }
}

// Two files of the same name from different folders, copied at once into
// one destination that the settings spell in different ways: no copy that
// was reported as made may be written over or into by another one.
TEST_F(WatcherCopyFiles, ZipCopiesNeverReplaceACopyThatAppearedMeanwhile) {
  // Each source has its own content, so an archive that was overwritten or written into twice
  // would show up as a duplicate or missing content.
  constexpr int kCopies = 6;
  std::vector<std::string> sources;
  for (int i = 0; i < kCopies; ++i) {
    const fs::path folder = temp_ / ("folder" + std::to_string(i));
    fs::create_directories(folder);
    testsupport::WriteFile(folder / "report.doc", "bytes of copy " + std::to_string(i) + "\n");
    sources.push_back((folder / "report.doc").string());
  }
  std::atomic<int> ready = 0;
  std::atomic<int> made = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kCopies; ++i) {
    // Each thread adds i extra slashes to the destination, so the same folder is spelled
    // differently. The ready counter holds every thread back until all six have started.
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kCopies) std::this_thread::yield();
      try {
        ZipFileBackup(sources[i], Destination() + std::string(i, '/'));
        ++made;
      } catch (const EBackupFailed&) {
        // Refused: the copy thread then makes a plain copy under a new name.
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> contents;
  for (const std::string& name : FolderNames(destination_)) {
    const auto bytes = testsupport::RunCommand(
        "unzip -p " + testsupport::ShellQuote((destination_ / name).string()) + " report.doc");
    contents.insert(bytes.output);
  }
  // Every reported success must have its own file with its own bytes. Refused copies leave
  // nothing, so the number of files and the number of distinct contents both equal made.
  EXPECT_GE(made, 1);
  EXPECT_EQ(FolderNames(destination_).size(), static_cast<std::size_t>(made.load()));
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(made.load()));
}

}  // namespace
}  // namespace morlith
