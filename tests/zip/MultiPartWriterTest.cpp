// Archives written in parts: numbered part files with the configuration
// file beside them, and spanned disks changed in one drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/TemporaryFiles.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"
#include "zip/TZarvo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ErrorMessage;
using testsupport::HaveProgram;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::TextOfSize;
using testsupport::WriteFile;

// A tree several 64 KB blocks large; big.bin alone is larger than a block.
const std::map<std::string, std::string>& Tree() {
  static const std::map<std::string, std::string> tree = {
      {"big.bin", RandomBytes(150000, 1)},
      {"notes.txt", TextOfSize(120000)},
      {"empty", ""},
      {"docs/a.bin", RandomBytes(40000, 2)},
      {"docs/deep/b.bin", RandomBytes(70000, 3)},
      {"docs/deep/c.txt", "small"},
  };
  return tree;
}

void MakeTree(const fs::path& root) {
  for (const auto& [name, data] : Tree()) {
    fs::create_directories((root / name).parent_path());
    WriteFile(root / name, data);
  }
}

void ExpectTreeExtracted(const fs::path& out) {
  for (const auto& [name, data] : Tree()) {
    ASSERT_TRUE(fs::exists(out / name)) << name;
    EXPECT_TRUE(ReadFile(out / name) == data) << name;
  }
}

// The tree below source, stored with paths relative to it.
void AddTree(zip::TZarvo& writer, const fs::path& source) {
  writer.SetRootDir(source.string() + "/");
  writer.SetRelativePaths(true);
  writer.SetFilesList({(source / "*").string()});
}

std::string PartName(const fs::path& base, int part) {
  char extension[32];
  std::snprintf(extension, sizeof extension, ".%03d", part);
  return fs::path(base).replace_extension(extension).string();
}

std::vector<std::int64_t> PartSizes(const fs::path& base) {
  std::vector<std::int64_t> sizes;
  for (int part = 1; fs::exists(PartName(base, part)); ++part)
    sizes.push_back(static_cast<std::int64_t>(fs::file_size(PartName(base, part))));
  return sizes;
}

// ------------------------------------------------------------ split archives

TEST(SplitArchive, ATreeInPartsReadsBackThroughTheConfigurationFileAndPasses7z) {
  for (const std::string password : {"", "s3cret"}) {
    SCOPED_TRACE("password '" + password + "'");
    TempDir dir;
    MakeTree(dir / "src");
    const fs::path base = dir / "set" / "backup.zip";
    fs::create_directories(base.parent_path());
    {
      zip::TZarvo writer;
      AddTree(writer, dir / "src");
      writer.ZipPassword = password;
      writer.MultiZipInfo.BlockSize = 65536;
      writer.MultiZipInfo.FirstBlockSize = 65536;
      writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
      writer.SetMultiMode(zip::mmBlocks);
      writer.SetZipName(base.string());
      fs::create_directories(dir / "tmp");
      writer.TempPath = (dir / "tmp").string();
      // Every byte counts twice, read and then copied into the parts; the
      // total still climbs steadily to 100.
      std::vector<int> totals;
      writer.OnTotalPercentDone = [&](zip::TUnzarvo&, int percent) { totals.push_back(percent); };
      EXPECT_EQ(writer.CompressFiles(), static_cast<int>(Tree().size()));
      ASSERT_GE(totals.size(), 20u);
      EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
      EXPECT_EQ(totals.back(), 100);
      // The counting itself gets there, and not long before the end.
      EXPECT_GE(totals[totals.size() - 2], 99);
      EXPECT_LE(std::count(totals.begin(), totals.end(), 100), 4);
      const auto sizes = PartSizes(base);
      ASSERT_GE(sizes.size(), 4u);
      for (const auto size : sizes) EXPECT_LE(size, 65536);
      // The name now is the part that holds the end record.
      EXPECT_EQ(writer.GetZipName(), PartName(base, static_cast<int>(sizes.size())));
      EXPECT_EQ(writer.GetDiskCount(), static_cast<int>(sizes.size()));
      EXPECT_FALSE(fs::exists(base));
      EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
    ASSERT_TRUE(fs::exists(dir / "set" / "backup.zfc"));

    // From the first part, which has no end record: the directory comes
    // from the configuration file, the data from the parts in turn.
    {
      zip::TUnzarvo reader;
      reader.SetZipName(PartName(base, 1));
      reader.ZipPassword = password;
      reader.SetDestDir((dir / "out").string());
      reader.RecreateDirs = true;
      reader.DoAll = true;
      EXPECT_EQ(reader.ExtractFiles(), static_cast<int>(Tree().size()));
      ExpectTreeExtracted(dir / "out");
    }

    // Without its last part the set still lists from the configuration file.
    const auto sizes = PartSizes(base);
    const std::string last = PartName(base, static_cast<int>(sizes.size()));
    fs::rename(last, last + ".away");
    {
      zip::TUnzarvo reader;
      reader.SetZipName(PartName(base, 1));
      reader.LoadDirectory();
      EXPECT_EQ(reader.GetEntryCount(), static_cast<int>(Tree().size()));
    }
    fs::rename(last + ".away", last);

    // The common naming of other programs: NAME.z01, NAME.z02, ..., NAME.zip.
    if (!HaveProgram("7z")) continue;
    for (std::size_t part = 1; part < sizes.size(); ++part) {
      char extension[32];
      std::snprintf(extension, sizeof extension, ".z%02zu", part);
      fs::rename(PartName(base, static_cast<int>(part)),
                 fs::path(base).replace_extension(extension));
    }
    fs::rename(last, base);
    const auto tested =
        RunCommand("7z t -p" + ShellQuote(password) + " " + ShellQuote(base.string()));
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("Files: " + std::to_string(Tree().size())), std::string::npos)
        << tested.output;
  }
}

// A user may open the set by any of its files; the file opened is not
// taken for the first part.
TEST(SplitArchive, AnyPartOrTheConfigurationFileOpensTheWholeSet) {
  TempDir dir;
  MakeTree(dir / "src");
  const fs::path base = dir / "set" / "backup.zip";
  fs::create_directories(base.parent_path());
  zip::TZarvo writer;
  AddTree(writer, dir / "src");
  writer.MultiZipInfo.BlockSize = writer.MultiZipInfo.FirstBlockSize = 65536;
  writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
  writer.SetMultiMode(zip::mmBlocks);
  writer.SetZipName(base.string());
  ASSERT_EQ(writer.CompressFiles(), static_cast<int>(Tree().size()));
  const int parts = static_cast<int>(PartSizes(base).size());
  ASSERT_GE(parts, 4);

  const std::string opened[] = {
      PartName(base, 1),
      PartName(base, 2),
      PartName(base, parts - 1),
      PartName(base, parts),
      (dir / "set" / "backup.zfc").string(),
  };
  for (const std::string& name : opened) {
    SCOPED_TRACE(name);
    const fs::path out = dir / ("out-" + fs::path(name).extension().string().substr(1));
    zip::TUnzarvo reader;
    reader.SetZipName(name);
    reader.SetDestDir(out.string());
    reader.RecreateDirs = true;
    reader.DoAll = true;
    EXPECT_EQ(reader.ExtractFiles(), static_cast<int>(Tree().size()));
    ExpectTreeExtracted(out);
  }
}

// Two stored files of 100 bytes with one-letter names: local headers of
// 31 bytes, central headers of 47, an end record of 22; 378 bytes in all.
void WriteSmallPair(zip::TZarvo& writer, const fs::path& dir, const fs::path& archive) {
  WriteFile(dir / "a", std::string(100, 'a'));
  WriteFile(dir / "b", std::string(100, 'b'));
  writer.PackLevel = 0;
  writer.SetZipName(archive.string());
  writer.SetFilesList({(dir / "a").string(), (dir / "b").string()});
  writer.CompressFiles();
}

TEST(SplitArchive, PartsAreFilledToTheirBudgetWithEveryHeaderWhole) {
  struct Case {
    const char* what;
    std::int64_t first;
    std::int64_t block;
    std::vector<std::int64_t> parts;  // empty: one plain archive of 378 bytes
    int centralDirDisk;
  };
  const Case cases[] = {
      {"everything fits one part", 378, 1000, {}, 0},
      {"a first part smaller than a header stays empty", 20, 1000, {0, 378}, 1},
      {"a header as large as the room left starts a part", 31, 1000, {0, 378}, 1},
      {"a header one byte short of the room fits", 32, 1000, {32, 346}, 1},
      {"data goes on in the next parts", 131, 100, {131, 100, 78, 69}, 2},
      {"a central header never straddles", 308, 1000, {262, 116}, 1},
      {"a central header that just fits", 309, 1000, {309, 69}, 0},
      {"the end record never straddles", 377, 1000, {356, 22}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path base = dir / "pair.zip";
    zip::TZarvo writer;
    writer.MultiZipInfo.FirstBlockSize = c.first;
    writer.MultiZipInfo.BlockSize = c.block;
    writer.SetMultiMode(zip::mmBlocks);
    WriteSmallPair(writer, dir.path(), base);
    EXPECT_EQ(PartSizes(base), c.parts);
    if (c.parts.empty()) {
      // No part file stays behind a one-part archive.
      EXPECT_EQ(fs::file_size(base), 378u);
      EXPECT_EQ(writer.GetZipName(), base.string());
      continue;
    }
    EXPECT_FALSE(fs::exists(base));
    EXPECT_EQ(writer.EndRecord().ThisDiskNumber, c.parts.size() - 1);
    EXPECT_EQ(writer.EndRecord().CentralDirDisk, c.centralDirDisk);
    EXPECT_EQ(writer.EndRecord().CentralDirSize, 94u);
    // Under the common naming the parts are one archive to other tools.
    if (HaveProgram("7z")) {
      const fs::path common = dir / "common";
      fs::create_directories(common);
      for (std::size_t part = 1; part <= c.parts.size(); ++part) {
        char extension[32];
        std::snprintf(extension, sizeof extension, ".z%02zu", part);
        fs::copy_file(PartName(base, static_cast<int>(part)),
                      common / (part < c.parts.size() ? "pair" + std::string(extension)
                                                      : std::string("pair.zip")));
      }
      const auto tested = RunCommand("7z t " + ShellQuote((common / "pair.zip").string()));
      EXPECT_EQ(tested.exitCode, 0) << tested.output;
    }
  }
}

TEST(SplitArchive, AFailedRunLeavesNoPartsAndAStaleConfigurationFileGoes) {
  TempDir dir;
  const fs::path base = dir / "pair.zip";
  // An earlier set's configuration file no longer describes these parts.
  WriteFile(dir / "pair.zfc", "old");
  zip::TZarvo writer;
  writer.MultiZipInfo.FirstBlockSize = 150;
  writer.MultiZipInfo.BlockSize = 150;
  writer.SetMultiMode(zip::mmBlocks);
  fs::create_directories(dir / "tmp");
  writer.TempPath = (dir / "tmp").string();
  // Named temporary files, so that the one in hand can be seen.
  platform::SetUnnamedTemporaryFiles(false);
  struct Restore {
    ~Restore() { platform::SetUnnamedTemporaryFiles(true); }
  } restore;
  // Cancelled while the second file is read, once its part was started.
  int parts = 0;
  bool dataWaiting = false;
  writer.OnFilePercentDone = [&](zip::TUnzarvo& w, int) {
    dataWaiting = !fs::is_empty(dir / "tmp");
    parts = static_cast<int>(PartSizes(base).size());
    if (parts >= 2) w.RequestCancel();
  };
  EXPECT_EQ(ErrorMessage([&] { WriteSmallPair(writer, dir.path(), base); }),
            "User Aborted Operation");
  EXPECT_GE(parts, 2);
  EXPECT_TRUE(PartSizes(base).empty());
  EXPECT_FALSE(fs::exists(dir / "pair.zfc"));
  EXPECT_FALSE(fs::exists(base));
  // Nor the temporary file that held the data of the file in hand.
  EXPECT_TRUE(dataWaiting);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// ------------------------------------------------------------ spanned disks

// A removable drive: one mount folder that shows the files of the disk in
// it. Taking a disk out moves its files to a shelf.
class StubDrive {
 public:
  StubDrive(const fs::path& root, std::int64_t capacity)
      : mount_(root / "drive"), shelf_(root / "shelf"), capacity_(capacity) {
    fs::create_directories(mount_);
    fs::create_directories(shelf_);
  }
  fs::path Mount() const { return mount_; }
  fs::path Disk(int number) const { return shelf_ / std::to_string(number); }
  int Current() const { return current_; }
  std::int64_t Free() const {
    std::int64_t used = 0;
    for (const auto& item : fs::directory_iterator(mount_))
      used += static_cast<std::int64_t>(item.file_size());
    return capacity_ - used;
  }
  // Puts a file on a disk that is not in the drive.
  void Prepare(int number, const std::string& name, const std::string& data) {
    fs::create_directories(Disk(number));
    WriteFile(Disk(number) / name, data);
  }
  void Insert(int number) {
    if (number == current_) return;
    fs::rename(mount_, Disk(current_));
    if (fs::exists(Disk(number))) {
      fs::rename(Disk(number), mount_);
    } else {
      fs::create_directories(mount_);
    }
    current_ = number;
  }
  // The disk taken out and put back: its file system numbers its files
  // afresh (as FAT does at every mount), while sizes and times stay.
  void Remount() {
    for (const auto& item : fs::directory_iterator(mount_)) {
      const fs::path copy = item.path().string() + ".copy";
      fs::copy_file(item.path(), copy);
      fs::last_write_time(copy, fs::last_write_time(item.path()));
      fs::rename(copy, item.path());
    }
  }
  // Every disk's files as they are now, the one in the drive included.
  fs::path Files(int number) const { return number == current_ ? mount_ : Disk(number); }

 private:
  fs::path mount_;
  fs::path shelf_;
  std::int64_t capacity_;
  int current_ = 1;
};

class StubDriveWriter : public zip::TZarvo {
 public:
  explicit StubDriveWriter(const StubDrive& drive) : drive_(drive) {}

 protected:
  std::int64_t DiskFreeForArchive(const std::string&) const override { return drive_.Free(); }

 private:
  const StubDrive& drive_;
};

// The user at the disk prompts: answers each as a script says and keeps
// their texts.
struct ScopedUi {
  testsupport::ScriptedUiScope user;
  void Answer(std::function<int(const std::string&)> answer) {
    user->AnswerEveryMessage([answer = std::move(answer)](const testsupport::Prompt& prompt) {
      return answer(prompt.text);
    });
  }
  std::vector<std::string> Prompts() const { return user->Texts(); }
};

// The disk number a prompt asks for, or 0 for another message.
int DiskAskedFor(const std::string& text) {
  const std::string head = "Please insert disk ";
  if (text.rfind(head, 0) != 0) return 0;
  return std::stoi(text.substr(head.size()));
}

TEST(SpannedArchive, OnePartPerDiskAndTheDiskJustWrittenIsNeverEmptied) {
  for (const bool remount : {false, true}) {
    SCOPED_TRACE(remount ? "disk 2 taken out and put back" : "disk 2 left in the drive");
    TempDir dir;
    MakeTree(dir / "src");
    StubDrive drive(dir.path(), 60000);
    // Disk 2 still holds an archive of an older set under the same name.
    drive.Prepare(2, "backup.zip", RandomBytes(50000, 9));
    ScopedUi scoped;
    int offeredAgain = 0;
    scoped.Answer([&](const std::string& text) {
      const int disk = DiskAskedFor(text);
      // The first time disk 3 is asked for, the user offers disk 2 again.
      if (disk == 3 && offeredAgain++ == 0) {
        if (remount) drive.Remount();
        return platform::IDOK;
      }
      drive.Insert(disk);
      return platform::IDOK;
    });
    StubDriveWriter writer(drive);
    std::vector<int> prepared;
    writer.OnPrepareNextDisk = [&](zip::TZarvo&, int disk) { prepared.push_back(disk); };
    AddTree(writer, dir / "src");
    writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
    writer.SetMultiMode(zip::mmSpan);
    const std::string archive = (drive.Mount() / "backup.zip").string();
    writer.SetZipName(archive);
    EXPECT_EQ(writer.CompressFiles(), static_cast<int>(Tree().size()));
    EXPECT_EQ(writer.GetZipName(), archive);

    const int disks = writer.GetDiskCount();
    ASSERT_GE(disks, 4);
    std::vector<int> asked;
    for (const auto& text : scoped.Prompts()) asked.push_back(DiskAskedFor(text));
    // Each disk once, disk 3 twice, then disk 1 again for the configuration file.
    std::vector<int> expected;
    for (int disk = 2; disk <= disks; ++disk) {
      expected.push_back(disk);
      if (disk == 3) expected.push_back(3);
    }
    expected.push_back(1);
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(scoped.Prompts().front(), "Please insert disk 2 of the multi-disk set.");
    EXPECT_EQ(prepared.size(), static_cast<std::size_t>(disks - 1));
    EXPECT_EQ(prepared.front(), 2);

    // One part per disk, each within what the disk held; the configuration
    // file on the first.
    for (int disk = 1; disk <= disks; ++disk) {
      ASSERT_TRUE(fs::exists(drive.Files(disk) / "backup.zip")) << disk;
      EXPECT_LE(fs::file_size(drive.Files(disk) / "backup.zip"), 60000u) << disk;
    }
    EXPECT_TRUE(fs::exists(drive.Files(1) / "backup.zfc"));

    // Read back with the disks handed over as asked.
    zip::TUnzarvo reader;
    reader.OnGetNextDisk = [&](zip::TUnzarvo&, int disk, std::string&) { drive.Insert(disk); };
    drive.Insert(disks);
    reader.SetZipName(archive);
    reader.SetDestDir((dir / "out").string());
    reader.RecreateDirs = true;
    reader.DoAll = true;
    EXPECT_EQ(reader.ExtractFiles(), static_cast<int>(Tree().size()));
    ExpectTreeExtracted(dir / "out");
  }
}

TEST(SpannedArchive, CancelKeepsThePartsAlreadyWritten) {
  // The user cancels the prompt for disk 3; or nobody can be asked at all,
  // which must end the run rather than ask for ever.
  for (const int cancelAt : {3, 2}) {
    SCOPED_TRACE(cancelAt == 3 ? "cancelled at disk 3" : "no user to ask");
    TempDir dir;
    MakeTree(dir / "src");
    StubDrive drive(dir.path(), 100000);
    std::optional<ScopedUi> scoped;
    if (cancelAt == 3) {
      scoped.emplace();
      scoped->Answer([&](const std::string& text) {
        const int disk = DiskAskedFor(text);
        if (disk == 3) return platform::IDCANCEL;
        drive.Insert(disk);
        return platform::IDOK;
      });
    }
    StubDriveWriter writer(drive);
    AddTree(writer, dir / "src");
    writer.SetMultiMode(zip::mmSpan);
    writer.SetZipName((drive.Mount() / "backup.zip").string());
    EXPECT_EQ(ErrorMessage<zip::EUserCanceled>([&] { writer.CompressFiles(); }),
              "User canceled Zip operation");
    for (int disk = 1; disk < cancelAt; ++disk) {
      ASSERT_TRUE(fs::exists(drive.Files(disk) / "backup.zip")) << disk;
      EXPECT_EQ(fs::file_size(drive.Files(disk) / "backup.zip"), 100000u) << disk;
    }
    EXPECT_EQ(drive.Current(), cancelAt - 1);
  }
}

TEST(SpannedArchive, TheFirstDiskKeepsRoomForTheConfigurationFileAndMoreAtEveryRun) {
  // Two names, no paths: 2 x 58 + 22 + 2048 bytes kept free on disk 1.
  const std::int64_t reserve = 2 * 58 + 22 + 2048;
  TempDir dir;
  StubDrive drive(dir.path(), reserve + 131);
  ScopedUi scoped;
  scoped.Answer([&](const std::string& text) {
    drive.Insert(DiskAskedFor(text));
    return platform::IDOK;
  });
  StubDriveWriter writer(drive);
  writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
  writer.SetMultiMode(zip::mmSpan);
  WriteSmallPair(writer, dir.path(), drive.Mount() / "pair.zip");
  EXPECT_EQ(writer.MultiZipInfo.SaveOnFirstDisk, reserve);
  // The first file and its data fill what disk 1 may take.
  EXPECT_EQ(fs::file_size(drive.Files(1) / "pair.zip"), 131u);
  EXPECT_EQ(fs::file_size(drive.Files(2) / "pair.zip"), 247u);
  EXPECT_EQ(fs::file_size(drive.Files(1) / "pair.zfc"), 94u + 22u);

  // The reserve is added again: now disk 1 cannot take the first header.
  drive.Insert(1);
  fs::remove(drive.Mount() / "pair.zfc");
  WriteSmallPair(writer, dir.path(), drive.Mount() / "pair.zip");
  EXPECT_EQ(writer.MultiZipInfo.SaveOnFirstDisk, 2 * reserve);
  EXPECT_EQ(fs::file_size(drive.Files(1) / "pair.zip"), 0u);
  EXPECT_EQ(fs::file_size(drive.Files(2) / "pair.zip"), 378u);
}

TEST(SplitArchive, AConfigurationFileThatCannotBeMadeIsShownAndTheArchiveStands) {
  TempDir dir;
  const fs::path base = dir / "pair.zip";
  fs::create_directories(dir / "pair.zfc");  // in the way
  ScopedUi scoped;
  scoped.Answer([](const std::string&) { return platform::IDOK; });
  zip::TZarvo writer;
  writer.MultiZipInfo.FirstBlockSize = 200;
  writer.MultiZipInfo.BlockSize = 200;
  writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
  writer.SetMultiMode(zip::mmBlocks);
  WriteSmallPair(writer, dir.path(), base);
  EXPECT_EQ(scoped.Prompts(),
            std::vector<std::string>{"Unable to create Zip Configuration File to disk"});
  EXPECT_EQ(PartSizes(base).size(), 2u);
  zip::TUnzarvo reader;
  reader.SetZipName(writer.GetZipName());
  reader.LoadDirectory();
  EXPECT_EQ(reader.GetEntryCount(), 2);
}

}  // namespace
