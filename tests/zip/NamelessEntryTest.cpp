// An entry whose stored name is empty names neither a file nor a folder:
// its data would be written nowhere. Testing and extracting fail it with
// that reason and count it as not done, and its neighbours come out whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ZipBuilder.h"
#include "support/TestSupport.h"
#include "zip/TUnzarvo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using zipbuilder::Entry;

const std::string kReason = "The stored name is empty, which names no file";

// Every path below the folder, relative to it.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> paths;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    paths.push_back(item.path().lexically_relative(folder).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

Entry Deflated(Entry entry) {
  entry.deflate = true;
  return entry;
}

struct Shape {
  const char* what;
  Entry nameless;
};

const std::vector<Shape> kShapes = {
    {"stored, eight bytes", Entry{"", "12345678"}},
    {"deflated", Deflated(Entry{"", std::string(5000, 'n')})},
    {"no data", Entry{"", ""}},
    {"from MS-DOS", Entry{"", "12345678", 0, 0x20}},
    {"a folder's attributes", Entry{"", "12345678", 3, 040755u << 16 | 0x10}},
};

TEST(NamelessEntry, TestingAndExtractingFailItWithTheReasonAndWriteNothingForIt) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.what);
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    zipbuilder::Write(archive,
                      {Entry{"a.txt", "alpha"}, shape.nameless, Entry{"z/b.txt", "bravo"}});
    std::map<std::string, std::string> failures;  // by stored name
    int ended = 0;
    zip::TUnzarvo reader;
    reader.OnSkippingFile = [&](zip::TUnzarvo& r, zip::TSkipReason reason, const std::string&,
                                int index, bool&) {
      EXPECT_EQ(reason, zip::srCreateError);
      failures[r.GetEntryFullName(index)] = r.MessageText();
    };
    reader.OnBadCRC = [&](zip::TUnzarvo& r, std::uint32_t, std::uint32_t, int index) {
      failures[r.GetEntryFullName(index)] = r.MessageText();
    };
    reader.OnEndUnZip = [&](zip::TUnzarvo&, int, const std::string&) { ++ended; };
    reader.SetZipName(archive.string());
    reader.LoadDirectory();
    ASSERT_EQ(reader.GetEntryCount(), 3);  // listed, as unzip -l lists it
    const std::map<std::string, std::string> expected = {{"", kReason}};

    // Testing the whole archive, and the entry alone.
    reader.DoAll = true;
    EXPECT_FALSE(reader.VerifyEntry(-1));
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(ended, 2);
    failures.clear();
    EXPECT_FALSE(reader.VerifySelected(1));
    EXPECT_EQ(failures, expected);
    EXPECT_TRUE(reader.VerifySelected(0));

    // Extracting, with and without the stored folders, every entry or by
    // pattern: the entry is never counted, and nothing is written for it.
    for (const bool recreate : {true, false}) {
      for (const bool all : {true, false}) {
        SCOPED_TRACE(std::string(recreate ? "folders" : "flat") + (all ? ", all" : ", *"));
        const fs::path out = dir / "out";
        fs::remove_all(out);
        failures.clear();
        ended = 0;
        reader.SetDestDir(out.string());
        reader.RecreateDirs = recreate;
        reader.DoAll = all;
        if (!all) reader.SetFilesList({"*"});
        EXPECT_EQ(reader.ExtractFiles(), 2);
        EXPECT_EQ(failures, expected);
        EXPECT_EQ(ended, 2);
        EXPECT_EQ(Tree(out), recreate ? (std::vector<std::string>{"a.txt", "z", "z/b.txt"})
                                      : (std::vector<std::string>{"a.txt", "b.txt"}));
      }
    }

    // The entry alone, as a restore of one file extracts it.
    failures.clear();
    fs::remove_all(dir / "out");
    EXPECT_EQ(reader.ExtractEntry(1), 0);
    EXPECT_EQ(reader.MessageText(), kReason);
    EXPECT_EQ(failures, expected);
    EXPECT_FALSE(fs::exists(dir / "out") && !fs::is_empty(dir / "out"));
  }
}

// zipprobe, as a user would run it: testing exits non-zero, extraction says
// "fail" for the nameless entry with the reason.
TEST(NamelessEntry, ZipprobeFailsItByName) {
  const fs::path zipprobe = testsupport::BinaryDir() / "bin" / "zipprobe";
  if (!fs::exists(zipprobe)) GTEST_SKIP() << "zipprobe is not built";
  TempDir dir;
  const fs::path archive = dir / "a.zip";
  zipbuilder::Write(archive, {Entry{"a.txt", "alpha"}, Entry{"", "12345678"}});
  const std::string probe = ShellQuote(zipprobe.string());

  const auto tested = RunCommand(probe + " test " + ShellQuote(archive.string()) + " 2>&1");
  EXPECT_NE(tested.exitCode, 0);
  EXPECT_EQ(testsupport::SplitLines(tested.output),
            (std::vector<std::string>{"zipprobe: : skipped (" + kReason + ")", "1"}));

  const auto extracted = RunCommand(probe + " extract " + ShellQuote(archive.string()) + " " +
                                    ShellQuote((dir / "out").string()) + " 2>&1");
  EXPECT_NE(extracted.exitCode, 0);
  EXPECT_EQ(testsupport::SplitLines(extracted.output),
            (std::vector<std::string>{"ok a.txt", "fail : " + kReason}));
  EXPECT_EQ(Tree(dir / "out"), std::vector<std::string>{"a.txt"});
}

}  // namespace
