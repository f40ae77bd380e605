/*
 * Tests core::TLogObject and its helpers. It covers file names built from a prefix and a time, the
 * header each opening writes, level filtering with one-letter tags, and the escaping that keeps
 * every message on one line. It also checks per-line timestamps in the format settings in force,
 * shared versus own files, purging by the date in a file's name, folder creation, and clearing and
 * loading. The fixture hands each log a clock that returns now_, so names and stamps are fixed and
 * tests can move time between calls. It also pins default format settings, which the expected text
 * depends on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/LogObject.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"

namespace {

using core::TLogObject;
using platform::TDateTime;
using testsupport::At;
using testsupport::ErrorMessage;
using testsupport::SplitLines;

// Pins the format settings and the clock the logs read.
class LogObjectTest : public ::testing::Test {
 protected:
  // The lambda reads now_ each time it is called, so changing now_ after opening moves the stamps
  // of later lines.
  std::unique_ptr<TLogObject> Open(const std::string& prefix, int level, int purgeDays,
                                   const std::string& title) {
    return std::make_unique<TLogObject>(prefix, folder_.path().string() + "/", level, purgeDays,
                                        title, [this] { return now_; });
  }
  std::string Folder() const { return folder_.path().string() + "/"; }

  testsupport::TempDir folder_;
  TDateTime now_ = At(2026, 12, 11, 16, 20, 13);
  // Every expected stamp such as "12/11/2026 4:20:13 PM" relies on these default settings being in
  // force.
  testsupport::ScopedFormat format_{platform::FormatSettings{}};
};

TEST(LogFileNameTest, TwelveHourClockInTheName) {
  struct Case {
    TDateTime at;
    const char* name;
  };
  // The name uses month-day-two-digit-year and a twelve-hour clock. Hour 0 shows as 12 am and hour
  // 12 as 12 pm, and other hours are taken modulo 12 and zero-padded, so 16:20:13 becomes 04-20-13
  // pm.
  const Case cases[] = {
      {At(2026, 12, 11, 16, 20, 13), "HarnetConsole(12-11-26 04-20-13 pm).log"},
      {At(2026, 1, 2, 0, 0, 0), "HarnetConsole(01-02-26 12-00-00 am).log"},
      {At(2026, 1, 2, 12, 0, 0), "HarnetConsole(01-02-26 12-00-00 pm).log"},
      {At(2026, 1, 2, 0, 59, 59), "HarnetConsole(01-02-26 12-59-59 am).log"},
      {At(2026, 1, 2, 11, 59, 59), "HarnetConsole(01-02-26 11-59-59 am).log"},
      {At(2009, 10, 31, 23, 5, 7), "HarnetConsole(10-31-09 11-05-07 pm).log"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::LogFileName("HarnetConsole", c.at), c.name);
  // Blanks around the whole text go.
  EXPECT_EQ(core::LogFileName("  Spaced", At(2026, 1, 2, 0, 0, 0)),
            "Spaced(01-02-26 12-00-00 am).log");
}

TEST_F(LogObjectTest, HeaderAndLevelFiltering) {
  // Level 1 keeps only levels 0 and 1, tagged <U> and <E>. The header is a fixed banner, the
  // opening time, a blank line, the title, 58 stars and another blank line.
  auto log = Open("HarnetConsole", 1, 0, "Console Logging");
  EXPECT_EQ(log->FileName(), Folder() + "HarnetConsole(12-11-26 04-20-13 pm).log");
  log->AddToLog(0, "Started");
  log->AddToLog(1, "Error: broken");
  log->AddToLog(2, "Warning: odd");
  log->AddToLog(3, "Trace: detail");
  core::WriteToLog(1, "Error: through the wrapper", log.get());
  // With a null log, WriteToLog must return without throwing and write nothing.
  core::WriteToLog(1, "Error: nowhere", nullptr);
  EXPECT_EQ(SplitLines(testsupport::ReadFile(log->FileName())),
            (std::vector<std::string>{"Ostrel Harnet log file", "12/11/2026 4:20:13 PM", "",
                                      "Console Logging", std::string(58, '*'), "",
                                      "<U> 12/11/2026 4:20:13 PM Started",
                                      "<E> 12/11/2026 4:20:13 PM Error: broken",
                                      "<E> 12/11/2026 4:20:13 PM Error: through the wrapper"}));
}

// A file name is outside text: whatever it holds, its entry is one line,
// and no name can add a line of its own (one the viewer would show as an
// error).
TEST_F(LogObjectTest, ANameCannotForgeALine) {
  auto log = Open("OstrelBackupHistory", 3, 0, "");
  // The name holds a newline followed by text shaped like a complete error entry.
  const std::string forged = "a.txt\n<E> 12.13.2026 5:00:00 AM Error: FORGED LINE";
  log->AddToLog(3, "Trace: Adding \"" + forged + "\"");
  log->AddToLog(3, "Trace: Adding \"tab\there\r\x1b[31m r\xe9sum\xe9\"");
  const std::vector<std::string> lines = SplitLines(testsupport::ReadFile(log->FileName()));
  ASSERT_GE(lines.size(), 2u);
  // The newline is written as a backslash and n, so the forged entry stays inside the trace line.
  EXPECT_EQ(lines[lines.size() - 2],
            "<T> 12/11/2026 4:20:13 PM Trace: Adding \"a.txt\\n<E> 12.13.2026 5:00:00 AM "
            "Error: FORGED LINE\"");
  // A tab becomes \t and a carriage return \r. Any other byte outside printable ASCII becomes \x
  // followed by two upper-case hex digits.
  EXPECT_EQ(lines.back(),
            "<T> 12/11/2026 4:20:13 PM Trace: Adding \"tab\\there\\r\\x1B[31m r\\xE9sum\\xE9\"");
  // rfind with position 0 is a starts-with test: no line may open with the error tag.
  for (const std::string& line : lines) EXPECT_NE(line.rfind("<E>", 0), 0u) << line;
}

// Each line shows the time and the settings in force when it is written,
// however many lines come within one second, and only the lines the level
// keeps are written (and reported as kept).
TEST_F(LogObjectTest, EachLineShowsItsOwnTimeInTheSettingsInForce) {
  // Level 2 keeps warnings but not traces. Keeps rejects levels outside the known range, such as
  // -1 and 7, and LogKeeps on a null log is false.
  auto log = Open("OstrelBackupHistory", 2, 0, "");
  EXPECT_TRUE(core::LogKeeps(core::kLogWarning, log.get()));
  EXPECT_FALSE(core::LogKeeps(core::kLogTrace, log.get()));
  EXPECT_FALSE(core::LogKeeps(core::kLogError, nullptr));
  EXPECT_FALSE(log->Keeps(-1));
  EXPECT_FALSE(log->Keeps(7));
  // TDateTime counts days, so one second is 1/86400 of a unit.
  constexpr double kSecond = 1.0 / 86400.0;
  const TDateTime start = now_;
  const auto write = [&](double seconds, const char* text) {
    now_ = start + seconds * kSecond;
    log->AddToLog(core::kLogWarning, text);
    log->AddToLog(core::kLogTrace, "Trace: never written");
  };
  // Whole-second stamps round rather than truncate, so 13.2 s and 13.45 s show :13 and 14.3 s
  // shows :14.
  write(0.2, "a");
  write(0.45, "b");
  write(0.9996, "c");  // rounds to the next second, as the formatter counts
  write(1.3, "d");
  // The log must not keep the settings from its opening. The next line already uses the 24-hour
  // format, and the millisecond format after that shows 14.5 s as 14.500.
  platform::FormatSettings hours;
  hours.LongTimeFormat = "hh:nn:ss";
  testsupport::ScopedFormat pinned{hours};
  write(1.4, "e");
  platform::FormatSettings milliseconds;
  milliseconds.LongTimeFormat = "hh:nn:ss.zzz";
  testsupport::ScopedFormat finer{milliseconds};
  write(1.5, "f");
  write(1.6, "g");
  const std::vector<std::string> lines = SplitLines(testsupport::ReadFile(log->FileName()));
  ASSERT_GE(lines.size(), 7u);
  // Only the last seven lines are compared, and none of them is a trace, since level 2 drops each
  // trace written.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()),
            (std::vector<std::string>{"<W> 12/11/2026 4:20:13 PM a", "<W> 12/11/2026 4:20:13 PM b",
                                      "<W> 12/11/2026 4:20:14 PM c", "<W> 12/11/2026 4:20:14 PM d",
                                      "<W> 12/11/2026 16:20:14 e", "<W> 12/11/2026 16:20:14.500 f",
                                      "<W> 12/11/2026 16:20:14.600 g"}));
}

// On the system's clock a line shows the time it is written at, in the
// settings in force then, however many lines share the second.
TEST_F(LogObjectTest, LinesOnTheSystemClockShowTheTimeInTheSettingsInForce) {
  // No clock is passed, so the lines are stamped from platform::Now.
  TLogObject log("HarnetConsole", Folder(), 1, 0, "");
  platform::FormatSettings iso;
  iso.ShortDateFormat = "yyyy-mm-dd";
  iso.LongTimeFormat = "hh:nn:ss";
  const auto stampNow = [&] {
    return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now(), iso);
  };
  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    {
      testsupport::ScopedFormat pinned{iso};
      const std::string before = stampNow();
      log.AddToLog(1, "Error: iso");
      const std::string after = stampNow();
      // If the second turns between the two readings, the exact stamp is unknown. An empty
      // expectation then makes that round check only which date format the line used.
      expected.push_back(before == after ? "<E> " + before + " Error: iso" : "");
    }
    log.AddToLog(1, "Error: default");
  }
  std::vector<std::string> lines = SplitLines(testsupport::ReadFile(log.FileName()));
  // Level 1 with purging off writes no trace lines, so the four entries follow the five header
  // lines.
  ASSERT_EQ(lines.size(), 9u);  // after the five lines of a header without a title
  lines.erase(lines.begin(), lines.begin() + 5);
  for (int round = 0; round < 2; ++round) {
    const std::string& isoLine = lines[static_cast<std::size_t>(2 * round)];
    // Unless the second turned while the line was written, its stamp is
    // the one read around it.
    if (!expected[static_cast<std::size_t>(round)].empty()) {
      EXPECT_EQ(isoLine, expected[static_cast<std::size_t>(round)]);
    }
    // The ISO date has no slash while the default short date does, which shows which settings each
    // line was written under.
    EXPECT_EQ(isoLine.find('/'), std::string::npos) << isoLine;
    const std::string& defaultLine = lines[static_cast<std::size_t>(2 * round + 1)];
    EXPECT_NE(defaultLine.find('/'), std::string::npos) << defaultLine;
    EXPECT_TRUE(defaultLine.ends_with(" Error: default")) << defaultLine;
  }
}

TEST_F(LogObjectTest, LevelThreeWithoutTitleTracesTheSkippedPurge) {
  // With no title the header loses its title line. At level 3 the opening traces the purge it
  // skips because purgeDays is 0.
  auto log = Open("OstrelBackupHistory", 3, 0, "");
  log->AddToLog(2, "Warning: kept");
  EXPECT_EQ(
      SplitLines(testsupport::ReadFile(log->FileName())),
      (std::vector<std::string>{
          "Ostrel Harnet log file", "12/11/2026 4:20:13 PM", "", std::string(58, '*'), "",
          "<T> 12/11/2026 4:20:13 PM Trace: Purging expired log files",
          "<T> 12/11/2026 4:20:13 PM Trace: Purge period is not set. No log files were deleted",
          "<W> 12/11/2026 4:20:13 PM Warning: kept"}));
}

TEST_F(LogObjectTest, ASecondLogOfTheSameNameAppends) {
  // By default a log appends to an existing file. With the clock unchanged both logs get the same
  // name, and each writes its own seven-line header into the shared file. The seven lines from the
  // first opening, seven from the second and the last entry make 15.
  auto first = Open("HarnetConsole", 0, 0, "One");
  first->AddToLog(0, "first");
  auto second = Open("HarnetConsole", 0, 0, "Two");
  second->AddToLog(0, "second");
  first->AddToLog(0, "first again");
  ASSERT_EQ(first->FileName(), second->FileName());
  const auto lines = SplitLines(testsupport::ReadFile(first->FileName()));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[3], "One");
  EXPECT_EQ(lines[6], "<U> 12/11/2026 4:20:13 PM first");
  EXPECT_EQ(lines[7], "Ostrel Harnet log file");
  EXPECT_EQ(lines[10], "Two");
  EXPECT_EQ(lines[13], "<U> 12/11/2026 4:20:13 PM second");
  EXPECT_EQ(lines[14], "<U> 12/11/2026 4:20:13 PM first again");
}

// Runs started in the same second (two schedulers on one database) never
// write into one file: the second takes a name of its own, which the purge
// still dates.
TEST_F(LogObjectTest, LogsOfTheirOwnStartedInOneSecondGetAFileEach) {
  // With TLogFileUse::Own a taken name gets -2, -3 and so on inserted after the prefix, before the
  // bracketed time.
  const auto open = [this] {
    return std::make_unique<TLogObject>(
        "OstrelBackupHistory", Folder(), 0, 0, "Run", [this] { return now_; },
        core::TLogFileUse::Own);
  };
  auto first = open();
  auto second = open();
  auto third = open();
  EXPECT_EQ(first->FileName(), Folder() + "OstrelBackupHistory(12-11-26 04-20-13 pm).log");
  EXPECT_EQ(second->FileName(), Folder() + "OstrelBackupHistory-2(12-11-26 04-20-13 pm).log");
  EXPECT_EQ(third->FileName(), Folder() + "OstrelBackupHistory-3(12-11-26 04-20-13 pm).log");
  first->AddToLog(0, "first");
  second->AddToLog(0, "second");
  for (const auto* log : {first.get(), second.get()}) {
    const auto lines = SplitLines(testsupport::ReadFile(log->FileName()));
    // Each own file holds only its own six header lines and its own single entry.
    ASSERT_EQ(lines.size(), 7u) << log->FileName();
    EXPECT_EQ(lines[0], "Ostrel Harnet log file");
    EXPECT_EQ(lines[6], std::string("<U> 12/11/2026 4:20:13 PM ") +
                            (log == first.get() ? "first" : "second"));
  }
  // Thirty days after 11 December 2026 is before 20 January 2027. Opening a log with a different
  // prefix still dates the -2 file by its bracketed stamp and removes it.
  second.reset();
  now_ = At(2027, 1, 20, 9, 0, 0);
  Open("HarnetConsole", 0, 30, "");
  EXPECT_FALSE(
      std::filesystem::exists(Folder() + "OstrelBackupHistory-2(12-11-26 04-20-13 pm).log"));
}

TEST_F(LogObjectTest, PurgeDeletesLogsFromThePeriodOnAndLeavesOthersAlone) {
  const char* const old = "HarnetConsole(10-01-26 09-00-00 am).log";
  const char* const otherPrefix = "OstrelBackupHistory(10-02-26 11-00-00 pm).log";
  // These are kept: a name with no bracketed date, an unreadable date, a wrong extension, and a
  // date that does not exist.
  const char* const kept[] = {"notes.log", "HarnetConsole(bad-date 09-00-00 am).log",
                              "other(10-01-26 09-00-00 am).txt",
                              "HarnetConsole(02-30-26 09-00-00 am).log"};
  for (const char* name : {old, otherPrefix}) testsupport::WriteFile(folder_ / name, "x");
  for (const char* name : kept) testsupport::WriteFile(folder_ / name, "x");

  // 30 days after 1 October 2026 begins at midnight of the 31st.
  now_ = At(2026, 10, 30, 23, 59, 59);
  Open("HarnetConsole", 3, 30, "");
  EXPECT_TRUE(std::filesystem::exists(folder_ / old));

  now_ = At(2026, 10, 31, 0, 0, 0);
  auto log = Open("HarnetConsole", 3, 30, "");
  EXPECT_FALSE(std::filesystem::exists(folder_ / old));
  EXPECT_TRUE(std::filesystem::exists(folder_ / otherPrefix));
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(folder_ / name)) << name;

  // The purge traces at level 3 go into the new log's own file.
  const std::string text = testsupport::ReadFile(log->FileName());
  const std::string path = Folder() + old;
  for (const std::string& line :
       {"Trace: The directory the log files are being purged from is \"" + Folder() + "\"",
        std::string("Trace: Retrieving log file list...."),
        std::string("Trace: Purging the log files...."),
        "Trace: Deleting file \"" + path + "\"....",
        std::string("Trace: Log file purging complete")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // The other prefix's file goes a day later, under the same period.
  now_ = At(2026, 11, 1, 0, 0, 0);
  // Opening under a different prefix still removes the 2 October file once 1 November begins,
  // while the open log, dated 31 October, stays.
  Open("OstrelBackupHistory", 3, 30, "");
  EXPECT_FALSE(std::filesystem::exists(folder_ / otherPrefix));
  // The open logs themselves are never purged by their own opening.
  EXPECT_TRUE(std::filesystem::exists(log->FileName()));
}

TEST_F(LogObjectTest, AFolderThatCannotBeMadeFailsTheOpening) {
  // A regular file where a folder must go makes the directory impossible to create. The expected
  // text nests the inner error inside the outer one.
  testsupport::WriteFile(folder_ / "file", "x");
  const std::string folder = Folder() + "file/Logging/";
  EXPECT_EQ(
      ErrorMessage([&] { TLogObject log("HarnetConsole", folder, 3, 30, "Console Logging"); }),
      "Unable to initialize logging (Error initializing the log file: The directory \"" + folder +
          "\" cannot be created. The program will run normally, but no log file will be "
          "generated.). "
          "The program will run normally, but no log file will be generated.");
}

TEST_F(LogObjectTest, MissingFoldersAreMadeWithTheirParents) {
  const std::string folder = Folder() + "a/b/Logging/";
  // Both missing levels a and b must be created, not just the last folder.
  TLogObject log("HarnetConsole", folder, 3, 0, "", [this] { return now_; });
  EXPECT_EQ(log.FileName(), folder + "HarnetConsole(12-11-26 04-20-13 pm).log");
  EXPECT_TRUE(std::filesystem::is_regular_file(log.FileName()));
}

TEST_F(LogObjectTest, ClearAndLoad) {
  auto log = Open("HarnetConsole", 3, 0, "Console Logging");
  log->AddToLog(1, "Error: old news");
  now_ = At(2026, 12, 11, 17, 0, 0);
  // Clearing empties the file and writes a new header at the current time, followed by a
  // completion trace.
  log->ClearLog();
  log->AddToLog(0, "after");
  std::vector<std::string> list = {"stale"};
  // The list's old contents are replaced, and the load traces itself before closing the file, so
  // those trace lines appear in the list too.
  log->LoadLogToList(list);
  EXPECT_EQ(list,
            (std::vector<std::string>{
                "Ostrel Harnet log file", "12/11/2026 5:00:00 PM", "", "Console Logging",
                std::string(58, '*'), "", "<T> 12/11/2026 5:00:00 PM Trace: complete",
                "<U> 12/11/2026 5:00:00 PM after",
                "<T> 12/11/2026 5:00:00 PM Trace: Loading current log file to list",
                "<T> 12/11/2026 5:00:00 PM Trace: Closing log file and loading to list...."}));
  // Still appending after the load.
  log->AddToLog(0, "later");
  const auto lines = SplitLines(testsupport::ReadFile(log->FileName()));
  EXPECT_EQ(lines.back(), "<U> 12/11/2026 5:00:00 PM later");
  // After loading, the log reopens for appending and traces that before the next entry.
  EXPECT_EQ(lines[lines.size() - 2], "<T> 12/11/2026 5:00:00 PM Trace: Complete");
}

TEST_F(LogObjectTest, LoadingAVanishedFileFailsAndKeepsLogging) {
  auto log = Open("HarnetConsole", 3, 0, "");
  std::filesystem::remove(log->FileName());
  std::vector<std::string> list = {"kept"};
  // The load failure raises platform::Exception and leaves the list untouched. The error is then
  // logged in a newly created file, since the old one is gone.
  EXPECT_THROW(log->LoadLogToList(list), platform::Exception);
  EXPECT_EQ(list, std::vector<std::string>{"kept"});
  // Reopened for appending: the error line is in a fresh file.
  const std::string text = testsupport::ReadFile(log->FileName());
  EXPECT_NE(text.find("<E> 12/11/2026 4:20:13 PM Error: Loading the log file to list failed: "),
            std::string::npos);
}

}  // namespace
