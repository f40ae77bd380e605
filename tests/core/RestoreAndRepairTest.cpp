// Bringing one file back from a backup archive, and repairing an archive in
// place, as the console and the restore wizard do.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/LogObject.h"
#include "core/ZipUtilities.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"
#include "zip/RawZip.h"
#include "zip/TZarvo.h"
#include "zip/ZipBuilder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ErrorMessage;
using testsupport::HaveProgram;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::TextOfSize;
using testsupport::WriteFile;

// Each test gets a fresh temporary folder. The data, dest and archive paths are built from dir, so
// dir must stay declared before them, because members are initialized in declaration order.
class RestoreAndRepair : public ::testing::Test {
 protected:
  // The folders exist before any test writes into them. The log is created here because it lives
  // under dir, which is already constructed by the time SetUp runs.
  void SetUp() override {
    fs::create_directories(data);
    fs::create_directories(dest);
    log = std::make_unique<core::TLogObject>(core::kConsoleLogPrefix, (dir / "logs").string(),
                                             core::kLogTrace, 0, "");
  }

  // Files named as a backup would hold them, with their full paths.
  void MakeArchive(const std::vector<std::string>& names, const std::string& password = {}) {
    // These are absolute paths, so every entry is stored under its full path. This is why tests
    // ask for Stored(name) and not the bare name.
    std::vector<std::string> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
      fs::create_directories((data / names[i]).parent_path());
      WriteFile(data / names[i], Contents(names[i]));
      files.push_back((data / names[i]).string());
    }
    zip::TZarvo writer;
    writer.ZipPassword = password;
    writer.SetStoreVolumes(true);
    writer.SetZipName(archive.string());
    writer.SetFilesList(files);
    // CompressFiles returns the number of files it took in, and the test expects one per name
    // asked for.
    ASSERT_EQ(writer.CompressFiles(), static_cast<int>(names.size()));
  }
  // Starting with the name gives each file distinct bytes, so restoring the wrong entry shows up
  // as a content mismatch and not as a pass.
  static std::string Contents(const std::string& name) {
    return "contents of " + name + "\n" + TextOfSize(20000, static_cast<int>(name.size()));
  }
  // This is the full path an entry holds in the archive, and it is the name a restore is asked
  // for.
  std::string Stored(const std::string& name) const { return (data / name).string(); }
  // The walk is recursive, so a restore that recreated a subfolder would show as "sub/Report.doc".
  // The list is sorted so that comparisons do not depend on iteration order.
  std::vector<std::string> DestFiles() const {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(dest))
      if (item.is_regular_file()) names.push_back(fs::relative(item.path(), dest).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The log file is reread on every call, so it reflects every line written up to that point.
  std::string LogText() const { return ReadFile(log->FileName()); }

  TempDir dir;
  fs::path data = dir / "data";
  fs::path dest = dir / "restored";
  fs::path archive = dir / "backup0001.vmq";
  std::unique_ptr<core::TLogObject> log;
};

// A restore must match the stored name byte for byte. A different case, a suffix or a wildcard
// must not select an entry.
TEST_F(RestoreAndRepair, OneFileIsRestoredByItsExactName) {
  // Names that a substring, case-folding or wildcard test would confuse.
  MakeArchive(
      {"Report.doc", "report.doc", "OldReport.doc", "x*y.txt", "xAy.txt", "sub/Report.doc"});
  struct Case {
    std::string name;     // below the data folder
    std::string outcome;  // the restored file, or the message raised
  };
  // "sub/Report.doc" comes back as a bare "Report.doc" in dest. With the last argument false the
  // entry's folders are not recreated, unlike the original-folder restore further down.
  const std::vector<Case> cases = {
      {"Report.doc", "Report.doc"},
      {"report.doc", "report.doc"},
      {"OldReport.doc", "OldReport.doc"},
      {"x*y.txt", "x*y.txt"},
      {"sub/Report.doc", "Report.doc"},
      {"REPORT.DOC", "File cannot be found in the backup archive"},
      {"eport.doc", "File cannot be found in the backup archive"},
      {"x?y.txt", "File cannot be found in the backup archive"},
      {"*.doc", "File cannot be found in the backup archive"},
  };
  // One writer for all of them, as the restore wizard keeps one.
  zip::TZarvo writer;
  // The same writer is reused across cases, so any state it keeps from one restore must not change
  // the outcome of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing dest each time means DestFiles sees only what this case restored.
    fs::remove_all(dest);
    fs::create_directories(dest);
    // ErrorMessage yields "no error" when the call does not throw; otherwise it yields the message
    // raised.
    const std::string raised = ErrorMessage([&] {
      core::RestoreFileFromArchive("", Stored(c.name), dest.string(), log.get(), writer,
                                   archive.string(), true, false);
    });
    // No expected file name contains a space, so an outcome with one is an error message. For
    // example, "File cannot be found in the backup archive" takes this branch, while "x*y.txt"
    // does not.
    if (c.outcome.find(' ') != std::string::npos) {
      EXPECT_EQ(raised, c.outcome);
      EXPECT_TRUE(DestFiles().empty());
      // The warning names both the stored path asked for and the archive, so the log tells which
      // lookup failed.
      EXPECT_NE(
          LogText().find("Warning: The file \"" + Stored(c.name) +
                         "\" cannot be found in the backup archive \"" + archive.string() + "\""),
          std::string::npos);
      continue;
    }
    EXPECT_EQ(raised, "no error");
    EXPECT_EQ(DestFiles(), std::vector<std::string>{c.outcome});
    EXPECT_EQ(ReadFile(dest / c.outcome), Contents(c.name));
  }
}

// With duplicate names, only the entry's place (its disk number and offset) tells the two
// "same.txt" entries apart.
TEST_F(RestoreAndRepair, AnEntryIsRestoredByItsPlaceWhereTwoShareItsName) {
  using zipbuilder::Entry;
  // Places as a list of the archive's entries takes them.
  auto places = [&] {
    // Places are read in central directory order: the full name, the starting disk and the
    // relative offset of each entry.
    zip::TUnzarvo reader;
    reader.SetZipName(archive.string());
    reader.LoadDirectory();
    std::vector<core::TArchiveEntryPlace> found;
    for (int i = 0; i < reader.GetEntryCount(); ++i) {
      const zip::TZipHeaderInfo& entry = reader.GetEntry(i);
      found.push_back({entry.FullName(), entry.DiskNumberStart, entry.RelativeOffset});
    }
    return found;
  };
  // Each restore uses a fresh writer and an emptied dest.
  auto restore = [&](const core::TArchiveEntryPlace& place) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    zip::TZarvo writer;
    const std::string raised = ErrorMessage([&] {
      core::RestoreEntryFromArchive("", place, dest.string(), log.get(), writer, archive.string(),
                                    true, false);
    });
    // The result is the restored text on success, or else the message, so a single EXPECT_EQ
    // covers both outcomes.
    return raised == "no error" ? ReadFile(dest / place.fullName) : raised;
  };
  // zipbuilder writes two entries under one name, an archive layout the TZarvo writer above is not
  // asked to produce.
  zipbuilder::Write(archive, {Entry("same.txt", "first"), Entry("same.txt", "second"),
                              Entry("other.txt", "other")});
  // These places are kept and reused after the archive is replaced, to test a stale list.
  const std::vector<core::TArchiveEntryPlace> before = places();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(restore(before[0]), "first");
  EXPECT_EQ(restore(before[1]), "second");
  EXPECT_EQ(restore(before[2]), "other");

  // Another archive under the name since the list was made: a name that
  // one entry alone holds still finds it; a shared one is not guessed.
  zipbuilder::Write(archive, {Entry("other.txt", "other, newer"), Entry("same.txt", "a"),
                              Entry("same.txt", "b")});
  // other.txt now sits at a different place, yet because its name is unique the stale place still
  // finds the newer entry.
  EXPECT_EQ(restore(before[2]), "other, newer");
  for (int i : {0, 1}) EXPECT_EQ(restore(before[i]), "File cannot be found in the backup archive");
}

// Passing true as the last argument with an empty destination restores into the entry's own path,
// folders included.
TEST_F(RestoreAndRepair, RestoringToTheOriginalFolderRecreatesIt) {
  MakeArchive({"deep/folder/Plan.txt"});
  // The folder is removed, so the restore has to create "deep/folder" before writing the file.
  fs::remove_all(data / "deep");
  zip::TZarvo writer;
  core::RestoreFileFromArchive("", Stored("deep/folder/Plan.txt"), "", log.get(), writer,
                               archive.string(), true, true);
  EXPECT_EQ(ReadFile(data / "deep/folder/Plan.txt"), Contents("deep/folder/Plan.txt"));
}

// A failed restore must not replace or truncate a file already at the destination, and must leave
// no partial file beside it.
TEST_F(RestoreAndRepair, ACorruptEntryOrAWrongPasswordLeavesTheExistingFileIntact) {
  MakeArchive({"Report.doc", "Notes.txt"}, "right");
  // The entry's data damaged in its middle.
  std::string bytes = ReadFile(archive);
  // Files were added in the order given, so entry 0 is Report.doc; the ASSERT guards that
  // assumption.
  const rawzip::Entry report = rawzip::ReadEntries(bytes).at(0);
  ASSERT_EQ(report.name, Stored("Report.doc"));
  // With a compressedSize of 1000, the flipped byte is at dataOffset + 500. An XOR with a nonzero
  // value always changes the byte.
  const std::size_t at = report.dataOffset + report.compressedSize / 2;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  // The damage goes into a copy, so the intact archive still serves the wrong-password case.
  const fs::path damaged = dir / "damaged.vmq";
  WriteFile(damaged, bytes);

  // Each failure says its cause after the text.
  struct Case {
    const char* label;
    fs::path archive;
    std::string name;
    std::string password;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"damaged data", damaged, "Report.doc", "right",
       "The compressed data are damaged or cut short: they do not decode to the "},
      {"wrong password", archive, "Notes.txt", "wrong", "The password does not open the entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // This is the user's own file, which the failed restore must leave untouched.
    WriteFile(dest / c.name, "the user's own version");
    zip::TZarvo writer;
    const std::string message = ErrorMessage([&] {
      core::RestoreFileFromArchive(c.password, Stored(c.name), dest.string(), log.get(), writer,
                                   c.archive.string(), true, false);
    });
    // rfind with position 0 is a prefix test. The expected cause ends mid-sentence because the
    // real message goes on.
    EXPECT_EQ(message.rfind("Restoring file caused an error: " + c.cause, 0), 0u) << message;
    EXPECT_EQ(ReadFile(dest / c.name), "the user's own version");
    // Only the user's file remains, so nothing written during the failed attempt survived.
    EXPECT_EQ(DestFiles().size(), 1u);  // no temporary file left behind
    EXPECT_NE(
        LogText().find("Error: Restoring the file \"" + Stored(c.name) + "\" caused an error"),
        std::string::npos);
    // Removing the file lets the next case start with dest holding just its own pre-existing file.
    fs::remove(dest / c.name);
  }
  // With the right password the same file comes back over the old one.
  WriteFile(dest / "Notes.txt", "the user's own version");
  zip::TZarvo writer;
  core::RestoreFileFromArchive("right", Stored("Notes.txt"), dest.string(), log.get(), writer,
                               archive.string(), true, false);
  // This time overwrite is true (the seventh argument), so the archived contents replace the old
  // file.
  EXPECT_EQ(ReadFile(dest / "Notes.txt"), Contents("Notes.txt"));
  // Without overwrite an existing file is kept, and that counts as a failure.
  WriteFile(dest / "Notes.txt", "kept");
  // With overwrite false, an existing file is reported as an error and not skipped silently.
  EXPECT_EQ(ErrorMessage([&] {
              core::RestoreFileFromArchive("right", Stored("Notes.txt"), dest.string(), log.get(),
                                           writer, archive.string(), false, false);
            }),
            "Restoring file caused an error: The file exists and is kept");
  EXPECT_EQ(ReadFile(dest / "Notes.txt"), "kept");
}

// SetUp never creates the archive, so this first call finds no file at that path.
TEST_F(RestoreAndRepair, AMissingOrUnreadableArchiveIsReported) {
  zip::TZarvo writer;
  EXPECT_EQ(ErrorMessage([&] {
              core::RestoreFileFromArchive("", Stored("a.txt"), dest.string(), log.get(), writer,
                                           archive.string(), true, false);
            }),
            "The backup file \"" + archive.string() + "\" cannot be found");
  // An end record whose directory is garbage, with no local header to
  // rebuild it from.
  std::string bytes(200, 'z');
  // The 200 filler bytes hold no local header, and the 22-byte end record that follows points to a
  // directory the filler cannot supply.
  bytes += std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2e\0\0\0\0\0\0\0\0\0", 22);
  WriteFile(archive, bytes);
  EXPECT_EQ(ErrorMessage([&] {
              core::RestoreFileFromArchive("", Stored("a.txt"), dest.string(), log.get(), writer,
                                           archive.string(), true, false);
            }),
            "Analyzing the backup for the file failed");
  EXPECT_NE(LogText().find("Error: Analayzing the backup for the file caused an error"),
            std::string::npos);
  // A directory refused for a reason of its own says it, and nothing is written.
  zipbuilder::Save(archive, zipbuilder::QuotedChain(2, "shared"));
  const std::string overlap =
      ": Entries of the archive overlap: the data of \"q0.txt\" reach into \"q1.txt\"";
  EXPECT_EQ(ErrorMessage([&] {
              core::RestoreFileFromArchive("", "q1.txt", dest.string(), log.get(), writer,
                                           archive.string(), true, false);
            }),
            "Analyzing the backup for the file failed" + overlap);
  EXPECT_NE(LogText().find("Error: Analayzing the backup for the file caused an error" + overlap),
            std::string::npos);
  // None of the three failed attempts wrote anything into dest.
  EXPECT_TRUE(DestFiles().empty());
}

// Repair rewrites the archive at its own path, keeping every entry that is whole.
TEST_F(RestoreAndRepair, RepairMendsAnArchiveLeftByACancelledRunInPlace) {
  MakeArchive({"one.txt", "two.txt", "three.txt"});
  const std::string whole = ReadFile(archive);
  // A run stopped while writing the third file: no directory, no end record.
  const std::string cut = whole.substr(0, whole.find("three.txt") + 200);
  // The archive is cut 200 bytes past the first occurrence of "three.txt", so that file's data
  // stop partway.
  WriteFile(archive, cut);

  // The cut file is left out, with a word, and so is the missing end.
  const core::TRepairOutcome outcome = core::RepairBackupFile(archive.string(), log.get());
  // leftOut counts the entries dropped, and entries lists the kept ones in their original order.
  EXPECT_EQ(outcome.leftOut, 1);
  EXPECT_TRUE(outcome.endMissing);
  EXPECT_EQ(outcome.entries, (std::vector<std::string>{Stored("one.txt"), Stored("two.txt")}));
  const std::string text = LogText();
  EXPECT_NE(text.find("Warning: The end of the backup file \"" + archive.string() +
                      "\" is missing: any file stored after the cut is lost"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("Trace: Performing backup repair on the file \"" + archive.string() + "\"...."),
      std::string::npos);
  EXPECT_NE(text.find("Warning: The file \"" + Stored("three.txt") +
                      "\" was left out of the repaired backup file \"" + archive.string() + "\": "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Trace: Repair completed successfully"), std::string::npos);
  // The unzip check runs only where the program is installed; "unzip -t" tests every entry of the
  // rebuilt archive.
  if (HaveProgram("unzip")) {
    const auto tested = RunCommand("unzip -t " + ShellQuote(archive.string()));
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
  zip::TZarvo writer;
  // Both kept files must restore with their full original contents from the repaired archive.
  for (const std::string name : {"one.txt", "two.txt"}) {
    fs::remove(dest / name);
    core::RestoreFileFromArchive("", Stored(name), dest.string(), log.get(), writer,
                                 archive.string(), true, false);
    EXPECT_EQ(ReadFile(dest / name), Contents(name));
  }
  EXPECT_EQ(ErrorMessage([&] {
              core::RestoreFileFromArchive("", Stored("three.txt"), dest.string(), log.get(),
                                           writer, archive.string(), true, false);
            }),
            "File cannot be found in the backup archive");
  // Nothing is left beside the archive.
  std::size_t files = 0;
  // Only regular files directly in dir are counted, and the folders are skipped. A count of one
  // means the repaired archive alone, with no temporary or backup copy beside it.
  for (const auto& item : fs::directory_iterator(dir.path())) files += item.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// A file whose data were overwritten in the middle is left out of the
// repaired archive, and the log says which and why, one line each.
TEST_F(RestoreAndRepair, RepairNamesEachDamagedFileItLeavesOut) {
  MakeArchive({"one.txt", "two.txt", "three.txt"});
  std::string bytes = ReadFile(archive);
  const rawzip::Entry two = rawzip::ReadEntries(bytes).at(1);
  ASSERT_EQ(two.name, Stored("two.txt"));
  // Overwritten in the middle of its data.
  for (std::size_t i = 0; i < 500; ++i) bytes[two.dataOffset + two.compressedSize / 4 + i] = 'X';
  WriteFile(archive, bytes);

  // A warning is a line that starts with "<W> ", kept from "Warning: " onward. The log is reread
  // on every call.
  const auto warnings = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : testsupport::SplitLines(LogText())) {
      if (line.rfind("<W> ", 0) == 0) lines.push_back(line.substr(line.find("Warning: ")));
    }
    return lines;
  };
  const core::TRepairOutcome outcome = core::RepairBackupFile(archive.string(), log.get());
  // Only the damaged file is dropped. Here the end record survives, unlike in the cut archive.
  EXPECT_EQ(outcome.leftOut, 1);
  EXPECT_FALSE(outcome.endMissing);  // its directory and end record are there
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("Warning: The file \"" + Stored("two.txt") +
                                    "\" was left out of the repaired backup file \"" +
                                    archive.string() + "\": ",
                                0),
            0u)
      << warnings()[0];
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  // The two intact entries remain in their original order.
  ASSERT_EQ(reader.GetEntryCount(), 2);
  EXPECT_EQ(reader.GetEntryFullName(0), Stored("one.txt"));
  EXPECT_EQ(reader.GetEntryFullName(1), Stored("three.txt"));

  // An archive with nothing damaged loses nothing and warns of nothing.
  EXPECT_EQ(core::RepairBackupFile(archive.string(), log.get()).leftOut, 0);
  EXPECT_EQ(warnings().size(), 1u);
}

// When no entry is left, the repair fails, says that the archive was left
// unchanged, and still names each entry it found damaged.
TEST_F(RestoreAndRepair, RepairOfAnArchiveWithNothingSoundNamesWhatWasLost) {
  // With every entry unusable there is nothing to rebuild from, so the repair must fail and leave
  // the file as it was.
  MakeArchive({"one.txt", "two.txt"});
  const std::string whole = ReadFile(archive);
  const std::vector<rawzip::Entry> entries = rawzip::ReadEntries(whole);
  std::string overwritten = whole;
  for (const rawzip::Entry& entry : entries)
    for (std::size_t i = 0; i < 500; ++i) overwritten[entry.dataOffset + 100 + i] = 'X';
  const struct {
    const char* label;
    std::string bytes;
    std::vector<std::string> warnings;  // their beginnings
  } cases[] = {
      {"every entry overwritten",
       overwritten,
       {"Warning: The file \"" + Stored("one.txt") + "\" in the backup file \"" + archive.string() +
            "\" is damaged: ",
        "Warning: The file \"" + Stored("two.txt") + "\" in the backup file \"" + archive.string() +
            "\" is damaged: "}},
      {"cut inside the first entry",
       whole.substr(0, entries[0].dataOffset + 100),
       {"Warning: The file \"" + Stored("one.txt") + "\" in the backup file \"" + archive.string() +
            "\" is damaged: ",
        "Warning: The end of the backup file \"" + archive.string() +
            "\" is missing: any file stored after the cut is lost"}},
  };
  // In the cut case, two.txt lies wholly past the cut, so only one.txt is called damaged, followed
  // by the missing end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The log is cleared so that each case counts only its own warnings.
    log->ClearLog();
    WriteFile(archive, c.bytes);
    const std::string cause =
        "Every entry of the archive is damaged: none is left to rebuild it from. The backup "
        "file was left unchanged";
    EXPECT_EQ(ErrorMessage([&] { core::RepairBackupFile(archive.string(), log.get()); }),
              "Unknown error: " + cause);
    std::vector<std::string> warnings;
    for (const std::string& line : testsupport::SplitLines(LogText())) {
      const auto at = line.find("Warning: ");
      // The offset of "Warning: " is used only for lines with the "<W> " prefix; other lines are
      // skipped.
      if (line.rfind("<W> ", 0) == 0) warnings.push_back(line.substr(at));
    }
    ASSERT_EQ(warnings.size(), c.warnings.size()) << LogText();
    for (std::size_t i = 0; i < warnings.size(); ++i)
      EXPECT_EQ(warnings[i].rfind(c.warnings[i], 0), 0u) << warnings[i];
    EXPECT_NE(LogText().find("Error: Repairing the backup file \"" + archive.string() +
                             "\" caused an error: " + cause),
              std::string::npos);
    // The archive bytes are unchanged, byte for byte, after the failed repair.
    EXPECT_EQ(ReadFile(archive), c.bytes);
  }
}

// Repair Backup of a sound set in parts, named by its configuration file or
// by a part, says why it cannot rewrite it and calls no file damaged.
TEST_F(RestoreAndRepair, RepairOfASetInPartsSaysItCannotBeRewrittenAndCallsNothingDamaged) {
  // A set in parts cannot be rewritten in place, so even a sound set must be refused without
  // calling anything damaged.
  std::vector<std::string> files;
  for (const std::string name : {"one.txt", "two.txt", "three.txt"}) {
    WriteFile(data / name, Contents(name));
    files.push_back((data / name).string());
  }
  const fs::path base = dir / "set" / "backup0001.vmq";
  fs::create_directories(base.parent_path());
  {
    zip::TZarvo writer;
    // Level 0 and 16384-byte blocks make three 20000-character files span several parts.
    writer.PackLevel = 0;
    writer.MultiZipInfo.BlockSize = writer.MultiZipInfo.FirstBlockSize = 16384;
    writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
    writer.SetMultiMode(zip::mmBlocks);
    writer.SetZipName(base.string());
    writer.SetFilesList(files);
    ASSERT_EQ(writer.CompressFiles(), 3);
  }
  // Every file of the set's folder with its bytes.
  const auto folder = [&] {
    std::map<std::string, std::string> contents;
    for (const auto& item : fs::directory_iterator(base.parent_path()))
      contents[item.path().filename().string()] = ReadFile(item.path());
    return contents;
  };
  // This snapshot of every file in the set's folder is compared after each refused repair.
  const auto set = folder();
  ASSERT_GE(set.size(), 4u);  // the configuration file and three parts or more
  for (const char* extension : {".zfc", ".001"}) {
    SCOPED_TRACE(extension);
    log->ClearLog();
    // The extension is replaced on a copy, which names "backup0001.zfc" and then "backup0001.001".
    const std::string named = fs::path(base).replace_extension(extension).string();
    const std::string cause =
        "The archive is one part of a multi-part set: it cannot be repaired. The backup "
        "file was left unchanged";
    EXPECT_EQ(ErrorMessage([&] { core::RepairBackupFile(named, log.get()); }),
              "Unknown error: " + cause);
    const std::string text = LogText();
    EXPECT_NE(
        text.find("Error: Repairing the backup file \"" + named + "\" caused an error: " + cause),
        std::string::npos)
        << text;
    // There is no warning line and no mention of damage, since the refusal concerns the set's
    // form, not its data.
    EXPECT_EQ(text.find("<W> "), std::string::npos) << text;
    EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
    // Every file of the set keeps its name and bytes.
    EXPECT_TRUE(folder() == set);
  }
}

TEST_F(RestoreAndRepair, RepairFailuresAreReportedAndChangeNothing) {
  // The archive path does not exist yet, so the repair reports it as not found and logs a
  // maintenance warning.
  EXPECT_EQ(ErrorMessage([&] { core::RepairBackupFile(archive.string(), log.get()); }),
            "File not found");
  EXPECT_NE(LogText().find("Warning: The file \"" + archive.string() +
                           "\" could not be found for maintenance"),
            std::string::npos);

  // Plain text with no local header gives the repair nothing to rebuild from.
  WriteFile(archive, "not an archive at all, and no local header in it");
  EXPECT_EQ(ErrorMessage([&] { core::RepairBackupFile(archive.string(), log.get()); }),
            "Unknown error: Not a valid zip file! The backup file was left unchanged");
  EXPECT_NE(LogText().find("Error: Repairing the backup file \"" + archive.string() +
                           "\" caused an error: Not a valid zip file! The backup file was left "
                           "unchanged"),
            std::string::npos);
  // The refused repair leaves the file's text as it was written.
  EXPECT_EQ(ReadFile(archive), "not an archive at all, and no local header in it");
}

}  // namespace
