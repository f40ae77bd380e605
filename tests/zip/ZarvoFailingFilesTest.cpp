// The writer against source files that fail or move while it works: one bad
// file is given up alone, with its reason, and the archive stays sound.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FaultInjection.h"
#include "support/TestSupport.h"
#include "zip/TDirSearch.h"
#include "zip/TZarvo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HaveProgram;
using testsupport::RandomBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::TextOfSize;
using testsupport::WriteFile;
using zip::TZarvo;

struct Skipped {
  std::string name;
  zip::TSkipReason reason;
  std::string detail;
};

class FailingFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  int Run(TZarvo& writer, const std::vector<std::string>& names) {
    writer.OnSkippingFile = [&](zip::TUnzarvo& sender, zip::TSkipReason reason,
                                const std::string& name, int, bool&) {
      skipped.push_back({fs::path(name).filename().string(), reason, sender.MessageText()});
    };
    writer.SetZipName(archive);
    std::vector<std::string> list;
    for (const auto& name : names) list.push_back(Path(name));
    writer.SetFilesList(list);
    return writer.CompressFiles();
  }
  std::string Extracted(const std::string& name, const std::string& password = "") {
    const std::string option = password.empty() ? "" : "-P " + ShellQuote(password) + " ";
    return RunCommand("unzip -p " + option + ShellQuote(archive) + " " + name).output;
  }
  bool Sound(const std::string& password = "") {
    const std::string option = password.empty() ? "" : "-P " + ShellQuote(password) + " ";
    return RunCommand("unzip -t " + option + ShellQuote(archive)).exitCode == 0;
  }

  TempDir dir;
  std::string archive = Path("archive.zip");
  std::vector<Skipped> skipped;
};

// An I/O error half way through one file: that file is left out, its
// partial entry with it, and every other file is stored whole.
TEST_F(FailingFiles, AFileFailingInTheMiddleIsLeftOutAlone) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  const std::string text = TextOfSize(300000);
  const std::string noise = RandomBytes(300000, 7);
  struct Case {
    const char* what;
    int packLevel;
    std::string password;
    std::string contents;
    int workers = 0;
  } cases[] = {{"deflated", 6, "", text},
               {"stored", 0, "", text},
               {"incompressible", 9, "", noise},
               {"encrypted", 6, "pw", text},
               // Read in blocks by the workers.
               {"large", 6, "", TextOfSize(2000000), 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(archive);
    skipped.clear();
    WriteFile(Path("first.txt"), "first file");
    WriteFile(Path("bad.bin"), c.contents);
    WriteFile(Path("last.txt"), c.contents.substr(0, 70000));
    TZarvo writer;
    writer.PackLevel = c.packLevel;
    writer.ZipPassword = c.password;
    writer.Workers = c.workers;
    int written = 0;
    {
      testsupport::ReadFault fault(Path("bad.bin"), 150000);
      written = Run(writer, {"first.txt", "bad.bin", "last.txt"});
    }
    EXPECT_EQ(written, 2);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].name, "bad.bin");
    EXPECT_EQ(skipped[0].reason, zip::srReadError);
    EXPECT_NE(skipped[0].detail.find("Input/output error"), std::string::npos) << skipped[0].detail;
    EXPECT_TRUE(Sound(c.password));
    EXPECT_EQ(Extracted("first.txt", c.password), "first file");
    EXPECT_EQ(Extracted("last.txt", c.password), c.contents.substr(0, 70000));
    EXPECT_EQ(RunCommand("unzip -l " + ShellQuote(archive)).output.find("bad.bin"),
              std::string::npos);
  }
}

// A file that moves while it is read is read once more. When it has moved
// again by then, its entry holds what that reading saw, whole and with a
// matching CRC, and the writer says so.
TEST_F(FailingFiles, AFileChangingWhileReadIsReadOnceMore) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  struct Case {
    int changes;  // readings during which the file grows; each reads to its new end
    std::vector<std::string> reported;
  } cases[] = {{0, {}}, {1, {}}, {2, {"moving.txt"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    fs::remove(archive);
    skipped.clear();
    const std::string start = TextOfSize(400000);
    WriteFile(Path("moving.txt"), start);
    WriteFile(Path("steady.txt"), "steady");
    TZarvo writer;
    // The file is changed from the progress events, which come as it is
    // read only when the writer's own thread reads it.
    writer.Workers = 1;
    int changed = 0;
    int last = 1000;
    writer.OnFilePercentDone = [&](zip::TUnzarvo&, int percent) {
      // The first event of each reading (the percentage starts again)
      // appends to the file, past what was read so far.
      if (percent <= last && changed < c.changes) {
        std::ofstream(Path("moving.txt"), std::ios::app) << "more " << changed;
        ++changed;
      }
      last = percent;
    };
    std::vector<std::string> reported;
    writer.OnFileChanged = [&](TZarvo&, const std::string& name) {
      reported.push_back(fs::path(name).filename().string());
    };
    EXPECT_EQ(Run(writer, {"moving.txt", "steady.txt"}), 2);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(reported, c.reported);
    EXPECT_TRUE(Sound());
    const std::string stored = Extracted("moving.txt");
    std::string expected = start;
    for (int i = 0; i < c.changes; ++i) expected += "more " + std::to_string(i);
    EXPECT_EQ(stored, expected);
  }
}

// The same for a small file, which is read whole in one call before it is
// packed, on the writer's own thread or on a worker's: a file that grows
// just as it is read is read once more, and a steady one is read once.
TEST_F(FailingFiles, ASmallFileChangingWhileReadIsReadOnceMore) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  struct Case {
    int changes;
    std::vector<std::string> reported;
    int reads;
  } cases[] = {{0, {}, 1}, {1, {}, 2}, {2, {"small.txt"}, 2}};
  for (const int workers : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "workers " << workers << ", changes " << c.changes);
      fs::remove(archive);
      skipped.clear();
      const std::string start = TextOfSize(3000);
      WriteFile(Path("small.txt"), start);
      WriteFile(Path("steady.txt"), "steady");
      std::atomic<int> reads = 0;
      std::atomic<int> changed = 0;
      TZarvo writer;
      writer.Workers = workers;
      std::vector<std::string> reported;
      writer.OnFileChanged = [&](TZarvo&, const std::string& name) {
        reported.push_back(fs::path(name).filename().string());
      };
      {
        // Each reading starts at 0; the file grows just before it.
        testsupport::ReadWatch watch(Path("small.txt"), [&](std::int64_t position) {
          ++reads;
          if (position == 0 && changed < c.changes) {
            std::ofstream(Path("small.txt"), std::ios::app) << "more " << changed;
            ++changed;
          }
        });
        EXPECT_EQ(Run(writer, {"small.txt", "steady.txt"}), 2);
      }
      EXPECT_TRUE(skipped.empty());
      EXPECT_EQ(reported, c.reported);
      EXPECT_EQ(reads, c.reads);
      EXPECT_TRUE(Sound());
      std::string expected = start;
      for (int i = 0; i < c.changes; ++i) expected += "more " + std::to_string(i);
      EXPECT_EQ(Extracted("small.txt"), expected);
    }
  }
}

// A name holding a NUL byte names no file: neither the file its first part
// names nor a folder walk from there is taken.
TEST_F(FailingFiles, ANameHoldingANulByteNamesNoFile) {
  WriteFile(Path("a.txt"), "a");
  fs::create_directories(Path("sub"));
  WriteFile(Path("sub/b.txt"), "b");
  WriteFile(Path("fine.txt"), "fine");
  const std::string nul(1, '\0');
  TZarvo writer;
  writer.Recurse = true;
  std::vector<std::string> missing;
  writer.OnNoSuchFile = [&](TZarvo&, const std::string& name) { missing.push_back(name); };
  writer.SetZipName(archive);
  writer.SetFilesList({Path("a.txt") + nul + "b", Path("sub") + nul + "x/*.txt", Path("fine.txt")});
  EXPECT_EQ(writer.CompressFiles(), 1);
  EXPECT_EQ(missing,
            (std::vector<std::string>{Path("a.txt") + nul + "b", Path("sub") + nul + "x/*.txt"}));
  EXPECT_TRUE(skipped.empty());
}

TEST_F(FailingFiles, AFolderWalkFromANameHoldingANulByteFindsNothing) {
  fs::create_directories(Path("sub/deeper"));
  WriteFile(Path("sub/deeper/b.txt"), "b");
  zip::TDirSearch search(Path("sub") + std::string(1, '\0') + "x/", true, "*");
  zip::TSearchRec rec;
  std::string name = "unset";
  search.Next(rec, name);
  EXPECT_EQ(name, "");
}

}  // namespace
