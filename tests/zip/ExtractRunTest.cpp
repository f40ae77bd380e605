// Extraction to files: where each entry goes (and that a hostile stored name
// cannot lead anywhere else), when an existing file is replaced, and what
// the written file looks like (bytes, date, mode).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RawZip.h"
#include "ZipBuilder.h"
#include "platform/TemporaryFiles.h"
#include "support/TestSupport.h"
#include "zip/ExtractFile.h"
#include "zip/ExtractPath.h"
#include "zip/TUnzarvo.h"
#include "zip/TZarvo.h"
#include "zip/ZipCipher.h"
#include "zip/ZipUtils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::SetModified;
using testsupport::TempDir;
using testsupport::WriteFile;
using zipbuilder::Entry;

// What the events of a run said.
struct Events {
  std::map<std::string, zip::TSkipReason> skipped;  // by the name passed
  std::vector<std::string> ended;                   // names passed to OnEndUnZip
  std::vector<std::string> badCrc;                  // stored names
  int completed = -1;

  void Attach(zip::TUnzarvo& reader) {
    reader.OnSkippingFile = [this](zip::TUnzarvo&, zip::TSkipReason reason, const std::string& name,
                                   int, bool&) { skipped[name] = reason; };
    reader.OnEndUnZip = [this](zip::TUnzarvo&, int, const std::string& name) {
      ended.push_back(name);
    };
    reader.OnBadCRC = [this](zip::TUnzarvo& r, std::uint32_t, std::uint32_t, int index) {
      badCrc.push_back(r.GetEntryFullName(index));
    };
    reader.OnUnZipComplete = [this](zip::TUnzarvo&, int count) { completed = count; };
  }
};

// Every file and folder below a folder, as relative paths (links not followed).
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    names.push_back(item.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExtractTarget, FoldersRootsAndDrivesGiveTheseTargets) {
  struct Case {
    bool recreate;
    std::string dest, root, folder, name;
    bool dosHost;
    std::string expected;  // "refused" when the name may not be written
  };
  const std::vector<Case> cases = {
      {true, "/out", "docs/", "Docs/Sub/", "a.txt", false, "/out/Sub/a.txt"},
      {true, "/out", "", "/Data/", "a.txt", false, "/out/Data/a.txt"},
      {true, "/out", "", "C:/Data/", "a.txt", true, "/out/Data/a.txt"},
      {true, "", "", "C:/Data/", "a.txt", true, "/Data/a.txt"},
      {true, "", "", "/home/u/", "a.txt", false, "/home/u/a.txt"},
      {true, "", "", "rel/", "a.txt", false, "rel/a.txt"},
      {false, "/out", "", "deep/er/", "a.txt", false, "/out/a.txt"},
      {true, "/out", "", "", "a.txt", false, "/out/a.txt"},
      {true, "/out", "", "a/./b/", "c", false, "/out/a/b/c"},
      // Backslashes separate in names from DOS and Windows only.
      {true, "/out", "", "", "x\\y.txt", true, "/out/x/y.txt"},
      {true, "/out", "", "", "x\\y.txt", false, "/out/x\\y.txt"},
      // Hostile names.
      {true, "/out", "", "../", "x", false, "refused"},
      {true, "/out", "", "a/../../", "x", false, "refused"},
      {true, "/out", "", "", "..\\x", true, "refused"},
      {true, "/out", "", "", "..\\x", false, "/out/..\\x"},
      {true, "", "", "/srv/../etc/", "x", false, "refused"},
      // A NUL byte would cut the name short; every other byte is a Linux
      // name's own, control characters too.
      {true, "/out", "", std::string("a\0b/", 4), "x", false, "refused"},
      {true, "/out", "", "", std::string("x\0y", 3), false, "refused"},
      {true, "/out", "", "a\x01/", "x", false, "/out/a\x01/x"},
      {true, "/out", "", "", "x\ny", false, "/out/x\ny"},
      // Without folders, only the bare name counts.
      {false, "/out", "", "../../", "x", false, "/out/x"},
  };
  for (const auto& c : cases) {
    const zip::TExtractTarget target =
        zip::ExtractTargetFor(c.dest, c.root, c.recreate, c.folder, c.name, c.dosHost);
    EXPECT_EQ(target.refusal.empty() ? target.FullName() : "refused", c.expected)
        << c.folder << c.name << " to " << c.dest;
  }
}

TEST(ExtractRun, HostileNamesWriteNothingOutsideTheDestination) {
  TempDir sandbox;
  const fs::path dest = sandbox / "dest";
  const fs::path outside = sandbox / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  // A symbolic link planted in the destination, pointing out of it.
  fs::create_directory_symlink(outside, dest / "link");
  fs::create_symlink(outside / "victim.txt", dest / "filelink");
  WriteFile(outside / "victim.txt", "keep me");

  const fs::path archive = sandbox / "hostile.zip";
  Entry dotdot{"../x1.txt", "1"};
  Entry nested{"a/../../x2.txt", "2"};
  Entry backslash{"..\\x3.txt", "3"};
  backslash.host = 0;
  Entry viaLink{"link/x4.txt", "4"};
  Entry deepLink{"link/sub/x5.txt", "5"};
  Entry overLink{"filelink", "replaced"};
  Entry nul{std::string("nul\0.txt", 8), "6"};
  // Not hostile: a control character is a byte a Linux name may hold.
  Entry control{"ctl\x07\n.txt", "7"};
  Entry fine{"ok/fine.txt", "fine"};
  zipbuilder::Write(archive,
                    {dotdot, nested, backslash, viaLink, deepLink, overLink, nul, control, fine});

  zip::TUnzarvo reader;
  Events events;
  events.Attach(reader);
  reader.SetZipName(archive.string());
  reader.SetDestDir(dest.string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  reader.OverwriteMode = zip::Always;
  EXPECT_EQ(reader.ExtractFiles(), 3);

  EXPECT_EQ(Tree(outside), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep me");
  for (const char* name : {"x1.txt", "x2.txt", "x3.txt"}) {
    EXPECT_FALSE(fs::exists(sandbox / name)) << name;
  }
  // The link named like an entry is replaced by the entry's file, never written through.
  EXPECT_FALSE(fs::is_symlink(dest / "filelink"));
  EXPECT_EQ(ReadFile(dest / "filelink"), "replaced");
  EXPECT_EQ(ReadFile(dest / "ok/fine.txt"), "fine");
  std::vector<std::string> refused;
  for (const auto& [name, reason] : events.skipped) {
    EXPECT_EQ(reason, zip::srCreateError) << name;
    refused.push_back(name);
  }
  EXPECT_EQ(refused.size(), 6u);
  // Nothing but the good entries (and the planted links) in the destination.
  EXPECT_EQ(Tree(dest),
            (std::vector<std::string>{"ctl\x07\n.txt", "filelink", "link", "ok", "ok/fine.txt"}));
}

// What happens to the folder of a run's last file before its next file is
// written, and the destination's tree after both: empty, not checked (the
// second file lands beside the first, in the folder it was opened as, or is
// refused: never through the link).
struct FolderChange {
  const char* what;
  std::function<void(const fs::path& dest, const fs::path& outside)> change;
  std::vector<std::string> destTree;
};

const FolderChange kFolderDeleted = {
    "deleted",
    [](const fs::path& dest, const fs::path&) { fs::remove_all(dest / "d"); },
    {"d", "d/e", "d/e/2.txt"}};
const FolderChange kFolderReplacedByALink = {"moved away and replaced by a link",
                                             [](const fs::path& dest, const fs::path& outside) {
                                               fs::rename(dest / "d", dest / "moved");
                                               fs::create_directories(outside / "e");
                                               fs::create_directory_symlink(outside, dest / "d");
                                             },
                                             {}};

// A sandbox with the two files' archive, for one folder change.
struct FolderChangeSandbox {
  TempDir sandbox;
  fs::path dest = sandbox / "dest";
  fs::path outside = sandbox / "outside";
  fs::path archive = sandbox / "a.zip";

  FolderChangeSandbox() {
    fs::create_directories(outside);
    zipbuilder::Write(archive, {Entry{"d/e/1.txt", "one"}, Entry{"d/e/2.txt", "two"}});
  }
  // The second file never went through the link; where the change says,
  // the destination holds what it should.
  void ExpectSecondFileSafe(const FolderChange& c) const {
    EXPECT_FALSE(fs::exists(outside / "e" / "2.txt"));
    if (!c.destTree.empty()) {
      EXPECT_EQ(Tree(dest), c.destTree);
      EXPECT_EQ(ReadFile(dest / "d/e/2.txt"), "two");
    }
  }
};

// A run keeps the folder of one entry open for the next entries in it.
// What happens to that folder between two entries must still decide: a
// folder deleted is made again, and a folder replaced by a symbolic link is
// never written through.
TEST(ExtractRun, AFolderChangedBetweenEntriesIsNeverLeftOrFollowed) {
  for (const FolderChange& c : {kFolderDeleted, kFolderReplacedByALink}) {
    SCOPED_TRACE(c.what);
    const FolderChangeSandbox box;
    zip::TUnzarvo reader;
    reader.SetZipName(box.archive.string());
    reader.SetDestDir(box.dest.string());
    reader.RecreateDirs = true;
    reader.DoAll = true;
    int ended = 0;
    reader.OnEndUnZip = [&](zip::TUnzarvo&, int, const std::string&) {
      if (++ended == 1) c.change(box.dest, box.outside);
    };
    reader.ExtractFiles();
    box.ExpectSecondFileSafe(c);
  }
}

// A caller that takes an archive one file at a time (the restore wizard,
// through the shared one-file restore) finds each entry by its exact name
// and extracts that entry alone, whatever else is marked; a position found
// in one view of the directory is never used with another.
TEST(ExtractRun, OneEntryAtATimeByItsExactName) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  const fs::path dest = dir / "dest";
  zipbuilder::Write(archive, {Entry{"a.txt", "first"}, Entry{"A.txt", "upper"},
                              Entry{"d/a.txt", "deep"}, Entry{"a.txt", "second"}});
  zip::TUnzarvo reader;
  Events events;
  events.Attach(reader);
  std::vector<int> ended;
  reader.OnEndUnZip = [&](zip::TUnzarvo&, int index, const std::string&) {
    ended.push_back(index);
  };
  reader.SetZipName(archive.string());
  reader.SetDestDir(dest.string());
  reader.RecreateDirs = true;
  reader.LoadDirectory();
  const std::vector<std::pair<std::string, int>> found = {
      {"a.txt", 0}, {"A.txt", 1}, {"d/a.txt", 2}, {"d/A.txt", -1}, {"*.txt", -1}, {"", -1}};
  for (const auto& [name, index] : found) EXPECT_EQ(reader.FindEntry(name), index) << name;

  // Entry 1 marked (left over from another run), entry 2 asked for.
  reader.SetEntrySelected(1, true);
  EXPECT_EQ(reader.ExtractEntry(reader.FindEntry("d/a.txt")), 1);
  EXPECT_EQ(Tree(dest), (std::vector<std::string>{"d", "d/a.txt"}));
  EXPECT_EQ(ended, std::vector<int>{2});
  EXPECT_EQ(reader.ExtractEntry(3), 1);
  EXPECT_EQ(ReadFile(dest / "a.txt"), "second");

  // Another order: the names lead to their new places.
  reader.ApplySortMode(zip::ByName);
  for (const std::string name : {"A.txt", "d/a.txt"})
    EXPECT_EQ(reader.GetEntryFullName(reader.FindEntry(name)), name);

  // The archive replaced on disk after a position was found: that position
  // extracts nothing, the new directory's does.
  const int stale = reader.FindEntry("d/a.txt");
  const fs::path other = dir / "other.zip";
  zipbuilder::Write(other, {Entry{"z.txt", "zed"}, Entry{"y.txt", "why"}, Entry{"d/a.txt", "new"},
                            Entry{"x.txt", "ex"}});
  fs::rename(other, archive);
  fs::remove_all(dest);
  EXPECT_EQ(reader.ExtractEntry(stale), 0);
  EXPECT_EQ(Tree(dest), std::vector<std::string>{});
  reader.LoadDirectory();
  EXPECT_EQ(reader.ExtractEntry(reader.FindEntry("d/a.txt")), 1);
  EXPECT_EQ(ReadFile(dest / "d/a.txt"), "new");
  EXPECT_EQ(testsupport::ErrorMessage<zip::EListError>([&] { reader.ExtractEntry(4); }),
            "Index 4 is out of range");
}

// The open files of this process.
std::size_t OpenFiles() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// One-file runs in a batch keep their folder from run to run as one run
// keeps it from entry to entry, with the same care: a folder deleted in
// between is made again, one replaced by a link is never written through.
// When the batch ends no folder stays open.
TEST(ExtractRun, ABatchOfOneFileRunsKeepsItsFolderAsARunDoes) {
  const FolderChange unchanged = {
      "unchanged", [](const fs::path&, const fs::path&) {}, {"d", "d/e", "d/e/1.txt", "d/e/2.txt"}};
  for (const FolderChange& c : {unchanged, kFolderDeleted, kFolderReplacedByALink}) {
    SCOPED_TRACE(c.what);
    const FolderChangeSandbox box;
    zip::TUnzarvo reader;
    reader.SetZipName(box.archive.string());
    reader.SetDestDir(box.dest.string());
    reader.RecreateDirs = true;
    reader.LoadDirectory();
    const std::size_t openBefore = OpenFiles();
    {
      const zip::TFolderBatch batch(reader);
      EXPECT_EQ(reader.ExtractEntry(0), 1);
      c.change(box.dest, box.outside);
      reader.ExtractEntry(1);
    }
    EXPECT_EQ(OpenFiles(), openBefore);
    box.ExpectSecondFileSafe(c);
  }
}

// A reader that takes an archive one file per run looks for what killed
// runs left in a folder at its first file there only: looking again at
// every file would read the whole folder for each. Another reader looks
// again.
TEST(ExtractRun, AReaderSweepsAFolderOnceHoweverManyRunsWriteThere) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  const fs::path out = dir / "out";
  zipbuilder::Write(archive, {Entry{"d/1.txt", "1"}, Entry{"d/2.txt", "2"}});
  fs::create_directories(out / "d");
  const auto extract = [&](zip::TUnzarvo& reader, int index) {
    reader.SetZipName(archive.string());
    reader.SetDestDir(out.string());
    reader.RecreateDirs = true;
    reader.LoadDirectory();
    EXPECT_EQ(reader.ExtractEntry(index), 1);
  };
  WriteFile(out / "d/.harnet-AAAAAAAAAA.part", "left by a killed run");
  zip::TUnzarvo reader;
  extract(reader, 0);
  EXPECT_EQ(Tree(out / "d"), std::vector<std::string>{"1.txt"});
  WriteFile(out / "d/.harnet-BBBBBBBBBB.part", "left by a killed run");
  extract(reader, 1);
  EXPECT_EQ(Tree(out / "d"),
            (std::vector<std::string>{".harnet-BBBBBBBBBB.part", "1.txt", "2.txt"}));
  zip::TUnzarvo another;
  extract(another, 0);
  EXPECT_EQ(Tree(out / "d"), (std::vector<std::string>{"1.txt", "2.txt"}));
}

// A symbolic link where a target's folder belongs is refused as a link,
// with its path, whatever it points at; a file there is refused as such.
TEST(ExtractTarget, ALinkInTheWayIsNamed) {
  TempDir dir;
  const fs::path dest = dir / "dest";
  fs::create_directories(dest / "real");
  WriteFile(dest / "file", "x");
  fs::create_directory_symlink(dest / "real", dest / "tofolder");
  fs::create_symlink(dest / "file", dest / "tofile");
  fs::create_symlink(dir / "missing", dest / "dangling");
  for (const std::string link : {"tofolder", "tofile", "dangling"}) {
    SCOPED_TRACE(link);
    const zip::TExtractTarget target =
        zip::ExtractTargetFor(dest.string(), "", true, link + "/sub/", "a.txt", false);
    try {
      zip::OpenTargetFolder(target, true);
      ADD_FAILURE() << "opened";
    } catch (const zip::ELinkInTheWay& refused) {
      EXPECT_EQ(refused.Link(), (dest / link).string());
    }
  }
  EXPECT_FALSE(fs::exists(dest / "real/sub"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  const zip::TExtractTarget throughFile =
      zip::ExtractTargetFor(dest.string(), "", true, "file/", "a.txt", false);
  EXPECT_EQ(testsupport::ErrorMessage<zip::ETargetRefused>(
                [&] { zip::OpenTargetFolder(throughFile, true); }),
            "Cannot open folder " + (dest / "file").string() + " (Not a directory)");
}

// A destination folder that cannot be made says the system's reason for
// it, not the "no such file" of looking for it first.
TEST(ExtractRun, ADestinationThatCannotBeMadeSaysWhy) {
  TempDir sandbox;
  fs::create_directories(sandbox / "locked");
  const fs::path archive = sandbox / "a.zip";
  zipbuilder::Write(archive, {Entry{"a.txt", "one"}, Entry{"docs/b.txt", "two"}});
  testsupport::ImmutableFile locked(sandbox / "locked");
  if (!locked.InPlace()) GTEST_SKIP() << "the file system has no immutable folders";

  zip::TUnzarvo reader;
  std::map<std::string, std::string> causes;
  reader.OnSkippingFile = [&](zip::TUnzarvo& r, zip::TSkipReason reason, const std::string&,
                              int index, bool&) {
    EXPECT_EQ(reason, zip::srCreateError);
    causes[r.GetEntryFullName(index)] = r.MessageText();
  };
  const fs::path dest = sandbox / "locked/out";
  reader.SetZipName(archive.string());
  reader.SetDestDir(dest.string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 0);
  const std::string cause = "Cannot create folder " + dest.string() + " (Operation not permitted)";
  EXPECT_EQ(causes, (std::map<std::string, std::string>{{"a.txt", cause}, {"docs/b.txt", cause}}));
}

TEST(ExtractRun, AbsoluteNamesWithAnEmptyDestinationGoWhereTheyCameFrom) {
  TempDir sandbox;
  // The user's own link among the existing folders is used as it is.
  fs::create_directories(sandbox / "real");
  fs::create_directory_symlink(sandbox / "real", sandbox / "home");
  const std::string root = sandbox.path().string();
  const fs::path archive = sandbox / "abs.zip";
  zipbuilder::Write(
      archive, {Entry{root + "/home/docs/a.txt", "A"}, Entry{root + "/home/../escape.txt", "E"},
                Entry{root + "/new/b.txt", "B"}});
  zip::TUnzarvo reader;
  Events events;
  events.Attach(reader);
  reader.SetZipName(archive.string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 2);
  EXPECT_EQ(ReadFile(sandbox / "real/docs/a.txt"), "A");
  EXPECT_EQ(ReadFile(sandbox / "new/b.txt"), "B");
  EXPECT_FALSE(fs::exists(sandbox / "escape.txt"));
  ASSERT_EQ(events.skipped.size(), 1u);
  EXPECT_EQ(events.skipped.begin()->second, zip::srCreateError);
}

// --- Overwrite, read-only and date rules

struct Target {
  fs::path file;
  std::time_t entryTime;
};

constexpr std::uint32_t EntryDos = 0x5A8C6000;  // 12 Apr 2025 12:00:00 local

TEST(ExtractRun, OverwriteModesAndDatesDecideAsTheTableSays) {
  const std::time_t entryTime = zip::DosDateTimeToUnixTime(EntryDos);
  enum Existing { Missing, Older, Same, Newer };
  struct Case {
    zip::TUZOverwriteMode mode;
    Existing existing;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {zip::Always, Missing, true},
      {zip::Never, Missing, true},
      {zip::ifNewer, Missing, true},
      {zip::Always, Newer, true},
      {zip::Never, Older, false},
      {zip::ifNewer, Older, true},
      {zip::ifNewer, Same, false},
      {zip::ifNewer, Newer, false},
      {zip::ifOlder, Newer, true},
      {zip::ifOlder, Same, false},
      {zip::ifOlder, Older, false},
      // Without a handler the built-in question is answered Yes.
      {zip::Prompt, Older, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    zipbuilder::Write(archive, {Entry{"f.txt", "new contents", 3, 0100644u << 16, EntryDos}});
    const fs::path file = dir / "out/f.txt";
    if (c.existing != Missing) {
      fs::create_directories(dir / "out");
      WriteFile(file, "old");
      const std::time_t day = 86400;
      SetModified(file, c.existing == Older   ? entryTime - day
                        : c.existing == Newer ? entryTime + day
                                              : entryTime + 1);  // same DOS two-second step
    }
    zip::TUnzarvo reader;
    Events events;
    events.Attach(reader);
    reader.SetZipName(archive.string());
    reader.SetDestDir((dir / "out").string());
    reader.OverwriteMode = c.mode;
    reader.DoAll = true;
    const int count = reader.ExtractFiles();
    const std::string label =
        "mode " + std::to_string(c.mode) + " existing " + std::to_string(c.existing);
    EXPECT_EQ(count, c.replaced ? 1 : 0) << label;
    EXPECT_EQ(ReadFile(file), c.replaced ? "new contents" : "old") << label;
    if (c.replaced) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mtime, entryTime) << label;
    } else {
      ASSERT_EQ(events.skipped.count(file.string()), 1u) << label;
      EXPECT_EQ(events.skipped[file.string()], zip::srNoOverwrite) << label;
    }
    EXPECT_EQ(Tree(dir / "out"), std::vector<std::string>{"f.txt"}) << label;
  }
}

TEST(ExtractRun, ThePromptHandlerDecidesAndMayRedirectTheOutput) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  zipbuilder::Write(archive, {Entry{"f.txt", "data"}, Entry{"g.txt", "gdata"}});
  WriteFile(dir / "f.txt", "old f");
  WriteFile(dir / "g.txt", "old g");
  WriteFile(dir / "f-restored.txt", "an earlier restore");
  zip::TUnzarvo reader;
  Events events;
  events.Attach(reader);
  int prompts = 0;
  reader.OnPromptForOverwrite = [&](zip::TUnzarvo&, bool& overwrite, int index,
                                    std::string& fName) {
    ++prompts;
    // f.txt goes to another name; g.txt stays as it is.
    if (index == 0) {
      fName = (dir / "f-restored.txt").string();
      overwrite = true;
    }
  };
  reader.SetZipName(archive.string());
  reader.SetDestDir(dir.path().string());
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 1);
  EXPECT_EQ(ReadFile(dir / "f.txt"), "old f");
  // The chosen name is replaced as the handler said, without a second question.
  EXPECT_EQ(ReadFile(dir / "f-restored.txt"), "data");
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(ReadFile(dir / "g.txt"), "old g");
  EXPECT_EQ(events.ended, std::vector<std::string>{(dir / "f-restored.txt").string()});
  EXPECT_EQ(events.skipped[(dir / "g.txt").string()], zip::srNoOverwrite);
}

TEST(ExtractRun, TheStartHandlerMayRenameOrEmptyTheOutputName) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  zipbuilder::Write(archive, {Entry{"f.txt", "f"}, Entry{"g.txt", "g"}, Entry{"h.txt", "h"}});
  zip::TUnzarvo reader;
  Events events;
  events.Attach(reader);
  reader.OnStartUnZip = [&](zip::TUnzarvo&, int index, std::string& fName, bool&) {
    if (index == 0) fName = (dir / "out/new/folder/renamed.txt").string();
    if (index == 1) fName.clear();
  };
  reader.SetZipName(archive.string());
  reader.SetDestDir((dir / "out").string());
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 2);
  EXPECT_EQ(ReadFile(dir / "out/new/folder/renamed.txt"), "f");
  EXPECT_EQ(events.skipped[""], zip::srCreateError);
  EXPECT_EQ(Tree(dir / "out"),
            (std::vector<std::string>{"h.txt", "new", "new/folder", "new/folder/renamed.txt"}));
}

TEST(ExtractRun, AReadOnlyFileIsReplacedOnlyWhenAllowed) {
  for (const bool replaceReadOnly : {false, true}) {
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    zipbuilder::Write(archive, {Entry{"f.txt", "new"}});
    WriteFile(dir / "f.txt", "old");
    ::chmod((dir / "f.txt").c_str(), 0444);
    zip::TUnzarvo reader;
    Events events;
    events.Attach(reader);
    reader.SetZipName(archive.string());
    reader.SetDestDir(dir.path().string());
    reader.OverwriteMode = zip::Always;
    reader.ReplaceReadOnly = replaceReadOnly;
    reader.DoAll = true;
    EXPECT_EQ(reader.ExtractFiles(), replaceReadOnly ? 1 : 0);
    EXPECT_EQ(ReadFile(dir / "f.txt"), replaceReadOnly ? "new" : "old");
    if (!replaceReadOnly) {
      EXPECT_EQ(events.skipped[(dir / "f.txt").string()], zip::srCreateError);
    }
  }
}

TEST(ExtractRun, ADamagedEntryLeavesTheExistingFileAsItWas) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  Entry bad{"f.txt", std::string(100000, 'x'), 3};
  bad.deflate = true;
  bad.damageCrc = true;
  zipbuilder::Write(archive, {bad, Entry{"new.txt", "n", 3}});
  WriteFile(dir / "f.txt", "precious");
  zip::TUnzarvo reader;
  Events events;
  events.Attach(reader);
  reader.SetZipName(archive.string());
  reader.SetDestDir(dir.path().string());
  reader.OverwriteMode = zip::Always;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 1);
  EXPECT_EQ(events.badCrc, std::vector<std::string>{"f.txt"});
  EXPECT_EQ(ReadFile(dir / "f.txt"), "precious");
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"a.zip", "f.txt", "new.txt"}));
}

TEST(ExtractRun, ACancelLeavesTheExistingFileAndNoPartialOne) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  zipbuilder::Write(archive, {Entry{"big.bin", big}, Entry{"later.txt", "l"}});
  WriteFile(dir / "big.bin", "precious");
  zip::TUnzarvo reader;
  Events events;
  events.Attach(reader);
  reader.OnFilePercentDone = [](zip::TUnzarvo& r, int percent) {
    if (percent >= 20) r.RequestCancel();
  };
  reader.SetZipName(archive.string());
  reader.SetDestDir(dir.path().string());
  reader.OverwriteMode = zip::Always;
  reader.DoAll = true;
  try {
    reader.ExtractFiles();
    ADD_FAILURE() << "the run was not cancelled";
  } catch (const zip::EUserCanceled& error) {
    EXPECT_STREQ(error.what(), "User Aborted Operation");
  }
  EXPECT_EQ(events.completed, 0);
  EXPECT_EQ(ReadFile(dir / "big.bin"), "precious");
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"a.zip", "big.bin"}));
}

// A restore killed while it writes a file leaves nothing where the file
// system has unnamed files, and a hidden file of the suite's form where it
// has not. The next restore into a folder removes those that no live
// restore holds, and nothing else: not the user's files, whatever their
// names.
TEST(ExtractRun, ARestoreRemovesWhatKilledRestoresLeftAndNothingElse) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  std::string big(4 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 251);
  zipbuilder::Write(archive, {Entry{"big.bin", big}, Entry{"sub/b.txt", "b"}});
  const fs::path out = dir / "out";
  fs::create_directories(out / "sub");
  const std::vector<std::string> users = {"WRB2024Q1", "WRBabc123", ".harnet-notes",
                                          ".harnet-ABCDEFGHIJ.part.bak", "sub/.harnet-x.part"};
  for (const std::string& name : users) WriteFile(out / name, "mine");
  const auto before = Tree(out);

  const auto restore = [&](bool killHalfWay) {
    zip::TUnzarvo reader;
    reader.SetZipName(archive.string());
    reader.SetDestDir(out.string());
    reader.RecreateDirs = true;
    reader.OverwriteMode = zip::Always;
    reader.DoAll = true;
    if (killHalfWay) {
      reader.OnFilePercentDone = [](zip::TUnzarvo&, int percent) {
        if (percent >= 50) ::raise(SIGKILL);
      };
    }
    reader.ExtractFiles();
  };
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::SetUnnamedTemporaryFiles(!named);
      restore(true);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::vector<std::string> left;
    for (const std::string& name : Tree(out))
      if (platform::IsTemporaryName(fs::path(name).filename().string())) left.push_back(name);
    EXPECT_EQ(left.size(), named ? 1u : 0u);
    if (named) fs::copy_file(out / left[0], out / "sub" / left[0]);  // as if killed there too
  }

  // A restore that is still at work holds its file.
  platform::SetUnnamedTemporaryFiles(false);
  const platform::TPendingFile live(out.string(), 0600);
  platform::SetUnnamedTemporaryFiles(true);
  struct stat held {};
  ASSERT_EQ(::fstat(live.Handle(), &held), 0);
  std::vector<std::string> expected = before;
  for (const auto& entry : fs::directory_iterator(out)) {
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0 && info.st_ino == held.st_ino)
      expected.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(expected.size(), before.size() + 1);
  expected.insert(expected.end(), {"big.bin", "sub/b.txt"});
  std::sort(expected.begin(), expected.end());

  restore(false);
  EXPECT_EQ(ReadFile(out / "big.bin"), big);
  EXPECT_EQ(ReadFile(out / "sub/b.txt"), "b");
  for (const std::string& name : users) EXPECT_EQ(ReadFile(out / name), "mine") << name;
  EXPECT_EQ(Tree(out), expected) << "only the live restore's file is left beside the user's";
}

TEST(ExtractRun, FilesGetTheReadOnlyBitAndPermissionBitsOnly) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  Entry script{"run.sh", "#!/bin/sh\n", 3, (0104755u << 16)};  // setuid is dropped
  Entry locked{"locked.txt", "l", 0, 0x21};                    // DOS read-only + archive
  Entry lockedUnix{"ro.txt", "r", 3, (0100640u << 16) | 0x01};
  Entry link{"link", "target/of/link", 3, 0120777u << 16};
  Entry plain{"plain.txt", "p", 0, 0x20};
  zipbuilder::Write(archive, {script, locked, lockedUnix, link, plain});
  const mode_t mask = ::umask(022);
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.SetDestDir((dir / "out").string());
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 5);
  ::umask(mask);
  auto mode = [&](const char* name) {
    struct stat info {};
    EXPECT_EQ(::lstat((dir / "out" / name).c_str(), &info), 0) << name;
    return info.st_mode;
  };
  EXPECT_EQ(mode("run.sh") & 07777, 0755u);
  EXPECT_EQ(mode("locked.txt") & 07777, 0444u);
  EXPECT_EQ(mode("ro.txt") & 07777, 0440u);
  EXPECT_TRUE(S_ISREG(mode("link")));
  EXPECT_EQ(mode("link") & 07777, 0644u);
  EXPECT_EQ(ReadFile(dir / "out/link"), "target/of/link");
  EXPECT_EQ(mode("plain.txt") & 07777, 0644u);
}

TEST(ExtractRun, AReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged run can keep another owner";
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  zipbuilder::Write(archive, {Entry{"f.txt", "new"}});
  WriteFile(dir / "f.txt", "old");
  ASSERT_EQ(::chown((dir / "f.txt").c_str(), 4321, 4322), 0);
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.SetDestDir(dir.path().string());
  reader.OverwriteMode = zip::Always;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 1);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "f.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  EXPECT_EQ(ReadFile(dir / "f.txt"), "new");
}

TEST(ExtractRun, FoldersAndPatternsChooseWhatIsWritten) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  zipbuilder::Write(archive, {Entry{"A/B.TXT", "b"}, Entry{"a.doc", "d"}, Entry{"empty/", ""},
                              Entry{"A/c.txt", "c"}});
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.SetDestDir((dir / "flat").string());
  reader.SetFilesList({"*.txt"});
  EXPECT_EQ(reader.ExtractFiles(), 2);
  EXPECT_EQ(Tree(dir / "flat"), (std::vector<std::string>{"B.TXT", "c.txt"}));
  EXPECT_TRUE(reader.GetFilesList().empty());

  reader.SetDestDir((dir / "tree").string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 4);
  EXPECT_EQ(Tree(dir / "tree"),
            (std::vector<std::string>{"A", "A/B.TXT", "A/c.txt", "a.doc", "empty"}));
}

// An archive of one encrypted file, and a wrong password that passes the
// entry's one-byte check all the same.
struct Encrypted {
  fs::path archive;
  std::string contents;
  std::string luckyWrong;
};

Encrypted MakeEncrypted(const fs::path& folder) {
  Encrypted made;
  made.archive = folder / "secret.zip";
  for (int i = 0; i < 5000; ++i) made.contents += static_cast<char>('a' + i * 7 % 26);
  WriteFile(folder / "secret.txt", made.contents);
  zip::TZarvo writer;
  writer.ZipPassword = "right";
  writer.SetZipName(made.archive.string());
  writer.SetFilesList({(folder / "secret.txt").string()});
  EXPECT_EQ(writer.CompressFiles(), 1);
  fs::remove(folder / "secret.txt");

  const std::string bytes = ReadFile(made.archive);
  const auto entries = rawzip::ReadEntries(bytes);
  EXPECT_EQ(entries.size(), 1u);
  const rawzip::Entry& entry = entries.front();
  const std::uint8_t check = (entry.flags & 8) != 0
                                 ? static_cast<std::uint8_t>(entry.dosDateTime >> 8)
                                 : static_cast<std::uint8_t>(entry.crc >> 24);
  std::array<std::uint8_t, zip::TZipCipher::HeaderSize> header{};
  std::memcpy(header.data(), bytes.data() + entry.dataOffset, header.size());
  for (int i = 0; made.luckyWrong.empty() && i < 100000; ++i) {
    const std::string candidate = std::string("w").append(std::to_string(i));
    zip::TZipCipher cipher;
    if (cipher.CheckEncryptionHeader(candidate, header) == check) made.luckyWrong = candidate;
  }
  return made;
}

TEST(ExtractRun, PasswordRetriesFollowTheHandlersAnswers) {
  TempDir dir;
  const Encrypted made = MakeEncrypted(dir.path());
  ASSERT_FALSE(made.luckyWrong.empty());
  struct Case {
    std::string label;
    std::vector<std::string> answers;  // in turn; past the end the password stays
    bool extracted;
    int asked;
  };
  const std::vector<Case> cases = {
      {"new answers until the right one", {"no", "nope", "right"}, true, -1},
      {"the same answer gives up", {}, false, 1},
      // The check byte lets it through, the CRC does not: asked again.
      {"a wrong password passing the check", {made.luckyWrong, "right"}, true, 2},
      {"a wrong password passing the check, then given up", {made.luckyWrong}, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path out = dir / ("out-" + std::to_string(&c - cases.data()));
    fs::create_directories(out);
    WriteFile(out / "secret.txt", "the user's own file");
    zip::TUnzarvo reader;
    Events events;
    events.Attach(reader);
    int asked = 0;
    reader.OnBadPassword = [&](zip::TUnzarvo&, int index, std::string& password) {
      EXPECT_EQ(index, 0);
      if (asked < static_cast<int>(c.answers.size())) password = c.answers[asked];
      ++asked;
    };
    reader.ZipPassword = "first guess";
    reader.SetZipName(made.archive.string());
    reader.SetDestDir(out.string());
    reader.OverwriteMode = zip::Always;
    reader.DoAll = true;
    EXPECT_EQ(reader.ExtractFiles(), c.extracted ? 1 : 0);
    if (c.asked >= 0) {
      EXPECT_EQ(asked, c.asked);
    }
    EXPECT_EQ(ReadFile(out / "secret.txt"), c.extracted ? made.contents : "the user's own file");
    if (c.extracted) {
      EXPECT_EQ(reader.ZipPassword, "right");
    } else {
      ASSERT_EQ(events.skipped.size(), 1u);
      EXPECT_EQ(events.skipped.begin()->second, zip::srBadPassword);
    }
    EXPECT_EQ(Tree(out), std::vector<std::string>{"secret.txt"});
  }
}

TEST(ExtractToMemory, AGivenBufferIsNeverWrittenPastItsEnd) {
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  zipbuilder::Write(archive,
                    {Entry{"small.txt", "tiny"}, Entry{"large.txt", std::string(50000, 'L')}});
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  reader.DoAll = true;
  // Both entries, each from the start of one buffer that starts too small
  // for the second.
  std::vector<std::uint8_t> buffer(8, 0);
  EXPECT_EQ(reader.ExtractToMemory(buffer, -1), 2);
  ASSERT_GE(buffer.size(), 50000u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 50000), std::string(50000, 'L'));
}

}  // namespace

namespace {

// A disk that fills up while an entry is written ends the run with the
// write error, whatever the entry's method: it is not reported as damage
// in the archive, and the file already at the target stays as it was.
TEST(ExtractRun, AFullDiskEndsTheRunWithTheWriteErrorAndKeepsTheTarget) {
  const fs::path zipprobe = testsupport::BinaryDir() / "bin" / "zipprobe";
  if (!fs::exists(zipprobe)) GTEST_SKIP() << "zipprobe is not built";
  using testsupport::RunCommand;
  using testsupport::ShellQuote;
  for (const char* level : {"0", "6"}) {
    SCOPED_TRACE(std::string("level ") + level);
    TempDir dir;
    WriteFile(dir / "big.bin", testsupport::RandomBytes(1 << 20, 7) + std::string(1 << 20, 'x'));
    const fs::path archive = dir / "a.zip";
    ASSERT_EQ(
        RunCommand(ShellQuote(zipprobe.string()) + " create --level " + level + " " +
                   ShellQuote(archive.string()) + " " + ShellQuote((dir / "big.bin").string()))
            .exitCode,
        0);
    fs::create_directories(dir / "out");
    WriteFile(dir / "out" / "big.bin", "the user's file");
    // A file-size limit in a child process, with the signal ignored, so that
    // writes fail with EFBIG as on a full disk.
    const auto limited = RunCommand(
        "sh -c " + ShellQuote("trap '' XFSZ; ulimit -f 512; exec " + ShellQuote(zipprobe.string()) +
                              " extract " + ShellQuote(archive.string()) + " " +
                              ShellQuote((dir / "out").string())));
    EXPECT_NE(limited.exitCode, 0) << limited.output;
    // With the system's reason after the text.
    EXPECT_NE(limited.output.find("Cant write uncompressed file (write: File too large)"),
              std::string::npos)
        << limited.output;
    EXPECT_EQ(limited.output.find("bad CRC"), std::string::npos) << limited.output;
    EXPECT_EQ(ReadFile(dir / "out" / "big.bin"), "the user's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  }
}

}  // namespace

namespace {

// An entry in a method this engine cannot decode fails alone, with that
// reason: not as a wrong password (AES fails the check byte whatever the
// password), and never as an empty file that passes its stored CRC of 0.
TEST(ExtractRun, AnEntryInAMethodWithoutADecoderFailsForThatReason) {
  struct Case {
    const char* what;
    std::function<std::string(const fs::path& dir)> make;  // the archive's path
  };
  const Case cases[] = {
      {"unknown method storing a CRC of 0",
       [](const fs::path& dir) {
         std::string bytes = zipbuilder::Build({Entry{"a.txt", "some data"}})[0];
         // Method 99 and a CRC of 0 in the local and the central header.
         for (const auto& [signature, method, crc] :
              {std::tuple{std::string("PK\x03\x04"), 8, 14}, {std::string("PK\x01\x02"), 10, 16}}) {
           const std::size_t at = bytes.find(signature);
           bytes.replace(at + method, 2, zipbuilder::Le16(99));
           bytes.replace(at + crc, 4, zipbuilder::Le32(0));
         }
         WriteFile(dir / "a.zip", bytes);
         return dir / "a.zip";
       }},
      {"AES entry made by 7-Zip with the right password",
       [](const fs::path& dir) {
         if (!testsupport::HaveProgram("7z")) return fs::path();
         WriteFile(dir / "a.txt", "some data");
         testsupport::RunCommand("cd " + testsupport::ShellQuote(dir.string()) +
                                 " && 7z a -tzip -ppw -mem=AES256 a.zip a.txt");
         return dir / "a.zip";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path archive = c.make(dir.path());
    if (archive.empty() || !fs::exists(archive)) continue;
    zip::TUnzarvo reader;
    reader.SetZipName(archive.string());
    reader.ZipPassword = "pw";
    reader.SetDestDir((dir / "out").string());
    reader.DoAll = true;
    int badCrc = 0;
    std::vector<zip::TSkipReason> skipped;
    reader.OnBadCRC = [&](zip::TUnzarvo&, std::uint32_t, std::uint32_t, int) { ++badCrc; };
    reader.OnSkippingFile = [&](zip::TUnzarvo&, zip::TSkipReason reason, const std::string&, int,
                                bool&) { skipped.push_back(reason); };
    EXPECT_EQ(reader.ExtractFiles(), 0);
    EXPECT_EQ(badCrc, 1);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(reader.MessageText(), zip::texts::UnknownMethod);
    EXPECT_FALSE(fs::exists(dir / "out" / "a.txt"));
  }
}

}  // namespace

namespace {

// Every failed entry says why: its sizes when they differ (the CRCs of a
// file cut short can agree), its CRCs, the password, or the step that
// could not make its file with the system's reason.
TEST(ExtractRun, EachFailedEntrySaysItsCause) {
  TempDir sandbox;
  const fs::path dest = sandbox / "dest";
  fs::create_directories(dest);
  WriteFile(dest / "blocker", "a file where a folder belongs");
  fs::create_directory_symlink(sandbox.path(), dest / "link");
  Entry longer{"longer.txt", "twelve bytes"};
  longer.statedSize = 20;
  Entry shorter{"shorter.txt", "twelve bytes"};
  shorter.statedSize = 5;
  Entry shorterDeflated{"shorter-deflated.txt", "twelve bytes"};
  shorterDeflated.deflate = true;
  shorterDeflated.statedSize = 5;
  Entry crc{"crc.txt", "data"};
  crc.damageCrc = true;
  const fs::path archive = sandbox / "a.zip";
  zipbuilder::Write(archive,
                    {longer, shorter, shorterDeflated, crc, Entry{"blocker/inner.txt", "x"},
                     Entry{"link/x.txt", "y"}, Entry{"../up.txt", "z"}, Entry{"dot/.", "d"},
                     Entry{std::string("nul\0.txt", 8), "n"}, Entry{"fine.txt", "fine"}});

  zip::TUnzarvo reader;
  std::map<std::string, std::string> causes;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> crcs;
  reader.OnBadCRC = [&](zip::TUnzarvo& r, std::uint32_t calc, std::uint32_t stored, int index) {
    causes[r.GetEntryFullName(index)] = r.MessageText();
    crcs[r.GetEntryFullName(index)] = {calc, stored};
  };
  reader.OnSkippingFile = [&](zip::TUnzarvo& r, zip::TSkipReason, const std::string&, int index,
                              bool&) { causes[r.GetEntryFullName(index)] = r.MessageText(); };
  reader.OnEndUnZip = [&](zip::TUnzarvo& r, int, const std::string&) {
    EXPECT_EQ(r.MessageText(), "");
  };
  reader.SetZipName(archive.string());
  reader.SetDestDir(dest.string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 1);

  char crcText[64];
  std::snprintf(crcText, sizeof crcText, "bad CRC %08x (should be %08x)",
                static_cast<unsigned>(zipbuilder::Crc32("data")),
                static_cast<unsigned>(zipbuilder::Crc32("data") ^ 0x5A5A5A5A));
  const std::map<std::string, std::string> expected = {
      {"longer.txt", "The data decode to 12 bytes, not the 20 the header gives"},
      {"shorter.txt", "The data decode to more than the 5 bytes the header gives"},
      {"shorter-deflated.txt", "The data decode to more than the 5 bytes the header gives"},
      {"crc.txt", crcText},
      {"blocker/inner.txt", "Cannot open folder " + dest.string() + "/blocker (Not a directory)"},
      {"link/x.txt", "A symbolic link stands in the way: " + dest.string() + "/link"},
      // A refused name says which of its components is refused.
      {"../up.txt", "The stored name " + dest.string() +
                        "/../up.txt holds a \"..\" component, which could lead outside the "
                        "destination folder"},
      {"dot/.", "The stored name " + dest.string() +
                    "/dot/. holds a \".\" component, which names no file of its own"},
      {std::string("nul\0.txt", 8), "The stored name " + dest.string() +
                                        "/nul\\x00.txt holds a NUL byte, which ends a name "
                                        "where the system reads it"},
  };
  EXPECT_EQ(causes, expected);
  // Equal CRCs: the sizes are what differs.
  EXPECT_EQ(crcs["longer.txt"].first, crcs["longer.txt"].second);
}

}  // namespace

namespace {

// zipprobe's lines give the reader's causes, and a failed load is said once.
TEST(ExtractRun, ZipprobeSaysEachCauseOnce) {
  const fs::path zipprobe = testsupport::BinaryDir() / "bin" / "zipprobe";
  if (!fs::exists(zipprobe)) GTEST_SKIP() << "zipprobe is not built";
  using testsupport::RunCommand;
  using testsupport::ShellQuote;
  TempDir sandbox;
  Entry longer{"longer.txt", "twelve bytes"};
  longer.statedSize = 20;
  const fs::path archive = sandbox / "a.zip";
  zipbuilder::Write(archive, {longer, Entry{"blocker/inner.txt", "x"}});
  fs::create_directories(sandbox / "out");
  WriteFile(sandbox / "out/blocker", "a file where a folder belongs");
  const std::string extract = ShellQuote(zipprobe.string()) + " extract ";
  const auto damaged = RunCommand(extract + ShellQuote(archive.string()) + " " +
                                  ShellQuote((sandbox / "out").string()) + " 2>&1");
  EXPECT_EQ(testsupport::SplitLines(damaged.output),
            (std::vector<std::string>{
                "fail longer.txt: The data decode to 12 bytes, not the 20 the header gives",
                "fail blocker/inner.txt: cannot create " +
                    (sandbox / "out/blocker/inner.txt").string() + ": Cannot open folder " +
                    (sandbox / "out/blocker").string() + " (Not a directory)"}));

  // A cut archive: its directory is gone.
  const std::string bytes = ReadFile(archive);
  WriteFile(sandbox / "cut.zip", bytes.substr(0, bytes.size() - 30));
  const auto cut = RunCommand(extract + ShellQuote((sandbox / "cut.zip").string()) + " " +
                              ShellQuote((sandbox / "out").string()) + " 2>&1");
  EXPECT_EQ(testsupport::SplitLines(cut.output),
            std::vector<std::string>{"ENotAZipFile: Not a valid zip file!"});
  EXPECT_NE(cut.exitCode, 0);
}

}  // namespace
