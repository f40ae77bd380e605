#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WatcherTestSupport.h"
#include "support/TestSupport.h"
#include "watcher/IniFile.h"
#include "watcher/WatcherObject.h"

namespace morlith {
namespace {

TEST(WatcherSettings, ParseVigrelParamSplitsFourFields) {
  struct Case {
    const char* value;
    recVigrelParam expected;
  };
  const Case cases[] = {
      {"True|Days|30|/copies/", {"True", "Days", "30", "/copies/"}},
      {"", {"", "", "", ""}},
      {"True", {"True", "", "", ""}},
      {"False|Infinite", {"False", "Infinite", "", ""}},
      // A fifth field and everything after it are dropped.
      {"True|Days|2|/c/|extra|more", {"True", "Days", "2", "/c/"}},
      {"|||/only/destination/", {"", "", "", "/only/destination/"}},
      {"true|days| 7 |/c d/", {"true", "days", " 7 ", "/c d/"}},
      {"a||b", {"a", "", "b", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const recVigrelParam got = ParseVigrelParam(c.value);
    EXPECT_EQ(got.Compress, c.expected.Compress);
    EXPECT_EQ(got.Retention, c.expected.Retention);
    EXPECT_EQ(got.RetentionCount, c.expected.RetentionCount);
    EXPECT_EQ(got.Destination, c.expected.Destination);
  }
}

TEST(WatcherIniFile, ReadsSectionsKeysAndValuesExactly) {
  const TIniFile ini = TIniFile::FromText(
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "; a comment\r\n"
      "[/data/Reports/]\r\n"
      "  report.doc = True|Days|30|/copies/  \r\n"
      "Report.doc=plain\r\n"
      "quoted=\"  padded  \"\r\n"
      "empty=\r\n"
      "no equals sign\r\n"
      "report.doc=second one loses\r\n"
      "\r\n"
      "[ /data/reports/ ]\n"
      "x=lower-case folder\n"
      "[/data/Reports/]\n"
      "late.txt=merged\n"
      "[unclosed\n"
      "under=belongs to no folder\n"
      "[/data/Reports/]\n"
      "last.txt=merged again\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"/data/Reports/", "/data/reports/"}));
  // The lines under a [folder] line that cannot be read are not taken for
  // lines of the folder above it.
  EXPECT_EQ(ini.ReadSection("/data/Reports/"),
            (std::vector<std::string>{"report.doc", "Report.doc", "quoted", "empty", "late.txt",
                                      "last.txt"}));
  EXPECT_EQ(ini.ReadString("/data/Reports/", "report.doc", "Error"), "True|Days|30|/copies/");
  EXPECT_EQ(ini.ReadString("/data/Reports/", "Report.doc", "Error"), "plain");
  EXPECT_EQ(ini.ReadString("/data/Reports/", "quoted", "Error"), "  padded  ");
  EXPECT_EQ(ini.ReadString("/data/Reports/", "empty", "Error"), "");
  EXPECT_EQ(ini.ReadString("/data/Reports/", "REPORT.DOC", "Error"), "Error");
  EXPECT_EQ(ini.ReadString("/data/reports/", "x", "Error"), "lower-case folder");
  EXPECT_EQ(ini.ReadString("/DATA/REPORTS/", "x", "Error"), "Error");
  EXPECT_TRUE(ini.ReadSection("/nowhere/").empty());
  EXPECT_FALSE(ini.SectionExists("orphan"));
}

// An editor may end lines with LF, CR LF or a lone CR (as old Mac editors
// do): each ends a line, and a file read either way says the same, to the
// line numbers of the lines it names.
TEST(WatcherIniFile, EveryKindOfLineEndEndsALine) {
  const std::vector<std::string> lines = {"[/data/]",  "report.doc=True|Days|30|/c/",
                                          "junk",      "",
                                          "; comment", "[/other/] tail",
                                          "x.txt=v 1", "x.txt=second"};
  auto joined = [&](const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
  };
  // Every end in one file, and none after the last line.
  std::string mixed;
  const char* ends[] = {"\n", "\r", "\r\n"};
  for (std::size_t i = 0; i < lines.size(); ++i)
    mixed += lines[i] + (i + 1 < lines.size() ? ends[i % 3] : "");
  testsupport::TempDir temp;
  testsupport::WriteFile(temp / "Watcher.jvx", joined("\r"));
  const std::vector<std::pair<std::string, TIniFile>> cases = {
      {"LF", TIniFile::FromText(joined("\n"))},
      {"CR LF", TIniFile::FromText(joined("\r\n"))},
      {"CR", TIniFile::FromText(joined("\r"))},
      {"CR, from the file", TIniFile((temp / "Watcher.jvx").string())},
      {"mixed", TIniFile::FromText(mixed)},
  };
  for (const auto& [what, ini] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"/data/", "/other/"}));
    EXPECT_EQ(ini.ReadString("/data/", "report.doc", "Error"), "True|Days|30|/c/");
    EXPECT_EQ(ini.LineOf("/data/", "report.doc"), 2);
    EXPECT_EQ(ini.ReadString("/other/", "x.txt", "Error"), "v 1");
    EXPECT_EQ(ini.LineOf("/other/", "x.txt"), 7);
    std::vector<std::pair<int, std::string>> named;
    for (const auto& problem : ini.Problems()) named.emplace_back(problem.line, problem.text);
    for (const auto& problem : ini.Dropped()) named.emplace_back(problem.line, problem.text);
    EXPECT_EQ(named, (std::vector<std::pair<int, std::string>>{
                         {3, "junk"}, {8, "x.txt=second"}, {6, "[/other/] tail"}}));
  }
  // A CR before a CR LF ends a line of its own: an empty one.
  const TIniFile doubled = TIniFile::FromText("[/a/]\r\r\nx=1\r\r\ny");
  EXPECT_EQ(doubled.LineOf("/a/", "x"), 3);
  ASSERT_EQ(doubled.Problems().size(), 1u);
  EXPECT_EQ(doubled.Problems()[0].line, 5);
}

// The text after a [folder] line's "]" is not read, and is named; the
// folder is the text between the brackets, and its files are watched.
TEST(WatcherIniFile, TextAfterAFolderLinesBracketIsNamed) {
  const TIniFile ini = TIniFile::FromText(
      "[/a/] ; my reports\n"  // 1
      "x=1|2|3|/d/\n"         // 2
      "[/b/]  \t\n"           // 3: blanks only
      "y=1|2|3|/d/\n"         // 4
      "[/c/]]\n"              // 5
      "z=1|2|3|/d/\n");       // 6
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"/a/", "/b/", "/c/"}));
  EXPECT_EQ(ini.ReadString("/a/", "x", "Error"), "1|2|3|/d/");
  EXPECT_EQ(ini.ReadString("/c/", "z", "Error"), "1|2|3|/d/");
  EXPECT_TRUE(ini.Problems().empty());
  std::vector<std::pair<int, std::string>> dropped;
  for (const auto& problem : ini.Dropped()) {
    dropped.emplace_back(problem.line, problem.text);
    EXPECT_EQ(problem.why, "the text after the \"]\" is not read");
  }
  EXPECT_EQ(dropped,
            (std::vector<std::pair<int, std::string>>{{1, "[/a/] ; my reports"}, {5, "[/c/]]"}}));
  // Only the lines of the folder are watched or named as not watched.
  EXPECT_TRUE(SettingsProblems(ini).empty());
}

// Reading stops when asked, from the file's start to its end, and says so
// by raising: a list half read is never taken for the file.
TEST(WatcherIniFile, ReadingStopsWhenAsked) {
  testsupport::TempDir temp;
  std::string text = "[/w/]\n";
  for (int i = 0; i < 200000; ++i) text += "f" + std::to_string(i) + "=True|Infinite|0|/c/\n";
  testsupport::WriteFile(temp / "Watcher.jvx", text);
  const std::string settings = (temp / "Watcher.jvx").string();
  int asked = 0;
  const TIniFile whole(settings, [&] { return ++asked < 0; });
  EXPECT_EQ(whole.ReadSection("/w/").size(), 200000u);
  // Looked at while the file is read, and while its lines are.
  ASSERT_GT(asked, 20);
  for (const int stopAt : {1, asked / 3, asked - 1}) {
    SCOPED_TRACE(stopAt);
    int count = 0;
    EXPECT_THROW(TIniFile(settings, [&] { return ++count >= stopAt; }), EReadStopped);
    EXPECT_EQ(count, stopAt);
    // The list of a folder stays as it was.
    std::vector<recFiles> files(1);
    files[0].FileName = "f7";
    files[0].LastSize = 42;
    count = 0;
    EXPECT_THROW(ReloadFileList(settings, "/w/", files, [&] { return ++count >= stopAt; }),
                 EReadStopped);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].FileName, "f7");
    EXPECT_EQ(files[0].LastSize, 42);
  }
}

// Processor time the process has used so far, in seconds.
double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The processor time it takes to read, check and list one folder of the
// given number of lines, as a reload and then two scans do.
double ReadingSeconds(int lines) {
  SCOPED_TRACE(lines);
  testsupport::TempDir temp;
  std::string text = "[/w/]\n";
  for (int i = 0; i < lines; ++i) {
    const std::string name = "file" + std::to_string(i) + ".doc";
    // Lines named twice, retentions that cannot be used, lines not watched.
    if (i % 10 == 1)
      text += "file" + std::to_string(i - 1) + ".doc=True|Infinite|0|/c/\n";
    else if (i % 10 == 2)
      text += name + "=True|days|1|/c/\n";
    else if (i % 10 == 3)
      text += name + "=True|Days|1\n";
    else
      text += name + "=True|Days|30|/c/\n";
  }
  testsupport::WriteFile(temp / "Watcher.jvx", text);
  const std::string settings = (temp / "Watcher.jvx").string();

  const double start = ProcessorSeconds();
  const TIniFile ini(settings);
  const std::size_t problems = SettingsProblems(ini).size();
  const std::size_t retention = RetentionProblems(ini).size();
  std::vector<recFiles> files;
  ReloadFileList(settings, "/w/", files);
  for (recFiles& entry : files) entry.LastSize = 42;
  // Read again over the list it made, as each later scan does.
  ReloadFileList(settings, "/w/", files);
  const double used = ProcessorSeconds() - start;

  EXPECT_EQ(problems, 2u * lines / 10);
  EXPECT_EQ(retention, lines / 10u);
  EXPECT_EQ(files.size(), 8u * lines / 10);
  EXPECT_TRUE(std::all_of(files.begin(), files.end(),
                          [](const recFiles& entry) { return entry.LastSize == 42; }));
  return used;
}

// A folder of ten times the lines takes about ten times the processor
// time, not a hundred: 50,000 lines against 5,000. Processor time, not the
// clock, so that a busy machine does not change it; and a ratio, so that
// it holds in an unoptimised build with sanitizers as in a release build.
TEST(WatcherSettings, AFolderOfManyLinesIsReadInTimeThatGrowsWithItsLines) {
  const double few = ReadingSeconds(5000);
  const double many = ReadingSeconds(50000);
  EXPECT_LT(many, 25 * few) << "seconds of processor time: " << few << " for 5,000 lines, " << many
                            << " for 50,000";
}

// Every line the watcher cannot act on is named with its number and why;
// comments, blank lines and good lines are not.
TEST(WatcherSettings, EachLineThatCannotBeUnderstoodIsNamed) {
  const TIniFile ini = TIniFile::FromText(
      "orphan=True|Infinite|0|/c/\n"     // 1
      "; a comment\n"                    // 2
      "\n"                               // 3
      "[/data/]\n"                       // 4
      "good.doc=True|Days|30|/c/\n"      // 5
      "garbage \x01\x02 line\n"          // 6
      "=no name\n"                       // 7
      "three.doc=True|Days|30\n"         // 8
      "sub/file.doc=True|Days|30|/c/\n"  // 9
      "empty=\n"                         // 10
      "nowhere.doc=True|Days|30|\n"      // 11
      "relative.doc=True|Days|30|c/\n"   // 12
      "blank.doc=True|Days|30| /c/\n"    // 13
      "Deleted=True|Days|30|/c/\n"       // 14
      "unended.doc=True|Days|30|/c\n"    // 15: copied into /c/
      "good.doc=True|Days|30|/d/\n"      // 16
      "[/data/plain]\n"                  // 17
      "plain.doc=True|Days|30|/c/\n"     // 18
      "[data/]\n"                        // 19
      "[unclosed\n"                      // 20
      "under.doc=True|Days|30|/c/\n"     // 21
      "[/data/]\n"                       // 22
      "late.doc=True|Days|30|/c/\n"      // 23
      "good.doc=True|Days|30|/e/\n");    // 24
  std::vector<std::pair<int, std::string>> found;
  for (const auto& problem : SettingsProblems(ini)) found.emplace_back(problem.line, problem.why);
  const std::string fields = "not the four fields Compress|Retention|RetentionCount|Destination";
  const std::string notFull = " is not a full path: it does not start with \"/\"";
  const std::string again = "the file is named on line 5 already: only that line is used";
  EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{
                       {1, "a file before any [folder] line"},
                       {6, "neither a [folder] line nor a name=value line"},
                       {7, "no file name before the \"=\""},
                       {8, fields},
                       {9, "a file name holds no \"/\""},
                       {10, fields},
                       {11, "no destination folder"},
                       {12, "the destination \"c/\"" + notFull},
                       {13, "the destination \" /c/\"" + notFull},
                       {14, "the name \"Deleted\" is never watched"},
                       {16, again},
                       {17, "the folder does not end with \"/\": none of its files is watched"},
                       {19, "the folder" + notFull + "; none of its files is watched"},
                       {20, "a [folder] line without its \"]\""},
                       {21, "a file under a [folder] line that cannot be understood"},
                       {24, again},
                   }));
  EXPECT_TRUE(
      SettingsProblems(TIniFile::FromText("; only a comment\n\n[/a/]\nx=|||/c/\n")).empty());
}

// A retention word other than "Infinite" or "Days", and a day count that
// "Days" cannot use, are named with the line they stand on; counts that are
// not read ("Infinite", another word) are not, nor are lines that are not
// watched at all.
TEST(WatcherSettings, EachRetentionThatCannotBeUsedIsNamed) {
  const TIniFile ini = TIniFile::FromText(
      "[/data/]\n"                                  // 1
      "a.doc=True|Days|abc|/c/\n"                   // 2
      "b.doc=True|Days|-5|/c/\n"                    // 3
      "c.doc=True|Days|99999999999999999999|/c/\n"  // 4
      "d.doc=True|Days|0|/c/\n"                     // 5
      "e.doc=True|Days|30|/c/\n"                    // 6
      "f.doc=True|Infinite|-5|/c/\n"                // 7
      "g.doc=True|days|-5|/c/\n"                    // 8
      "h.doc=False|Days||/c/\n"                     // 9
      "i.doc=True|Days|-5\n"                        // 10: not watched at all
      "[/other/]\n"                                 // 11
      "j.doc=True|Days|1.5|/c/\n"                   // 12
      "k.doc=True|Days|" +
      std::string(40, '7') +
      "|/c/\n"                     // 13
      "l.doc=True||30|/c/\n"       // 14
      "m.doc=True|DAYS|x|/c/\n"    // 15
      "[/plain]\n"                 // 16
      "n.doc=True|days|-5|/c/\n"   // 17: not watched at all
      "[/data/]\n"                 // 18
      "o.doc=True|days|-5|c/\n");  // 19: not watched at all
  std::vector<std::pair<int, std::string>> found;
  for (const auto& problem : RetentionProblems(ini)) found.emplace_back(problem.line, problem.why);
  auto why = [](const std::string& count) {
    return "the day count \"" + count + "\" is not a whole number from 0 to 2147483647";
  };
  auto word = [](const std::string& retention) {
    return "the retention \"" + retention + "\" is neither \"Infinite\" nor \"Days\"";
  };
  EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{
                       {2, why("abc")},
                       {3, why("-5")},
                       {4, why("99999999999999999999")},
                       {8, word("days")},
                       {9, why("")},
                       {12, why("1.5")},
                       {13, why(std::string(24, '7') + "...")},
                       {14, word("")},
                       {15, word("DAYS")},
                   }));
}

TEST(WatcherMessages, TheSettingsFileMessageSaysWhatBecomesOfEachKindOfLine) {
  const std::vector<TIniFile::TLineProblem> problems = {
      {3, "junk", "neither a [folder] line nor a name=value line"}};
  const std::vector<TIniFile::TLineProblem> dayCounts = {
      {5, "b.doc=True|Days|-5|/c/", "the day count \"-5\" is not a whole number from 0 to 9"}};
  const std::vector<TIniFile::TLineProblem> folders = {
      {7, "[/gone/]", "No such file or directory"}};
  const std::string notUnderstood =
      "\n\r\n\rThe settings file \"/p/Watcher.jvx\" has lines that cannot be understood:\n\r\n\r"
      "Line 3: junk (neither a [folder] line nor a name=value line)\n\r\n\r"
      "These lines are not watched";
  const std::string dayCountsText =
      "\n\r\n\rThe settings file \"/p/Watcher.jvx\" has retention settings that cannot be "
      "used:\n\r\n\r"
      "Line 5: b.doc=True|Days|-5|/c/ (the day count \"-5\" is not a whole number from 0 to 9)"
      "\n\r\n\rThe files of these lines are copied, and none of their copies is deleted";
  const std::string foldersText =
      "\n\r\n\rThe settings file \"/p/Watcher.jvx\" has folders that cannot be watched:\n\r\n\r"
      "Line 7: [/gone/] (No such file or directory)\n\r\n\rThe files in these folders are not "
      "copied; each folder is tried again whenever the settings file changes";
  const std::vector<TIniFile::TLineProblem> dropped = {
      {2, "[/a/] tail", "the text after the \"]\" is not read"}};
  const std::string droppedText =
      "\n\r\n\rThe settings file \"/p/Watcher.jvx\" has [folder] lines with text after the "
      "\"]\":\n\r\n\rLine 2: [/a/] tail (the text after the \"]\" is not read)\n\r\n\r"
      "This text is left out; each folder is read as the brackets hold it";
  EXPECT_EQ(SettingsFileMessage("/p/Watcher.jvx", problems, dayCounts),
            "Ostrel File Vigrel" + notUnderstood + dayCountsText);
  EXPECT_EQ(SettingsFileMessage("/p/Watcher.jvx", problems, dayCounts, folders),
            "Ostrel File Vigrel" + notUnderstood + foldersText + dayCountsText);
  EXPECT_EQ(SettingsFileMessage("/p/Watcher.jvx", {}, {}, folders),
            "Ostrel File Vigrel" + foldersText);
  EXPECT_EQ(SettingsFileMessage("/p/Watcher.jvx", {}, dayCounts),
            "Ostrel File Vigrel" + dayCountsText);
  EXPECT_EQ(SettingsFileMessage("/p/Watcher.jvx", problems), "Ostrel File Vigrel" + notUnderstood);
  EXPECT_EQ(SettingsFileMessage("/p/Watcher.jvx", problems, dayCounts, folders, dropped),
            "Ostrel File Vigrel" + notUnderstood + droppedText + foldersText + dayCountsText);
  EXPECT_EQ(SettingsFileMessage("/p/Watcher.jvx", {}, {}, {}, dropped),
            "Ostrel File Vigrel" + droppedText);
}

TEST(WatcherMessages, TheSettingsFileMessageNamesTheLinesOnOneLineEach) {
  std::vector<TIniFile::TLineProblem> problems = {
      {3, "bad\nline \xe9", "neither a [folder] line nor a name=value line"},
      {9, std::string(100, 'x'), "a file before any [folder] line"}};
  EXPECT_EQ(
      SettingsFileMessage("/p/Watcher.jvx", problems),
      "Ostrel File Vigrel\n\r\n\rThe settings file \"/p/Watcher.jvx\" has lines that cannot be "
      "understood:\n\r\n\rLine 3: bad\\nline \\xE9 (neither a [folder] line nor a name=value "
      "line)\r\nLine 9: " +
          std::string(80, 'x') +
          "... (a file before any [folder] line)\n\r\n\rThese lines are not watched");
  // A file of garbage is not listed to its end.
  problems.assign(kMaxReportedLines + 5, {1, "junk", "neither"});
  const std::string text = SettingsFileMessage("/p/Watcher.jvx", problems);
  EXPECT_NE(text.find("\r\nand 5 more\n\r\n\r"), std::string::npos) << text;
}

TEST(WatcherIniFile, MissingFileReadsAsEmpty) {
  testsupport::TempDir temp;
  const TIniFile ini((temp / "Watcher.jvx").string());
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(ini.ReadString("/a/", "b", "Error"), "Error");
}

// The file list of one folder as the settings file changes under it, step
// by step. Stamps of entries that stay must survive every reload: they are
// what tells a changed file from one already copied.
TEST(WatcherSettings, ReloadFileListFollowsTheSection) {
  testsupport::TempDir temp;
  const std::string settings = (temp / "Watcher.jvx").string();
  const std::string folder = "/watched/Folder/";
  struct Step {
    const char* what;
    std::string section;  // the folder's section body; "" writes no file
    std::vector<std::string> names;
    std::vector<std::string> destinations;
  };
  const Step steps[] = {
      {"no settings file", "", {}, {}},
      {"two files, listed out of order",
       "b.txt=True|Days|3|/b/\na.txt=False|Infinite|0|/a/\n",
       {"a.txt", "b.txt"},
       {"/a/", "/b/"}},
      {"a value edited keeps the entry",
       "b.txt=True|Days|3|/b/\na.txt=True|Days|9|/a2/\n",
       {"a.txt", "b.txt"},
       {"/a2/", "/b/"}},
      {"a key removed drops its entry", "a.txt=True|Days|9|/a2/\n", {"a.txt"}, {"/a2/"}},
      {"a value of Error drops the entry", "a.txt=Error\nc.txt=|||/c/\n", {"c.txt"}, {"/c/"}},
      {"a key named Deleted is never protected",
       "Deleted=True|Days|1|/d/\nc.txt=|||/c/\n",
       {"c.txt"},
       {"/c/"}},
      {"lines named as not watched get no entry",
       "three.txt=True|Days|3\nnone.txt=True|Days|3|\nrel.txt=True|Days|3|copies/\nc.txt=|||/c/\n",
       {"c.txt"},
       {"/c/"}},
      {"a destination without its final / is the folder it names",
       "c.txt=|||/c\n",
       {"c.txt"},
       {"/c/"}},
      {"keys with a folder separator are skipped",
       "sub/x.txt=|||/x/\n../up.txt=|||/u/\nc.txt=|||/c/\n",
       {"c.txt"},
       {"/c/"}},
      {"names differing in case are different files",
       "c.txt=|||/c/\nC.TXT=|||/C/\n",
       {"c.txt", "C.TXT"},  // a new entry goes after those that stay
       {"/c/", "/C/"}},
      {"duplicate keys: the first wins",
       "c.txt=|||/first/\nc.txt=|||/second/\n",
       {"c.txt"},
       {"/first/"}},
  };

  std::vector<recFiles> files;
  std::vector<std::string> stamped;  // names given stamps so far
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::filesystem::remove(settings);
    if (!step.section.empty()) {
      testsupport::WriteFile(settings, "[/other/]\nz.txt=|||/z/\n[" + folder + "]\n" +
                                           step.section + "[/watched/folder/]\nlower.txt=|||/l/\n");
    }
    ReloadFileList(settings, folder, files);
    std::vector<std::string> names;
    std::vector<std::string> destinations;
    for (const recFiles& entry : files) {
      names.push_back(entry.FileName);
      destinations.push_back(entry.Destination);
      const bool wasStamped =
          std::find(stamped.begin(), stamped.end(), entry.FileName) != stamped.end();
      EXPECT_EQ(entry.LastSize, wasStamped ? 42 : 0) << entry.FileName;
    }
    EXPECT_EQ(names, step.names);
    EXPECT_EQ(destinations, step.destinations);
    // As if every file had been copied now.
    for (recFiles& entry : files) {
      entry.LastSize = 42;
      entry.LastDate = 1;
      stamped.push_back(entry.FileName);
    }
  }
}

TEST(WatcherSettings, ReloadFileListReadsAllFields) {
  testsupport::TempDir temp;
  const std::string settings = (temp / "Watcher.jvx").string();
  testsupport::WriteFile(settings, "[/w/]\nreport.doc=True|Days|30|/copies/\n");
  std::vector<recFiles> files;
  ReloadFileList(settings, "/w/", files);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].FileName, "report.doc");
  EXPECT_EQ(files[0].Compress, "True");
  EXPECT_EQ(files[0].Retention, "Days");
  EXPECT_EQ(files[0].RetentionCount, "30");
  EXPECT_EQ(files[0].Destination, "/copies/");
  EXPECT_EQ(files[0].LastDate, 0);
}

TEST(WatcherMessages, TextsAreExact) {
  EXPECT_EQ(StartupFailureMessage("boom"),
            "Ostrel File Vigrel\n\r\n\rError initializing the File Vigrel object (boom)\n\r\n\r"
            "The File Vigrels will not function properly");
  EXPECT_EQ(FolderFailureMessage("/copies/", "/w/report.doc", "Permission denied"),
            "Ostrel File Vigrel\n\r\n\rCreating the folder \"/copies/\"\n\r\n\r"
            "failed during the copying of the file\n\r\n\r\"/w/report.doc\"\n\r\n\r"
            "Permission denied");
  EXPECT_EQ(CopyFailureMessage("/w/report.doc", "/copies/"),
            "Ostrel File Vigrel\n\r\n\rCreating a backup copy of the file \"/w/report.doc\"\n\r\n\r"
            "To the directory \"/copies/\"\n\r\n\rFailed.");
  EXPECT_EQ(CopyFailureMessage("/w/report.doc", "/copies/", {"cause one", "cause two"}),
            CopyFailureMessage("/w/report.doc", "/copies/") + "\n\r\n\rcause one\n\r\n\rcause two");
}

}  // namespace
}  // namespace morlith
