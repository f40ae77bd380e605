#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WatcherTestSupport.h"
#include "platform/DateTime.h"
#include "platform/UiHook.h"
#include "support/FaultInjection.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"
#include "watcher/CopyUtilities.h"
#include "watcher/WatcherObject.h"

namespace morlith {
namespace {

namespace fs = std::filesystem;
using testing::FolderText;
using testing::WaitFor;

// The user, as the watcher's threads meet them: the scripted user answers
// every message with OK, at once or, when told to, only once released.
class ScriptedUser {
 public:
  explicit ScriptedUser(bool holdMessages) : hold_(std::make_shared<Hold>()) {
    hold_->hold = holdMessages;
    ui_->AnswerEveryMessage(platform::IDOK);
    // The hold outlives this object: a hook stays installed for good.
    ui_->OnPrompt([hold = hold_](const testsupport::Prompt&) {
      std::unique_lock lock(hold->mutex);
      ++hold->showing;
      hold->changed.notify_all();
      hold->changed.wait(lock, [&] { return !hold->hold || hold->released; });
      --hold->showing;
    });
  }

  const std::shared_ptr<testsupport::ScriptedUi>& Ui() const { return ui_; }
  // Answers every message on screen and every later one.
  void ReleaseAll() {
    std::lock_guard lock(hold_->mutex);
    hold_->released = true;
    hold_->changed.notify_all();
  }
  std::vector<std::string> Texts() const { return ui_->Texts(); }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& prompt : ui_->Prompts()) captions.push_back(prompt.caption);
    return captions;
  }
  int Showing() const {
    std::lock_guard lock(hold_->mutex);
    return hold_->showing;
  }

 private:
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool released = false;
    int showing = 0;
  };
  std::shared_ptr<Hold> hold_;
  std::shared_ptr<testsupport::ScriptedUi> ui_ = std::make_shared<testsupport::ScriptedUi>();
};

// A program folder, a watched folder with two files and a folder for the
// copies, all in one temporary folder.
class WatcherLive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_);
    fs::create_directories(watched_);
    testsupport::WriteFile(watched_ / "report.doc", "first\n");
    testsupport::WriteFile(watched_ / "notes.txt", "notes\n");
    UseUser(false);
  }
  void TearDown() override {
    // A message a failed test left open must not keep the watcher waiting.
    if (user_) user_->ReleaseAll();
    watcher_.reset();
    platform::InstallUiHook(nullptr);
  }

  void UseUser(bool holdMessages) {
    user_ = std::make_shared<ScriptedUser>(holdMessages);
    platform::InstallUiHook(user_->Ui());
  }

  // Writes the settings file the way editors save: a new file renamed over
  // the old one.
  void WriteSettings(const std::string& text) {
    testsupport::WriteFile(program_ / "Watcher.jvx.new", text);
    fs::rename(program_ / "Watcher.jvx.new", program_ / "Watcher.jvx");
  }

  std::string ReportLine(const std::string& value) const {
    return std::string("[").append(FolderText(watched_)) + "]\nreport.doc=" + value + "\n";
  }

  TWatcher& Start() {
    // The user of the moment: a test may put a new one in after the start.
    watcher_ = std::make_unique<TWatcher>(program_, [this] { user_->ReleaseAll(); });
    return *watcher_;
  }

  // Appends in one write, so that a scan never meets the file half written.
  static void Append(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  // Waits until every copy started has ended and at least one more scan
  // than `scans` has ended.
  bool WaitForScan(std::uint64_t scans) {
    return WaitFor([&] {
      return watcher_->ScansDone() > scans &&
             watcher_->CopiesFinished() == watcher_->CopiesStarted();
    });
  }

  std::vector<std::string> Copies(const fs::path& folder) const {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // Not the files a copy, or the zip writer, is written to before the
      // copy takes its name.
      const std::string name = entry.path().filename();
      if (name.starts_with("Vigrel(")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir temp_;
  fs::path program_ = temp_ / "program";
  fs::path watched_ = temp_ / "watched";
  fs::path copies_ = temp_ / "copies";
  std::shared_ptr<ScriptedUser> user_;
  std::unique_ptr<TWatcher> watcher_;
};

TEST_F(WatcherLive, ChangedListedFilesAreCopiedAndUnlistedOnesAreNot) {
  WriteSettings(ReportLine("True|Infinite|0|" + FolderText(copies_)) +
                "notes.txt=true|Infinite|0|" + FolderText(copies_) + "\n");
  TWatcher& watcher = Start();
  ASSERT_TRUE(WaitFor([&] { return watcher.Folders().size() == 1; }));

  // The first change copies every listed file: none has been copied yet.
  Append(watched_ / "report.doc", "appended\n");
  ASSERT_TRUE(WaitForScan(0));
  ASSERT_TRUE(WaitFor([&] { return Copies(copies_).size() == 2; })) << Copies(copies_).size();
  std::vector<std::string> copies = Copies(copies_);
  std::string zipCopy;
  for (const std::string& name : copies) {
    if (IsBackupOf(name, "report.doc")) zipCopy = name;
  }
  ASSERT_TRUE(zipCopy.ends_with(" for (report.doc).zip")) << zipCopy;
  const std::string archive = testsupport::ShellQuote((copies_ / zipCopy).string());
  const auto test = testsupport::RunCommand("unzip -t " + archive);
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_EQ(testsupport::RunCommand("unzip -p " + archive + " report.doc").output,
            "first\nappended\n");
  // Compress "true" is not "True": a plain copy.
  const auto notes = std::find_if(copies.begin(), copies.end(),
                                  [](const std::string& n) { return IsBackupOf(n, "notes.txt"); });
  ASSERT_NE(notes, copies.end());
  EXPECT_FALSE(notes->ends_with(".zip"));
  EXPECT_EQ(testsupport::ReadFile(copies_ / *notes), "notes\n");

  // A change to a file that is not listed scans the folder and copies nothing.
  const std::uint64_t started = watcher.CopiesStarted();
  const std::uint64_t scans = watcher.ScansDone();
  testsupport::WriteFile(watched_ / "unlisted.txt", "x");
  ASSERT_TRUE(WaitForScan(scans));
  EXPECT_EQ(watcher.CopiesStarted(), started);
  EXPECT_EQ(Copies(copies_), copies);

  // Changing the listed file again gives it one more copy, and only it.
  Append(watched_ / "report.doc", "again\n");
  ASSERT_TRUE(WaitFor([&] { return Copies(copies_).size() == 3; }));
  EXPECT_EQ(watcher.CopiesStarted(), started + 1);
  EXPECT_TRUE(user_->Texts().empty());
}

// Whatever the day count, the copy just made stays; a count of 0 keeps that
// copy alone, and a count or a retention word that cannot be used is named
// and deletes nothing.
TEST_F(WatcherLive, TheCopyJustMadeIsKeptWhateverTheDayCount) {
  struct Case {
    const char* retention;
    const char* count;
    bool oldCopyKept;
    bool named;
  };
  const Case cases[] = {
      {"Days", "0", false, false}, {"Days", "-5", true, true}, {"days", "1", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.retention) + "|" + c.count);
    UseUser(false);
    fs::remove_all(copies_);
    fs::create_directories(copies_);
    const std::string oldCopy =
        BackupFileName(true, BackupStamp(platform::Now() - 10), "report.doc");
    testsupport::WriteFile(copies_ / oldCopy, "an old copy");
    const std::string value = std::string("True|") + c.retention + "|" + c.count + "|";
    WriteSettings(ReportLine(value + FolderText(copies_)));
    TWatcher& watcher = Start();
    Append(watched_ / "report.doc", "changed\n");
    ASSERT_TRUE(WaitForScan(0));
    ASSERT_TRUE(WaitFor([&] { return watcher.CopiesFinished() == 1; }));

    std::vector<std::string> copies = Copies(copies_);
    std::erase(copies, oldCopy);
    ASSERT_EQ(copies.size(), 1u) << "the copy just made";
    const std::string archive = testsupport::ShellQuote((copies_ / copies[0]).string());
    EXPECT_EQ(testsupport::RunCommand("unzip -p " + archive + " report.doc").output,
              testsupport::ReadFile(watched_ / "report.doc"));
    EXPECT_EQ(fs::exists(copies_ / oldCopy), c.oldCopyKept);

    const std::vector<std::string> texts = user_->Texts();
    if (c.named) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts[0].find("report.doc=" + value), std::string::npos) << texts[0];
      EXPECT_NE(texts[0].find("none of their copies is deleted"), std::string::npos) << texts[0];
    } else {
      EXPECT_TRUE(texts.empty());
    }
    watcher_.reset();
  }
}

// Each line that leaves a listed file unprotected is named in the one
// message of the reload, with what becomes of it; a file of good lines
// says nothing.
TEST_F(WatcherLive, EachLineThatLeavesAFileUnprotectedIsNamed) {
  const std::string good = "report.doc=False|Infinite|0|" + FolderText(copies_) + "\n";
  const std::string missing = FolderText(temp_ / "missing");
  WriteSettings("[" + watched_.string() + "]\n" + good +                  // 1, 2
                "[" + missing + "]\n" + good +                            // 3, 4
                "[" + FolderText(watched_) + "]\n" +                      // 5
                "notes.txt=False|days|1|" + FolderText(copies_) + "\n");  // 6
  TWatcher& watcher = Start();
  const std::vector<std::string> texts = user_->Texts();
  ASSERT_EQ(texts.size(), 1u);
  const std::string& text = texts[0];
  const std::vector<std::string> expected = {
      // A section without its final "/" would join folder and file as they
      // stand (".../watchedreport.doc"): it is not watched at all.
      "Line 1: [" + watched_.string() +
          "] (the folder does not end with \"/\": none of its files is watched)",
      "These lines are not watched",
      "Line 3: [" + missing + "] (No such file or directory)",
      "each folder is tried again whenever the settings file changes",
      "Line 6: notes.txt=False|days|1|" + FolderText(copies_) +
          " (the retention \"days\" is neither \"Infinite\" nor \"Days\")",
      "none of their copies is deleted",
  };
  std::size_t at = 0;
  for (const std::string& part : expected) {
    const std::size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\nin\n" << text;
    if (found != std::string::npos) at = found + part.size();
  }
  // Only the folder with its final "/" is watched; its file of the
  // unknown retention word is copied.
  const auto folders = watcher.Folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].Folder, FolderText(watched_));
  Append(watched_ / "notes.txt", "more\n");
  ASSERT_TRUE(WaitFor([&] { return Copies(copies_).size() == 1; }));
  EXPECT_EQ(testsupport::ReadFile(copies_ / Copies(copies_)[0]),
            testsupport::ReadFile(watched_ / "notes.txt"));

  // The missing folder is made and the settings are saved again: it is
  // watched, and lines that are all good say nothing.
  watcher_.reset();
  UseUser(false);
  fs::create_directories(temp_ / "missing");
  WriteSettings("[" + FolderText(watched_) + "]\n" + good + "[" + missing + "]\n" + good);
  TWatcher& again = Start();
  EXPECT_EQ(again.Folders().size(), 2u);
  EXPECT_TRUE(user_->Texts().empty());
}

// A folder that cannot be watched because the user's inotify instances are
// used up is named with the system's reason and tried again at the next
// reload.
TEST_F(WatcherLive, AFolderThatCannotBeWatchedForWantOfInotifyIsNamed) {
  const fs::path second = temp_ / "second";
  const std::string sections = "[" + FolderText(watched_) + "]\nreport.doc=False|Infinite|0|" +
                               FolderText(copies_) + "\n[" + FolderText(second) +
                               "]\nreport.doc=False|Infinite|0|" + FolderText(copies_) + "\n";
  WriteSettings(sections);
  TWatcher& watcher = Start();
  ASSERT_EQ(user_->Texts().size(), 1u) << "the second folder is still missing";
  fs::create_directories(second);
  {
    testsupport::InotifyFault usedUp(EMFILE);
    watcher.Reload();
  }
  const std::vector<std::string> texts = user_->Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1].find("Line 3: [" + FolderText(second) +
                          "] (inotify: Too many open files (the user's inotify instances, "
                          "fs.inotify.max_user_instances, or the program's open files are used "
                          "up))"),
            std::string::npos)
      << texts[1];
  EXPECT_NE(texts[1].find("tried again whenever the settings file changes"), std::string::npos);

  watcher.Reload();
  EXPECT_EQ(user_->Texts().size(), 2u) << "watched now: nothing more to say";
  const auto folders = watcher.Folders();
  EXPECT_EQ(std::count_if(folders.begin(), folders.end(),
                          [&](const auto& folder) {
                            return folder.Folder == FolderText(second) && folder.Running;
                          }),
            1);
}

// A line the start message names as not watched is not watched, and a
// file whose copy cannot be made never holds back the other files of its
// folder: once the start message is answered, changes to both files copy
// the good one at once, whatever message about the other is still open.
TEST_F(WatcherLive, AFileThatCannotBeCopiedNeverHoldsBackTheOthers) {
  const fs::path blocker = temp_ / "blocker";
  testsupport::WriteFile(blocker, "a file where a folder should go");
  struct Case {
    const char* what;
    std::string line;  // a.txt's, looked at before good.txt's
    bool namedAtStart;
    std::string messageOnChange;
  };
  const Case cases[] = {
      {"three fields, no destination", "a.txt=False|Infinite|0", true, ""},
      {"a destination that cannot be made",
       "a.txt=False|Infinite|0|" + FolderText(blocker / "copies"), false,
       FolderFailureMessage(FolderText(blocker / "copies"), FolderText(watched_) + "a.txt",
                            "Not a directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseUser(false);
    fs::remove_all(copies_);
    testsupport::WriteFile(watched_ / "a.txt", "a\n");
    testsupport::WriteFile(watched_ / "good.txt", "good\n");
    WriteSettings("[" + FolderText(watched_) + "]\n" + c.line + "\ngood.txt=False|Infinite|0|" +
                  FolderText(copies_) + "\n");
    TWatcher& watcher = Start();
    const std::vector<std::string> atStart = user_->Texts();
    if (c.namedAtStart) {
      ASSERT_EQ(atStart.size(), 1u);
      EXPECT_NE(atStart[0].find("Line 2: " + c.line + " (not the four fields"), std::string::npos)
          << atStart[0];
      EXPECT_NE(atStart[0].find("These lines are not watched"), std::string::npos) << atStart[0];
    } else {
      EXPECT_TRUE(atStart.empty());
    }

    // From now on a message stays open until the end of the case.
    UseUser(true);
    Append(watched_ / "a.txt", "changed\n");
    Append(watched_ / "good.txt", "changed\n");
    ASSERT_TRUE(WaitFor([&] { return Copies(copies_).size() == 1; }));
    EXPECT_EQ(testsupport::ReadFile(copies_ / Copies(copies_)[0]), "good\nchanged\n");
    if (c.messageOnChange.empty()) {
      ASSERT_TRUE(WaitForScan(0));
      EXPECT_TRUE(user_->Texts().empty()) << user_->Texts()[0];
    } else {
      ASSERT_TRUE(WaitFor([&] { return user_->Showing() == 1; }));
      // A message's text is kept once it is answered.
      user_->ReleaseAll();
      ASSERT_TRUE(WaitFor([&] { return !user_->Texts().empty(); }));
      EXPECT_EQ(user_->Texts(), std::vector<std::string>{c.messageOnChange});
    }
    EXPECT_EQ(watcher.CopiesStarted(), 1u);
    watcher_.reset();
  }
}

// Makes a folder the current one for a while.
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const fs::path& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedCurrentPath() { fs::current_path(old_); }
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

 private:
  fs::path old_;
};

// A destination is the folder it names: without its final "/" the copies
// go into it all the same, where its old copies are purged. A destination
// or a watched folder that is not a full path names no folder, whichever
// folder the program was started from: it is named at start and not
// watched.
TEST_F(WatcherLive, CopiesGoIntoTheFolderNamedOrTheLineIsNamed) {
  const ScopedCurrentPath here(temp_.path());
  fs::create_directories(copies_);
  const std::string oldCopy =
      BackupFileName(false, BackupStamp(platform::Now() - 10), "report.doc");
  testsupport::WriteFile(copies_ / oldCopy, "an old copy");
  const std::string unended = "report.doc=False|Days|0|" + copies_.string();
  const std::string relative = "notes.txt=False|Infinite|0|relative/";
  WriteSettings("[" + FolderText(watched_) + "]\n" + unended + "\n" + relative +
                "\n"
                "[watched/]\n"  // 4
                "report.doc=False|Infinite|0|" +
                FolderText(copies_) + "\n");
  TWatcher& watcher = Start();
  const std::vector<std::string> texts = user_->Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].find("Line 2"), std::string::npos) << texts[0];
  const std::string notFull = " is not a full path: it does not start with \"/\"";
  const std::vector<std::string> expected = {
      "Line 3: " + relative + " (the destination \"relative/\"" + notFull + ")",
      "Line 4: [watched/] (the folder" + notFull + "; none of its files is watched)",
      "These lines are not watched",
  };
  std::size_t at = 0;
  for (const std::string& part : expected) {
    const std::size_t found = texts[0].find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\nin\n" << texts[0];
    if (found != std::string::npos) at = found + part.size();
  }
  const auto folders = watcher.Folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].Folder, FolderText(watched_));

  Append(watched_ / "notes.txt", "more\n");
  Append(watched_ / "report.doc", "more\n");
  ASSERT_TRUE(WaitFor([&] {
    return Copies(copies_).size() == 1 && !fs::exists(copies_ / oldCopy);
  })) << "the copy made and the old one purged in the folder named";
  EXPECT_EQ(testsupport::ReadFile(copies_ / Copies(copies_)[0]), "first\nmore\n");
  ASSERT_TRUE(WaitForScan(0));
  EXPECT_EQ(watcher.CopiesStarted(), 1u);
  std::vector<std::string> stray;
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
    if (entry.path().filename().string().find("Vigrel(") != std::string::npos &&
        entry.path().parent_path() != copies_)
      stray.push_back(entry.path().string());
  }
  EXPECT_TRUE(stray.empty()) << stray[0];
  EXPECT_EQ(user_->Texts().size(), 1u);
}

TEST_F(WatcherLive, SettingsWrittenLaterArePickedUp) {
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed into place" : "written in place");
    fs::remove(program_ / "Watcher.jvx");
    fs::remove_all(copies_);
    TWatcher& watcher = Start();
    EXPECT_TRUE(watcher.Folders().empty());
    const std::string text = ReportLine("False|Infinite|0|" + FolderText(copies_));
    if (renamed) {
      WriteSettings(text);
    } else {
      testsupport::WriteFile(program_ / "Watcher.jvx", text);
    }
    ASSERT_TRUE(WaitFor([&] {
      const auto folders = watcher.Folders();
      return folders.size() == 1 && folders[0].Folder == FolderText(watched_) && folders[0].Running;
    }));
    Append(watched_ / "report.doc", "more\n");
    ASSERT_TRUE(WaitFor([&] { return Copies(copies_).size() == 1; }));
    EXPECT_EQ(testsupport::ReadFile(copies_ / Copies(copies_)[0]),
              testsupport::ReadFile(watched_ / "report.doc"));
  }
}

// A destination folder that cannot be made is named once for each change
// in the watched folder, of any file there, and made at the first change
// after it can be.
TEST_F(WatcherLive, UncreatableDestinationIsReportedAtEachChangeUntilItCanBeMade) {
  const fs::path blocker = temp_ / "blocker";
  testsupport::WriteFile(blocker, "a file where a folder should go");
  const std::string destination = FolderText(blocker / "copies");
  WriteSettings(ReportLine("True|Infinite|0|" + destination));
  TWatcher& watcher = Start();

  Append(watched_ / "report.doc", "1\n");
  ASSERT_TRUE(WaitForScan(0));
  EXPECT_EQ(user_->Texts(),
            std::vector<std::string>{FolderFailureMessage(
                destination, FolderText(watched_) + "report.doc", "Not a directory")});
  // The system's reason closes the message.
  ASSERT_EQ(user_->Texts().size(), 1u);
  EXPECT_TRUE(user_->Texts()[0].ends_with("report.doc\"\n\r\n\rNot a directory"))
      << user_->Texts()[0];
  EXPECT_EQ(user_->Captions(), std::vector<std::string>{"Error"});
  EXPECT_EQ(watcher.CopiesStarted(), 0u);

  // A file that is not listed changes: the folder is tried, and named, again.
  std::uint64_t scans = watcher.ScansDone();
  Append(watched_ / "notes.txt", "more\n");
  ASSERT_TRUE(WaitForScan(scans));
  EXPECT_EQ(user_->Texts().size(), 2u);

  fs::remove(blocker);
  scans = watcher.ScansDone();
  Append(watched_ / "report.doc", "2\n");
  ASSERT_TRUE(WaitForScan(scans));
  ASSERT_TRUE(WaitFor([&] { return Copies(blocker / "copies").size() == 1; }));
  EXPECT_EQ(user_->Texts().size(), 2u);
}

TEST_F(WatcherLive, FailedCopyShowsItsMessage) {
  // A folder that exists and takes no files, even from the superuser.
  WriteSettings(ReportLine("True|Infinite|0|/proc/"));
  Start();
  Append(watched_ / "report.doc", "1\n");
  ASSERT_TRUE(WaitForScan(0));
  const std::vector<std::string> texts = user_->Texts();
  ASSERT_EQ(texts.size(), 1u);
  // The message says why, after its own words.
  const std::string head =
      CopyFailureMessage(FolderText(watched_) + "report.doc", "/proc/") + "\n\r\n\r";
  EXPECT_EQ(texts[0].rfind(head, 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("/proc/"), texts[0].rfind("/proc/")) << texts[0];
}

// Ending the program while a thread waits for the user to answer a message:
// the message is answered and every thread ends.
TEST_F(WatcherLive, StoppingAnswersAMessageThatAThreadWaitsOn) {
  struct Case {
    const char* what;
    std::string destination;
  };
  const Case cases[] = {
      {"a copy thread", "/proc/"},
      {"a folder thread", "/proc/no such folder/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseUser(true);
    WriteSettings(ReportLine("True|Infinite|0|" + c.destination));
    Start();
    Append(watched_ / "report.doc", "1\n");
    ASSERT_TRUE(WaitFor([&] { return user_->Showing() == 1; }));
    watcher_.reset();  // returns only once every thread has ended
    EXPECT_EQ(user_->Showing(), 0);
    EXPECT_EQ(user_->Texts().size(), 1u);
  }
}

// A settings file that cannot be read as one is said to be so, where the
// watcher says its other failures, once for each reload; a sound one says
// nothing.
TEST_F(WatcherLive, ASettingsFileItCannotUnderstandIsReportedOnEachReload) {
  const std::string garbage = std::string(
                                  "\x7f"
                                  "ELF\x02\x01 binary garbage\n") +
                              std::string("\0\x01=\n", 4);
  WriteSettings(garbage);
  TWatcher& watcher = Start();
  EXPECT_TRUE(watcher.Folders().empty());
  const std::string settings = (program_ / "Watcher.jvx").string();
  const std::string message =
      SettingsFileMessage(settings, SettingsProblems(TIniFile::FromText(garbage)));
  ASSERT_EQ(user_->Texts(), std::vector<std::string>{message});
  EXPECT_NE(message.find("Line 1: \\x7FELF\\x02\\x01 binary garbage (neither"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Line 2: \\x00\\x01= (a file before any [folder] line)"),
            std::string::npos)
      << message;
  EXPECT_EQ(user_->Captions(), std::vector<std::string>{"Error"});

  watcher.Reload();
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{message, message}));

  // A sound file: the folder is watched and nothing more is said.
  WriteSettings(ReportLine("True|Infinite|0|" + FolderText(copies_)));
  const std::uint64_t reloads = watcher.Reloads();
  ASSERT_TRUE(WaitFor([&] { return watcher.Reloads() > reloads; }));
  ASSERT_TRUE(WaitFor([&] { return watcher.Folders().size() == 1; }));
  EXPECT_EQ(user_->Texts().size(), 2u);
}

// A settings file saved with a lone CR at each line's end (as old Mac
// editors save) is read line by line: its folder is watched, and the lines
// it cannot act on are named with their numbers, as is the text after a
// folder line's "]".
TEST_F(WatcherLive, ASettingsFileWithCrLineEndsIsWatchedLineByLine) {
  const std::string folderLine = "[" + FolderText(watched_) + "] my reports";
  WriteSettings(folderLine + "\rreport.doc=True|Infinite|0|" + FolderText(copies_) +
                "\rjunk\rnotes.txt=False|Infinite|0|" + FolderText(copies_) + "\r");
  TWatcher& watcher = Start();
  ASSERT_EQ(watcher.Folders().size(), 1u);
  EXPECT_EQ(watcher.Folders()[0].Folder, FolderText(watched_));
  const std::vector<std::string> texts = user_->Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Line 3: junk (neither a [folder] line nor a name=value line)"),
            std::string::npos)
      << texts[0];
  EXPECT_NE(texts[0].find("Line 1: " + folderLine + " (the text after the \"]\" is not read)"),
            std::string::npos)
      << texts[0];

  Append(watched_ / "report.doc", "changed\n");
  ASSERT_TRUE(WaitFor([&] { return Copies(copies_).size() == 2; })) << Copies(copies_).size();
}

// Feeds a named pipe a line now and then, as a large settings file on a
// slow disk comes in, until the reader goes or all lines are written.
class SlowSettingsWriter {
 public:
  SlowSettingsWriter(fs::path pipe, const std::string& folder, int lines)
      : pipe_(std::move(pipe)), thread_([this, folder, lines] { Feed(folder, lines); }) {}
  ~SlowSettingsWriter() {
    // A writer that no reader ever met is let go.
    if (!opened_) close(open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    Join();
  }
  bool Opened() const { return opened_; }
  bool AllWritten() const { return allWritten_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Feed(const std::string& folder, int lines) {
    // The reader's going must not end the test process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int fd = open(pipe_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    opened_ = true;
    bool written = Write(fd, "[" + folder + "]\n");
    for (int i = 0; written && i < lines; ++i) {
      written = Write(fd, "f" + std::to_string(i) + "=True|Infinite|0|/c/\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    allWritten_ = written;
    close(fd);
  }
  static bool Write(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  const fs::path pipe_;
  std::atomic<bool> opened_{false};
  std::atomic<bool> allWritten_{false};
  std::thread thread_;
};

// Stopping the watcher while it reads a settings file that is slow to come
// leaves the file: stopping does not wait for the reading to end, and
// nothing half read is acted on or named.
TEST_F(WatcherLive, StoppingLeavesASettingsFileBeingRead) {
  WriteSettings(ReportLine("True|Infinite|0|" + FolderText(copies_)));
  Start();
  const fs::path settings = program_ / "Watcher.jvx";
  fs::remove(settings);
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  // A minute of lines or more: far longer than stopping may take.
  SlowSettingsWriter writer(settings, FolderText(watched_), 60000);
  ASSERT_TRUE(WaitFor([&] { return writer.Opened(); })) << "the settings thread reads";
  watcher_.reset();
  writer.Join();
  EXPECT_FALSE(writer.AllWritten());
  EXPECT_TRUE(user_->Texts().empty());
}

TEST_F(WatcherLive, ReloadFollowsTheSections) {
  const fs::path second = temp_ / "second";
  const fs::path later = temp_ / "later";
  fs::create_directories(second);
  TWatcher& watcher = Start();
  const std::string a = FolderText(watched_);
  const std::string b = FolderText(second);
  const std::string c = FolderText(later);

  // The running folders and their thread numbers.
  auto running = [&] {
    std::map<std::string, std::uint64_t> threads;
    for (const auto& folder : watcher.Folders()) {
      if (folder.Running) threads[folder.Folder] = folder.Serial;
    }
    return threads;
  };
  auto reloadWith = [&](const std::string& text) {
    WriteSettings(text);
    watcher.Reload();
  };

  reloadWith("[" + a + "]\nx=|||/c/\n[" + b + "]\nx=|||/c/\n[" + c + "]\nx=|||/c/\n");
  auto threads = running();
  ASSERT_EQ(threads.size(), 2u) << "a folder that does not exist gets no thread";
  const std::uint64_t threadA = threads[a];
  const std::uint64_t threadB = threads[b];

  reloadWith("[" + a + "]\nx=True|Days|3|/elsewhere/\n[" + b + "]\nx=|||/c/\n[" + c +
             "]\nx=|||/c/\n");
  EXPECT_EQ(running(), (std::map<std::string, std::uint64_t>{{a, threadA}, {b, threadB}}))
      << "an edited value keeps the threads";

  reloadWith("[" + a + "]\nx=|||/c/\n[" + c + "]\nx=|||/c/\n");
  ASSERT_TRUE(WaitFor([&] { return running().size() == 1; })) << "a removed section stops";
  EXPECT_EQ(running().at(a), threadA);

  fs::create_directories(later);
  reloadWith("[" + a + "]\nx=|||/c/\n[" + c + "]\nx=|||/c/\n[" + b + "]\n");
  threads = running();
  EXPECT_EQ(threads.size(), 3u) << "a folder that appeared and a section back again";
  EXPECT_EQ(threads[a], threadA);
  EXPECT_NE(threads[b], threadB);

  // A section written in another case is another folder, which does not exist.
  reloadWith("[" + a + "]\n[" + c + "]\n[" + b + "]\n[" + FolderText(temp_ / "SECOND") + "]\n");
  EXPECT_EQ(running().size(), 3u);

  // A watched folder that goes away ends its thread; when it is back, the
  // next reload watches it again.
  fs::remove_all(later);
  ASSERT_TRUE(WaitFor([&] { return running().count(c) == 0; }));
  fs::create_directories(later);
  watcher.Reload();
  EXPECT_EQ(running().count(c), 1u);
}

}  // namespace
}  // namespace morlith
