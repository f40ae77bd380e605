// Multi-part archives: the parts come through OnGetNextDisk, in disk order,
// and a part that cannot be had ends the run clearly instead of asking for
// ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RawZip.h"
#include "ZipBuilder.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"
#include "zip/TUnzarvo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using zipbuilder::Entry;

// Hands out the parts of a set by number and remembers what was asked.
struct PartScript {
  std::vector<std::string> parts;  // part n is parts[n - 1]
  std::vector<int> asked;

  void Attach(zip::TUnzarvo& reader) {
    reader.OnGetNextDisk = [this](zip::TUnzarvo&, int disk, std::string& name) {
      asked.push_back(disk);
      name = disk >= 1 && disk <= static_cast<int>(parts.size()) ? parts[disk - 1] : "";
    };
  }
};

// A reader that takes its archives for spanned disks, as it does on a
// removable drive.
class SpanReader : public zip::TUnzarvo {
 public:
  zip::TMultiMode GetMultiMode() const override { return zip::mmSpan; }
};

std::vector<Entry> SampleEntries() {
  // Noise, so that deflate keeps it about as long and it spans parts.
  std::string big(70000, '\0');
  std::uint32_t state = 12345;
  for (char& c : big) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  Entry deflated{"dir/big.bin", big};
  deflated.deflate = true;
  Entry commented{"note.txt", "a note"};
  commented.comment = "entry comment";
  return {Entry{"a.txt", "first"}, deflated, commented, Entry{"dir/sub/z.txt", "last"}};
}

// Writes the sample set in parts of partSize bytes, named NAME.001 and up.
std::vector<std::string> WriteParts(const fs::path& folder, std::size_t partSize,
                                    const std::string& comment = {}) {
  const auto bytes = zipbuilder::Build(SampleEntries(), partSize, comment);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char extension[32];
    std::snprintf(extension, sizeof extension, ".%03zu", i + 1);
    names.push_back((folder / ("set" + std::string(extension))).string());
    zipbuilder::Save(names.back(), bytes[i]);
  }
  return names;
}

void ExpectSampleExtracted(const fs::path& out) {
  for (const Entry& e : SampleEntries()) EXPECT_EQ(ReadFile(out / e.name), e.data) << e.name;
}

TEST(MultiPart, PartsFromTheHandlerExtractInDiskOrderWithHeadersCutAnywhere) {
  // Part sizes that cut local headers, data, central headers and names.
  for (const std::size_t partSize : {97u, 1000u, 30000u}) {
    TempDir dir;
    PartScript script;
    script.parts = WriteParts(dir.path(), partSize);
    zip::TUnzarvo reader;
    script.Attach(reader);
    reader.SetZipName(script.parts.back());
    reader.SetDestDir((dir / "out").string());
    reader.RecreateDirs = true;
    reader.DoAll = true;
    reader.SortMode = zip::ByName;  // read in disk order all the same
    std::vector<std::string> order;
    reader.OnEndUnZip = [&](zip::TUnzarvo& r, int index, const std::string&) {
      order.push_back(r.GetEntryFullName(index));
    };
    reader.LoadDirectory();
    ASSERT_EQ(reader.GetEntryCount(), 4);
    ASSERT_GT(reader.GetDiskCount(), 1);
    script.asked.clear();
    EXPECT_EQ(reader.ExtractFiles(), 4) << partSize;
    ExpectSampleExtracted(dir / "out");
    EXPECT_EQ(order,
              (std::vector<std::string>{"a.txt", "dir/big.bin", "note.txt", "dir/sub/z.txt"}));
    // Each part once, in turn.
    ASSERT_FALSE(script.asked.empty());
    EXPECT_EQ(script.asked.front(), 1);
    for (std::size_t i = 1; i < script.asked.size(); ++i) {
      EXPECT_EQ(script.asked[i], script.asked[i - 1] + 1) << partSize;
    }
    // The view keeps the caller's order.
    EXPECT_EQ(reader.GetEntryFullName(0), "a.txt");
    EXPECT_EQ(reader.GetEntryFullName(1), "dir/big.bin");
    EXPECT_EQ(reader.GetEntryFullName(2), "dir/sub/z.txt");
  }
}

TEST(MultiPart, CommentsAreReadWhileTheirPartIsAtHand) {
  TempDir dir;
  PartScript script;
  script.parts = WriteParts(dir.path(), 500, "the archive comment");
  zip::TUnzarvo reader;
  script.Attach(reader);
  reader.SetZipName(script.parts.back());
  reader.LoadDirectory();
  const auto asked = script.asked.size();
  EXPECT_EQ(reader.GetArchiveComment(), "the archive comment");
  EXPECT_EQ(reader.GetEntryComment(2), "entry comment");
  EXPECT_EQ(script.asked.size(), asked);
  EXPECT_EQ(reader.GetDiskCount(), static_cast<int>(script.parts.size()));
}

TEST(MultiPart, TheConfigurationFileListsTheSetWithoutItsLastPart) {
  TempDir dir;
  const std::size_t partSize = 20000;
  const auto parts = WriteParts(dir.path(), partSize, "set comment");
  ASSERT_GE(parts.size(), 3u);
  // The configuration file holds the directory and end record as the
  // archive does, with the archive's own offsets and disk numbers.
  std::string all;
  for (const auto& part : parts) all += ReadFile(part);
  const auto end = all.rfind("PK\x05\x06");
  const std::size_t directory = rawzip::U16(all, end + 6) * partSize + rawzip::U32(all, end + 16);
  zipbuilder::Save(dir / "set.zfc", all.substr(directory));
  fs::remove(parts.back());

  zip::TUnzarvo reader;
  PartScript script;
  script.Attach(reader);
  reader.SetZipName(parts.front());
  reader.LoadDirectory();
  ASSERT_EQ(reader.GetEntryCount(), 4);
  EXPECT_EQ(reader.GetEntryFullName(3), "dir/sub/z.txt");
  EXPECT_EQ(reader.GetArchiveComment(), "set comment");
  EXPECT_EQ(reader.GetEntryComment(2), "entry comment");
  EXPECT_EQ(reader.GetDiskCount(), static_cast<int>(parts.size()));
  EXPECT_TRUE(script.asked.empty());
}

TEST(MultiPart, TheBuiltInHandlerNamesNumberedPartFiles) {
  TempDir dir;
  const auto parts = WriteParts(dir.path(), 20000);
  zip::TUnzarvo reader;
  reader.SetZipName(parts.back());
  reader.SetDestDir((dir / "out").string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 4);
  ExpectSampleExtracted(dir / "out");
  std::string name = "/x/backup.zip";
  reader.DefaultGetNextDisk(reader, 2, name);
  EXPECT_EQ(name, "/x/backup.002");
}

TEST(MultiPart, AMissingPartFileEndsTheRunOnceAndKeepsWhatWasExtracted) {
  TempDir dir;
  PartScript script;
  script.parts = WriteParts(dir.path(), 20000);
  ASSERT_GE(script.parts.size(), 3u);
  // The handler keeps naming a part that is not there, as the built-in one
  // does for a split archive.
  const std::string missing = script.parts[1];
  fs::rename(missing, missing + ".gone");
  zip::TUnzarvo reader;
  script.Attach(reader);
  reader.SetZipName(script.parts.back());
  reader.SetDestDir((dir / "out").string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  int completed = -1;
  reader.OnUnZipComplete = [&](zip::TUnzarvo&, int count) { completed = count; };
  try {
    reader.ExtractFiles();
    ADD_FAILURE() << "the run went on without its part";
  } catch (const zip::EUserCanceled& error) {
    EXPECT_STREQ(error.what(), "User canceled loading new disk.");
  }
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(ReadFile(dir / "out/a.txt"), "first");
  EXPECT_FALSE(fs::exists(dir / "out/dir/big.bin"));
  EXPECT_EQ(std::count(script.asked.begin(), script.asked.end(), 2), 1);

  // A handler that gives up ends the run with the same words.
  PartScript cancel;
  zip::TUnzarvo second;
  cancel.Attach(second);
  second.SetZipName(script.parts.back());
  second.SetDestDir((dir / "out2").string());
  second.DoAll = true;
  EXPECT_THROW(second.ExtractFiles(), zip::EUserCanceled);
}

TEST(MultiPart, ASpannedDiskIsAskedForAgainUntilItIsThere) {
  TempDir dir;
  const auto parts = WriteParts(dir.path(), 20000);
  std::vector<int> asked;
  SpanReader reader;
  // The user puts in the wrong disk twice before the right one.
  int wrongAnswers = 0;
  reader.OnGetNextDisk = [&](zip::TUnzarvo&, int disk, std::string& name) {
    asked.push_back(disk);
    if (disk == 1 && wrongAnswers < 2) {
      ++wrongAnswers;
      name = (dir / "not-in-the-drive.001").string();
    } else {
      name = parts[static_cast<std::size_t>(disk - 1)];
    }
  };
  reader.SetZipName(parts.back());
  reader.SetDestDir((dir / "out").string());
  reader.RecreateDirs = true;
  reader.DoAll = true;
  EXPECT_EQ(reader.ExtractFiles(), 4);
  ExpectSampleExtracted(dir / "out");
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 1), 3);

  // Nobody at the keyboard: the built-in prompt cannot be answered.
  SpanReader headless;
  headless.SetZipName(parts.back());
  headless.SetDestDir((dir / "out3").string());
  headless.DoAll = true;
  try {
    headless.ExtractFiles();
    ADD_FAILURE() << "no disk could have been inserted";
  } catch (const zip::EUserCanceled& error) {
    EXPECT_STREQ(error.what(), "User canceled loading new disk.");
  }
}

TEST(MultiPart, TheDiskPromptNamesTheDiskAndItsCancelEndsTheRun) {
  TempDir dir;
  const auto parts = WriteParts(dir.path(), 20000);
  // A user at the keyboard who reads the disk prompt and cancels it.
  testsupport::ScriptedUiScope user;
  user->Answer(platform::IDCANCEL);
  SpanReader reader;
  reader.SetZipName(parts.back());
  reader.SetDestDir((dir / "out").string());
  reader.DoAll = true;
  std::string message;
  try {
    reader.ExtractFiles();
  } catch (const zip::EUserCanceled& error) {
    message = error.what();
  }
  EXPECT_EQ(message, "User canceled loading new disk.");
  ASSERT_EQ(user->Texts().size(), 1u);
  EXPECT_EQ(user->Texts().front(), "Please insert disk 1 of the multi-disk set.");
}

// Split sets made by other programs (parts NAME.z01, NAME.z02, ..., NAME.zip)
// extract as Info-ZIP extracts the same set joined into one file.
TEST(MultiPart, SplitSetsOfOtherProgramsExtractAsUnzipExtractsThem) {
  const auto fixtures = testsupport::ZipFixturesDir();
  if (!fixtures) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  if (!testsupport::HaveProgram("zip") || !testsupport::HaveProgram("unzip")) {
    GTEST_SKIP() << "zip or unzip not found";
  }
  struct Set {
    std::string last;
    int parts;
  };
  const std::vector<Set> sets = {
      {"commons-compress/split-infozip/split_zip_created_by_zip.zip", 3},
      {"commons-compress/split-winrar/split_zip_created_by_winrar.zip", 3},
      {"sharpcompress/Infozip.nocomp.multi.zip", 2},
      {"sharpcompress/WinZip26.nocomp.multi.zip", 2},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.last);
    TempDir dir;
    const fs::path last = *fixtures / set.last;
    PartScript script;
    for (int n = 1; n < set.parts; ++n) {
      char extension[32];
      std::snprintf(extension, sizeof extension, ".z%02d", n);
      script.parts.push_back(fs::path(last).replace_extension(extension).string());
    }
    script.parts.push_back(last.string());
    zip::TUnzarvo reader;
    script.Attach(reader);
    int bad = 0;
    reader.OnBadCRC = [&](zip::TUnzarvo&, std::uint32_t, std::uint32_t, int) { ++bad; };
    reader.SetZipName(last.string());
    reader.SetDestDir((dir / "ours").string());
    reader.RecreateDirs = true;
    reader.DoAll = true;
    const int count = reader.ExtractFiles();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(count, reader.GetEntryCount());

    const fs::path joined = dir / "joined.zip";
    using testsupport::ShellQuote;
    ASSERT_EQ(testsupport::RunCommand("zip -q -s 0 " + ShellQuote(last.string()) + " --out " +
                                      ShellQuote(joined.string()))
                  .exitCode,
              0);
    // 1: warnings only (one set's local and central names differ).
    ASSERT_LE(testsupport::RunCommand("unzip -qq -o " + ShellQuote(joined.string()) + " -d " +
                                      ShellQuote((dir / "unzip").string()))
                  .exitCode,
              1);
    // Names from the Unicode path extra field, which unzip reads and this
    // reader does not, differ; the bytes of every file are the same.
    auto contents = [](const fs::path& folder, std::vector<std::string>* asciiNames) {
      std::vector<std::string> all;
      for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        all.push_back(ReadFile(item.path()));
        const std::string name = item.path().lexically_relative(folder).string();
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (asciiNames && ascii) asciiNames->push_back(name);
      }
      std::sort(all.begin(), all.end());
      return all;
    };
    std::vector<std::string> names;
    const auto theirs = contents(dir / "unzip", &names);
    EXPECT_EQ(contents(dir / "ours", nullptr), theirs);
    EXPECT_FALSE(theirs.empty());
    for (const auto& name : names) EXPECT_TRUE(fs::exists(dir / "ours" / name)) << name;
  }
}

}  // namespace
