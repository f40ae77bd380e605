// Rebuilding damaged archives: what survives, what is left out, and that the
// damaged file is only ever replaced by a complete archive.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RawZip.h"
#include "ZipBuilder.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"
#include "zip/TZarvo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ExpectToolsAccept;
using testsupport::HaveProgram;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::TextOfSize;
using testsupport::WriteFile;
using zipbuilder::Entry;

struct Source {
  std::string name;
  std::string contents;
};

// Deflated text, a stored incompressible file, an empty file and a file in
// a folder.
const std::vector<Source> kSources = {
    {"first.txt", TextOfSize(40000, 1)},
    {"noise.bin", RandomBytes(30000, 7)},
    {"empty.txt", ""},
    {"docs/second.txt", TextOfSize(60000, 3)},
    {"docs/third.txt", TextOfSize(9000, 5)},
};

// One entry's name and where its bytes end in the archive (local header,
// data and descriptor).
struct Extent {
  std::string name;
  std::size_t end = 0;
};

std::vector<Extent> Extents(const std::string& archive) {
  std::vector<Extent> extents;
  for (const rawzip::Entry& e : rawzip::ReadEntries(archive)) {
    std::size_t end = e.dataOffset + e.compressedSize;
    if (e.flags & 8) end += archive.compare(end, 4, "PK\x07\x08") == 0 ? 16 : 12;
    extents.push_back({e.name, end});
  }
  return extents;
}

// The raw data bytes of every entry, by name.
std::map<std::string, std::string> RawData(const std::string& archive) {
  std::map<std::string, std::string> data;
  for (const rawzip::Entry& e : rawzip::ReadEntries(archive))
    data[e.name] = archive.substr(e.dataOffset, e.compressedSize);
  return data;
}

std::vector<std::string> EntryNames(const std::string& archive) {
  std::vector<std::string> names;
  for (const rawzip::Entry& e : rawzip::ReadEntries(archive)) names.push_back(e.name);
  return names;
}

class Repair : public ::testing::Test {
 protected:
  // Writes the sources below the work folder and archives them with the
  // writer (or with Info-ZIP when asked), answering the archive's bytes.
  std::string MakeArchive(const std::string& password = {}, bool withInfoZip = false) {
    std::vector<std::string> names;
    for (const Source& s : kSources) {
      fs::create_directories((dir / "src" / s.name).parent_path());
      WriteFile(dir / "src" / s.name, s.contents);
      names.push_back((dir / "src" / s.name).string());
    }
    if (withInfoZip) {
      std::string command =
          "cd " + ShellQuote((dir / "src").string()) + " && zip -q " + ShellQuote(archive.string());
      for (const Source& s : kSources) command += " " + ShellQuote(s.name);
      const auto made = RunCommand(command);
      EXPECT_EQ(made.exitCode, 0) << made.output;
    } else {
      zip::TZarvo writer;
      writer.ZipPassword = password;
      writer.SetRootDir((dir / "src").string());
      writer.SetRelativePaths(true);
      writer.SetZipName(archive.string());
      writer.SetFilesList(names);
      EXPECT_EQ(writer.CompressFiles(), static_cast<int>(kSources.size()));
    }
    return ReadFile(archive);
  }

  std::string Contents(const std::string& name) const {
    for (const Source& s : kSources)
      if (s.name == name) return s.contents;
    ADD_FAILURE() << "no source " << name;
    return {};
  }

  // Every entry of the fixed archive is one of the expected ones, with its
  // original data bytes and its original contents as unzip extracts them.
  void ExpectKeptIntact(const fs::path& fixed, const std::string& original,
                        const std::vector<std::string>& expected,
                        const std::string& password = {}) {
    const std::string bytes = ReadFile(fixed);
    EXPECT_EQ(EntryNames(bytes), expected);
    const auto before = RawData(original);
    const auto after = RawData(bytes);
    for (const auto& [name, data] : after) {
      ASSERT_TRUE(before.count(name)) << name;
      EXPECT_TRUE(data == before.at(name)) << name << ": data bytes differ";
    }
    ExpectToolsAccept(fixed, password);
    if (!HaveProgram("unzip")) return;
    for (const std::string& name : expected) {
      const auto printed =
          RunCommand("unzip -p " + (password.empty() ? "" : "-P " + ShellQuote(password) + " ") +
                     ShellQuote(fixed.string()) + " " + ShellQuote(name) + " 2>/dev/null");
      EXPECT_TRUE(printed.output == Contents(name)) << name << ": contents differ";
    }
  }

  TempDir dir;
  fs::path archive = dir / "backup.vmq";
  fs::path fixed = dir / "fixed.vmq";
};

TEST_F(Repair, ACutArchiveKeepsEveryEntryThatLiesWhollyBeforeTheCut) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  // Made by another program, so that nothing of this writer's habits helps.
  const std::string original = MakeArchive({}, true);
  const std::vector<Extent> extents = Extents(original);
  ASSERT_EQ(extents.size(), kSources.size());
  const std::size_t centralStart = extents.back().end;

  struct Cut {
    const char* label;
    std::size_t length;
  };
  const std::vector<Cut> cuts = {
      {"inside the second entry's data", extents[1].end - 100},
      {"right after the third entry", extents[2].end},
      {"inside the fourth entry's local header", extents[2].end + 12},
      {"inside the last entry's name", extents[3].end + 32},
      {"at the central directory", centralStart},
      {"inside the central directory", centralStart + 60},
      {"inside the end record", original.size() - 10},
      {"nothing cut", original.size()},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.label);
    WriteFile(archive, original.substr(0, cut.length));
    fs::remove(fixed);
    std::vector<std::string> expected;
    for (const Extent& e : extents)
      if (e.end <= cut.length) expected.push_back(e.name);

    zip::TZarvo writer;
    EXPECT_EQ(writer.RepairArchive(archive.string(), fixed.string()), 0);
    ExpectKeptIntact(fixed, original, expected);
    // The damaged file is left as it was, and the fixed one is now loaded.
    EXPECT_EQ(ReadFile(archive).size(), cut.length);
    EXPECT_EQ(writer.GetZipName(), fixed.string());
    EXPECT_EQ(writer.GetEntryCount(), static_cast<int>(expected.size()));
  }
}

TEST_F(Repair, NothingUsableLeavesTheDamagedFileAlone) {
  const std::string original = MakeArchive();
  // Cut inside the first local header: no entry is left to rebuild from.
  for (const std::size_t length : {std::size_t{4}, std::size_t{20}}) {
    SCOPED_TRACE(length);
    WriteFile(archive, original.substr(0, length));
    zip::TZarvo writer;
    EXPECT_THROW(writer.RepairArchive(archive.string(), archive.string()), zip::EBadZipFile);
    EXPECT_EQ(ReadFile(archive), original.substr(0, length));
  }
}

TEST_F(Repair, ADamagedCentralDirectoryIsRebuiltFromTheLocalHeaders) {
  const std::string original = MakeArchive();
  const std::size_t centralStart = Extents(original).back().end;
  const std::size_t endRecord = original.rfind("PK\x05\x06");
  struct Damage {
    const char* label;
    std::function<void(std::string&)> apply;
  };
  const std::vector<Damage> damages = {
      {"central headers overwritten",
       [&](std::string& a) {
         for (std::size_t i = centralStart; i < endRecord; i += 7) a[i] = '\x5a';
       }},
      {"end record signature lost", [&](std::string& a) { a[endRecord + 1] = 'X'; }},
      {"directory offset wrong",
       [&](std::string& a) { a[endRecord + 16] = static_cast<char>(a[endRecord + 16] + 3); }},
  };
  std::vector<std::string> all;
  for (const Source& s : kSources) all.push_back(s.name);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    std::string damaged = original;
    damage.apply(damaged);
    WriteFile(archive, damaged);
    zip::TZarvo writer;
    writer.RepairArchive(archive.string(), fixed.string());
    ExpectKeptIntact(fixed, original, all);
  }
}

TEST_F(Repair, InPlaceDropsTheDamagedEntryAndReplacesTheFileByOneRename) {
  const std::string original = MakeArchive();
  std::vector<rawzip::Entry> entries = rawzip::ReadEntries(original);
  // A byte flipped in the middle of a deflated entry's data.
  std::string damaged = original;
  const rawzip::Entry& victim = entries[3];
  ASSERT_EQ(victim.method, 8);
  damaged[victim.dataOffset + victim.compressedSize / 2] ^= 0x55;
  WriteFile(archive, damaged);
  struct stat before {};
  ASSERT_EQ(::stat(archive.c_str(), &before), 0);

  zip::TZarvo writer;
  writer.SetFilesList({"kept/one", "kept/two"});
  writer.RepairArchive(archive.string(), archive.string());

  std::vector<std::string> expected;
  for (const Source& s : kSources)
    if (s.name != victim.name) expected.push_back(s.name);
  ExpectKeptIntact(archive, original, expected);
  // A new file took the name in one step; nothing else is left in the folder.
  struct stat after {};
  ASSERT_EQ(::stat(archive.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  std::vector<std::string> files;
  for (const auto& item : fs::directory_iterator(dir.path()))
    if (item.is_regular_file()) files.push_back(item.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"backup.vmq"});
  EXPECT_EQ(writer.GetFilesList(), (std::vector<std::string>{"kept/one", "kept/two"}));
}

TEST_F(Repair, EntriesWhoseDataReachIntoOthersAreLeftOutAndTheRestKept) {
  // A stored entry's size one byte too large in both headers: its data
  // reach into the next entry's local header.
  const std::string original = MakeArchive();
  const std::vector<rawzip::Entry> entries = rawzip::ReadEntries(original);
  const rawzip::Entry& victim = entries[1];
  ASSERT_EQ(victim.method, 0);
  std::string damaged = original;
  const std::string size = zipbuilder::Le32(victim.compressedSize + 1);
  damaged.replace(victim.localOffset + 18, 4, size);
  for (std::size_t at = damaged.find("PK\x01\x02"); at != std::string::npos;
       at = damaged.find("PK\x01\x02", at + 4)) {
    if (damaged.compare(at + 46, victim.name.size(), victim.name) == 0)
      damaged.replace(at + 20, 4, size);
  }
  const std::string shared = TextOfSize(50000, 9);
  const std::string chain = zipbuilder::QuotedChain(4, shared);
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> kept;
    std::vector<std::pair<std::string, std::string>> leftOut;  // name, cause
  } cases[] = {
      {"a size too large",
       damaged,
       {"first.txt", "empty.txt", "docs/second.txt", "docs/third.txt"},
       {{"noise.bin", "the data of \"noise.bin\" reach into \"empty.txt\""}}},
      // Each copied on its own, the entries would fill the disk; the last
      // one reaches into no other and is all that stays.
      {"entries quoting the next one's header",
       chain,
       {"q3.txt"},
       {{"q0.txt", "the data of \"q0.txt\" reach into \"q1.txt\""},
        {"q1.txt", "the data of \"q1.txt\" reach into \"q2.txt\""},
        {"q2.txt", "the data of \"q2.txt\" reach into \"q3.txt\""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(archive, c.bytes);
    fs::remove(fixed);
    zip::TZarvo writer;
    writer.RepairArchive(archive.string(), fixed.string());
    std::vector<std::pair<std::string, std::string>> leftOut;
    for (const auto& entry : writer.RepairLeftOut()) leftOut.emplace_back(entry.name, entry.cause);
    for (auto& [name, cause] : leftOut) {
      EXPECT_EQ(cause.rfind("Entries of the archive overlap: ", 0), 0u) << cause;
      cause.erase(0, std::string("Entries of the archive overlap: ").size());
    }
    EXPECT_EQ(leftOut, c.leftOut);
    EXPECT_EQ(EntryNames(ReadFile(fixed)), c.kept);
    if (c.bytes == damaged) ExpectKeptIntact(fixed, original, c.kept);
  }
  // The entry kept of the chain holds the shared bytes once.
  ExpectToolsAccept(fixed);
  const auto data = RawData(ReadFile(fixed));
  EXPECT_TRUE(data.at("q3.txt") == shared);
}

TEST_F(Repair, EntriesThatCannotBeTestedForWantOfThePasswordAreKept) {
  const std::string original = MakeArchive("secret");
  const std::vector<Extent> extents = Extents(original);
  // Cut inside the fourth entry: the first three stay whole.
  WriteFile(archive, original.substr(0, extents[3].end - 50));
  int askedForPassword = 0;
  zip::TZarvo writer;  // no password, and a handler that has none either
  writer.OnBadPassword = [&](zip::TUnzarvo&, int, std::string&) { ++askedForPassword; };
  writer.RepairArchive(archive.string(), fixed.string());
  EXPECT_GT(askedForPassword, 0);
  ExpectKeptIntact(fixed, original, {kSources[0].name, kSources[1].name, kSources[2].name},
                   "secret");
}

// With the password that opens the other entries, an entry whose data fail
// their CRC is damaged; without it, or with a wrong one, no entry can be
// tested and all are kept.
TEST_F(Repair, AnEncryptedEntryThatFailsWithTheRightPasswordIsLeftOut) {
  const std::vector<Source> sources = {
      {"one.txt", TextOfSize(5000, 1)}, {"two.txt", TextOfSize(6000, 2)}, {"three.txt", "three"}};
  std::vector<std::string> names;
  for (const Source& s : sources) {
    WriteFile(dir / s.name, s.contents);
    names.push_back((dir / s.name).string());
  }
  {
    zip::TZarvo writer;
    writer.ZipPassword = "pw";
    writer.SetZipName(archive.string());
    writer.SetFilesList(names);
    ASSERT_EQ(writer.CompressFiles(), 3);
  }
  std::string damaged = ReadFile(archive);
  const rawzip::Entry second = rawzip::ReadEntries(damaged)[1];
  ASSERT_EQ(second.name, "two.txt");
  ASSERT_TRUE(second.flags & 1);
  damaged[second.dataOffset + second.compressedSize / 2] ^= 0x55;
  WriteFile(archive, damaged);

  struct Case {
    const char* password;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"pw", {"one.txt", "three.txt"}},
      {"", {"one.txt", "two.txt", "three.txt"}},
      {"wrong", {"one.txt", "two.txt", "three.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    fs::remove(fixed);
    zip::TZarvo writer;
    writer.ZipPassword = c.password;
    writer.RepairArchive(archive.string(), fixed.string());
    const std::string bytes = ReadFile(fixed);
    EXPECT_EQ(EntryNames(bytes), c.kept);
    if (c.kept.size() == 2) ExpectToolsAccept(fixed, "pw");
    EXPECT_EQ(ReadFile(archive), damaged);
  }
}

// Folders, empty ones too, are entries of their own: the repair keeps them
// whether the directory is read or rebuilt from the local headers.
TEST_F(Repair, FolderEntriesAreKept) {
  const std::uint32_t folder = (040755u << 16) | 0x10;
  const std::string whole =
      zipbuilder::Build({Entry{"docs/", "", 3, folder}, Entry{"docs/a.txt", "alpha"},
                         Entry{"empty/", "", 3, folder}, Entry{"b.txt", "bravo"}})
          .front();
  const std::vector<std::string> all = {"docs/", "docs/a.txt", "empty/", "b.txt"};
  WriteFile(archive, whole);
  {
    zip::TZarvo writer;
    writer.RepairArchive(archive.string(), fixed.string());
    EXPECT_EQ(EntryNames(ReadFile(fixed)), all);
    ExpectToolsAccept(fixed);
  }
  // The directory cut off: the entries come from the local headers.
  WriteFile(archive, whole.substr(0, whole.find(std::string("PK\x01\x02", 4))));
  fs::remove(fixed);
  {
    class PicksTheArchive : public platform::UiHook {
     public:
      explicit PicksTheArchive(std::string name) : name_(std::move(name)) {}
      std::optional<std::string> PromptForFile(const platform::FilePrompt&) override {
        return name_;
      }

     private:
      std::string name_;
    };
    platform::InstallUiHook(std::make_shared<PicksTheArchive>(archive.string()));
    zip::TZarvo writer;
    writer.SetZipName((dir / "other.zip").string());
    writer.RepairArchive("", fixed.string());
    platform::InstallUiHook(nullptr);
    EXPECT_EQ(EntryNames(ReadFile(fixed)), all);
    ExpectToolsAccept(fixed);
  }
  const fs::path out = dir / "out";
  zip::TUnzarvo reader;
  reader.SetZipName(fixed.string());
  reader.SetDestDir(out.string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 4);
  EXPECT_TRUE(fs::is_directory(out / "empty"));
  EXPECT_EQ(ReadFile(out / "docs" / "a.txt"), "alpha");
}

TEST_F(Repair, AFailedRebuildLeavesBothFilesAndTheFileList) {
  const std::string original = MakeArchive();
  const std::string damaged = original.substr(0, original.size() - 30);
  WriteFile(archive, damaged);
  const fs::path nowhere = dir / "missing-folder" / "fixed.vmq";
  zip::TZarvo writer;
  writer.SetFilesList({"a.txt", "b.txt"});
  EXPECT_ANY_THROW(writer.RepairArchive(archive.string(), nowhere.string()));
  EXPECT_EQ(ReadFile(archive), damaged);
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_EQ(writer.GetFilesList(), (std::vector<std::string>{"a.txt", "b.txt"}));
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dir.path()))
    if (item.is_regular_file() && item.path().parent_path() == dir.path()) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left beside the archive
}

// A set in parts is refused as a part is, by whichever of its files it is
// named: its entries lie in other files than the one named, and it cannot
// be rewritten as one file. None of its sound entries is called damaged.
TEST_F(Repair, ASetInPartsIsRefusedAsOnePartOfItWhicheverFileNamesIt) {
  MakeArchive();
  const fs::path base = dir / "set" / "backup.zip";
  fs::create_directories(base.parent_path());
  {
    zip::TZarvo writer;
    writer.SetRootDir((dir / "src").string());
    writer.SetRelativePaths(true);
    writer.MultiZipInfo.BlockSize = writer.MultiZipInfo.FirstBlockSize = 16384;
    writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
    writer.SetMultiMode(zip::mmBlocks);
    writer.SetZipName(base.string());
    writer.SetFilesList({(dir / "src" / "*").string()});
    ASSERT_EQ(writer.CompressFiles(), static_cast<int>(kSources.size()));
  }
  std::map<fs::path, std::string> files;
  for (const auto& item : fs::directory_iterator(base.parent_path()))
    files[item.path()] = ReadFile(item.path());
  const fs::path configuration = fs::path(base).replace_extension(".zfc");
  char lastExtension[16];
  std::snprintf(lastExtension, sizeof lastExtension, ".%03zu", files.size() - 1);
  const fs::path last = fs::path(base).replace_extension(lastExtension);
  ASSERT_GE(files.size(), 4u);
  ASSERT_TRUE(files.count(configuration));
  ASSERT_TRUE(files.count(last));
  {
    // Every entry of the set is sound.
    zip::TUnzarvo reader;
    reader.SetZipName(configuration.string());
    reader.LoadDirectory();
    ASSERT_EQ(reader.GetEntryCount(), static_cast<int>(kSources.size()));
    for (int i = 0; i < reader.GetEntryCount(); ++i) EXPECT_TRUE(reader.VerifySelected(i)) << i;
  }

  const auto expectRefused = [&](const fs::path& named) {
    SCOPED_TRACE(named.filename().string());
    zip::TZarvo writer;
    EXPECT_EQ(testsupport::ErrorMessage<zip::EBadZipFile>(
                  [&] { writer.RepairArchive(named.string(), named.string()); }),
              "The archive is one part of a multi-part set: it cannot be repaired");
    EXPECT_TRUE(writer.RepairLeftOut().empty());
    for (const auto& [path, bytes] : files) EXPECT_TRUE(ReadFile(path) == bytes) << path;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(base.parent_path())) ++count;
    EXPECT_EQ(count, files.size());
  };
  const fs::path first = fs::path(base).replace_extension(".001");
  const fs::path second = fs::path(base).replace_extension(".002");
  for (const fs::path& named : {configuration, first, second, last}) expectRefused(named);

  // Without the configuration file the first parts hold no end record, as
  // an archive cut short holds none: the set's last part tells them apart.
  fs::remove(configuration);
  files.erase(configuration);
  for (const fs::path& named : {first, second, last}) expectRefused(named);
}

// A set made by Info-ZIP's zip -s: parts NAME.z01, NAME.z02, ... and NAME.zip.
// The first part begins with the split marker and has no end record, as a
// cut archive has none; the middle ones begin inside an entry's data. Each
// part is refused with the reason, by its name or picked by the user, and
// every file of the set stays as it was.
TEST_F(Repair, EachPartOfASetMadeByZipIsRefused) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  const fs::path set = dir / "set";
  fs::create_directories(set / "src");
  for (int i = 1; i <= 9; ++i)
    WriteFile(set / "src" / ("f" + std::to_string(i) + ".bin"), RandomBytes(30000, i));
  const auto made =
      RunCommand("cd " + ShellQuote(set.string()) + " && zip -q -s 64k set.zip src/*");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  fs::remove_all(set / "src");
  std::map<fs::path, std::string> files;
  for (const auto& item : fs::directory_iterator(set)) files[item.path()] = ReadFile(item.path());
  ASSERT_GE(files.size(), 3u);  // NAME.z01, at least one more NAME.zNN, NAME.zip
  ASSERT_EQ(files[set / "set.z01"].compare(0, 4, "PK\x07\x08"), 0);

  testsupport::ScriptedUiScope ui;
  for (const auto& [part, bytes] : files) {
    SCOPED_TRACE(part.filename().string());
    {
      zip::TZarvo writer;
      EXPECT_EQ(testsupport::ErrorMessage<zip::EBadZipFile>(
                    [&] { writer.RepairArchive(part.string(), part.string()); }),
                "The archive is one part of a multi-part set: it cannot be repaired");
      EXPECT_TRUE(writer.RepairLeftOut().empty());
    }
    {
      // Picked by the user, to be rebuilt under another name.
      zip::TZarvo writer;
      writer.SetZipName((set / "other.zip").string());
      ui->ChooseFile(part.string());
      EXPECT_EQ(testsupport::ErrorMessage<zip::EBadZipFile>(
                    [&] { writer.RepairArchive("", fixed.string()); }),
                "The archive is one part of a multi-part set: it cannot be repaired");
    }
    EXPECT_FALSE(fs::exists(fixed));
    std::map<fs::path, std::string> now;
    for (const auto& item : fs::directory_iterator(set)) now[item.path()] = ReadFile(item.path());
    EXPECT_TRUE(now == files);
  }
}

class RepairPrompts : public Repair {
 protected:
  std::vector<platform::FilePrompt> Asked() const {
    std::vector<platform::FilePrompt> asked;
    for (const auto& prompt : ui->Prompts()) asked.push_back(prompt.file);
    return asked;
  }
  testsupport::ScriptedUiScope ui;
};

TEST_F(RepairPrompts, WithoutNamesTheUserPicksBothFilesAndMayCancelEither) {
  const std::string original = MakeArchive();
  const std::string truncated = original.substr(0, Extents(original)[2].end + 5);
  WriteFile(archive, truncated);
  const std::vector<std::string> firstThree = {kSources[0].name, kSources[1].name,
                                               kSources[2].name};

  // Cancelling the choice of the damaged archive changes nothing.
  {
    zip::TZarvo writer;
    writer.SetZipName((dir / "other.vmq").string());
    ui->Cancel(testsupport::PromptKind::OpenFile);
    EXPECT_EQ(writer.RepairArchive("", fixed.string()), 0);
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0].title, "Open a Zip File");
    EXPECT_EQ(Asked()[0].initialFolder, dir.path().string() + "/");
    EXPECT_FALSE(fs::exists(fixed));
  }
  // Cancelling the target leaves the damaged archive loaded and tested; a
  // second repair uses that directory as it is and asks only for the target.
  {
    ui->ClearPrompts();
    zip::TZarvo writer;
    ui->ChooseFile(archive.string()).Cancel(testsupport::PromptKind::OpenFile);
    EXPECT_EQ(writer.RepairArchive("", ""), 0);
    ASSERT_EQ(Asked().size(), 2u);
    EXPECT_EQ(Asked()[1].title, "Select a new name for the fixed file.");
    EXPECT_EQ(Asked()[1].filter, "Zip Files (*.ZIP)");
    EXPECT_FALSE(Asked()[1].mustExist);
    EXPECT_FALSE(fs::exists(fixed));
    EXPECT_EQ(writer.GetZipName(), archive.string());
    EXPECT_EQ(writer.GetEntryCount(), 3);

    ui->ClearPrompts();
    ui->ChooseFile(fixed.string());
    EXPECT_EQ(writer.RepairArchive("", ""), 0);
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked()[0].title, "Select a new name for the fixed file.");
    ExpectKeptIntact(fixed, original, firstThree);
    EXPECT_EQ(ReadFile(archive), truncated);
  }
}

TEST(RepairFixtures, DamagedPublicArchivesComeOutClean) {
  const auto fixtures = testsupport::ZipFixturesDir();
  if (!fixtures) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  const fs::path probe = testsupport::BinaryDir() / "bin" / "zipprobe";
  if (!fs::exists(probe)) GTEST_SKIP() << "zipprobe is not built";
  // The entries the repair keeps ("-" when nothing usable is left and the
  // file stays as it was) and the password unzip needs for the result.
  struct Case {
    const char* archive;
    const char* entries;
    const char* password;
  };
  const std::vector<Case> cases = {
      // Bad CRCs and a broken deflate stream are dropped; the encrypted
      // entry passes with the password unzip is given.
      {"libzip/broken.zip", "storedok deflateok cryptok", "crypt"},
      {"libzip/testfile-truncated.zip", "testfile.txt", ""},
      {"libzip/incons-cdoffset.zip", "a", ""},
      {"libzip/incons-central-magic-bad.zip", "a", ""},
      {"libzip/incons-eocd-magic-bad.zip", "a", ""},
      {"libzip/incons-file-count-high.zip", "a", ""},
      // Local and central headers disagree: the rebuilt local header
      // follows the central one, which matches the data.
      {"libzip/incons-local-compsize-smaller.zip", "aaaaaaaaa", ""},
      {"libzip/incons-local-crc.zip", "a", ""},
      {"libzip/incons-data.zip", "-", ""},
      {"libzip/incons-local-magic-bad.zip", "-", ""},
      {"libzip/bogus.zip", "-", ""},
      {"yauzl/bad-central-header-signature.zip", "a.txt b.txt", ""},
      {"yauzl/bad-local-header-signature.zip", "a.txt", ""},
      {"yauzl/eocd-signature-damaged.zip", "a.txt b.txt", ""},
      {"yauzl/deflate-invalid-code-lengths.zip", "-", ""},
      {"yauzl/deflate-too-many-symbols.zip", "-", ""},
      // A method without a decoder here (Deflate64) cannot be tested; it is
      // kept. "+" gives only the count.
      {"commons-compress/COMPRESS-380-dd.zip", "+5", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path damaged = dir / "damaged.zip";
    const fs::path fixed = dir / "fixed.zip";
    fs::remove(damaged);
    fs::remove(fixed);
    fs::copy_file(*fixtures / c.archive, damaged);
    fs::permissions(damaged, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = ReadFile(damaged);
    const auto run = RunCommand(ShellQuote(probe.string()) + " repair " +
                                ShellQuote(damaged.string()) + " " + ShellQuote(fixed.string()));
    EXPECT_EQ(ReadFile(damaged), before);
    const std::string expected = c.entries;
    if (expected == "-") {
      EXPECT_NE(run.exitCode, 0) << run.output;
      EXPECT_FALSE(fs::exists(fixed));
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> names = EntryNames(ReadFile(fixed));
    if (expected[0] == '+') {
      EXPECT_EQ(run.output, expected.substr(1) + "\n");
      EXPECT_EQ(names.size(), std::stoul(expected.substr(1)));
    } else {
      std::string joined;
      for (const auto& n : names) joined += (joined.empty() ? "" : " ") + n;
      EXPECT_EQ(joined, expected);
      EXPECT_EQ(run.output, std::to_string(names.size()) + "\n");
    }
    // Python's zipfile has no Deflate64.
    ExpectToolsAccept(fixed, c.password, expected[0] != '+');
  }
}

}  // namespace

namespace {

// Names rebuilt from the local headers alone come back as they were
// written: a UTF-8 name and a name holding a backslash.
TEST(RepairNames, NamesRebuiltFromLocalHeadersExtractAsWritten) {
  TempDir dir;
  const std::vector<std::string> names = {"\xe6\x97\xa5\xe6\x9c\xac.txt", "back\\slash.txt",
                                          "plain.txt"};
  std::vector<std::string> list;
  fs::create_directories(dir / "src");
  for (const auto& name : names) {
    WriteFile(dir / "src" / name, "bytes of " + name);
    list.push_back((dir / "src" / name).string());
  }
  const fs::path archive = dir / "a.zip";
  {
    zip::TZarvo writer;
    writer.SetZipName(archive.string());
    writer.SetFilesList(list);
    ASSERT_EQ(writer.CompressFiles(), 3);
  }
  // Cut where the central directory starts.
  const std::string whole = ReadFile(archive);
  WriteFile(dir / "cut.zip", whole.substr(0, whole.find(std::string("PK\x01\x02", 4))));
  zip::TZarvo repair;
  repair.RepairArchive((dir / "cut.zip").string(), (dir / "fixed.zip").string());

  std::vector<fs::path> outputs = {dir / "ours"};
  zip::TUnzarvo reader;
  reader.SetZipName((dir / "fixed.zip").string());
  reader.SetDestDir(outputs[0].string());
  reader.DoAll = true;
  ASSERT_EQ(reader.ExtractFiles(), 3);
  if (HaveProgram("unzip")) {
    outputs.push_back(dir / "unzip");
    const auto unzipped =
        RunCommand("LC_ALL=C.UTF-8 unzip -q " + ShellQuote((dir / "fixed.zip").string()) + " -d " +
                   ShellQuote(outputs[1].string()));
    ASSERT_EQ(unzipped.exitCode, 0) << unzipped.output;
  }
  for (const auto& out : outputs) {
    for (const auto& name : names) {
      ASSERT_TRUE(fs::is_regular_file(out / name)) << out << " " << name;
      EXPECT_EQ(ReadFile(out / name), "bytes of " + name) << name;
      EXPECT_NE(fs::status(out / name).permissions() & fs::perms::owner_read, fs::perms::none);
    }
  }
}

}  // namespace
