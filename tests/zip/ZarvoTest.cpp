/*
 * Exercises the TZarvo archive writer end to end. Each test builds source files in a temporary
 * folder and runs a writer set up through its public fields, setters and event handlers. It then
 * checks the result by reading the archive back with TUnzarvo, by parsing its raw bytes, or by
 * handing it to outside tools such as Python's zipfile, Info-ZIP unzip and zipinfo, and 7z. Tests
 * that need a missing tool, a tmpfs mount or root skip themselves rather than fail. In the
 * WriterRun fixture, Run, Names and Entry all act on the one archive path per test, and each Names
 * or Entry call opens the file afresh and loads its directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawZip.h"
#include "ZipBuilder.h"
#include "support/FaultInjection.h"
#include "support/TestSupport.h"
#include "zip/TZarvo.h"
#include "zip/TZarvoRun.h"
#include "zip/ZipCipher.h"
#include "zip/ZipCrc.h"
#include "zip/ZipUtils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ExpectToolsAccept;
using testsupport::FolderNames;
using testsupport::HaveProgram;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::SetModified;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::TextOfSize;
using testsupport::TinyFileSystem;
using testsupport::WriteFile;
using zip::TZarvo;

// What Python's zipfile sees: name, size, date-time, CRC of the bytes it
// extracts; it also runs testzip.
std::map<std::string, std::string> PythonListing(const fs::path& archive,
                                                 const std::string& password,
                                                 const fs::path& work) {
  // The script is rewritten into the work folder on every call. testzip returns the name of the
  // first bad member, and the script then exits with 2, so the EXPECT below fails and shows the
  // script's output.
  const auto script = work / "listing.py";
  WriteFile(script,
            "import sys, zipfile, zlib\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "if len(sys.argv) > 2: z.setpassword(sys.argv[2].encode())\n"
            "bad = z.testzip()\n"
            "if bad: print('BAD', bad); sys.exit(2)\n"
            "for i in z.infolist():\n"
            "  data = z.read(i)\n"
            "  sys.stdout.buffer.write(('%s\\t%d\\t%s\\t%08x\\n' % (i.filename, i.file_size,\n"
            "      '-'.join(map(str, i.date_time)), zlib.crc32(data))).encode())\n");
  std::string command =
      "python3 " + ShellQuote(script.string()) + " " + ShellQuote(archive.string());
  // The password argument is passed only when it is non-empty, so an empty password means
  // setpassword is never called.
  if (!password.empty()) command += " " + ShellQuote(password);
  const auto result = RunCommand(command);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Each useful line is name, tab, then size, date-time and CRC joined by tabs. The map keys on
  // the name and keeps the rest as one string, so the caller compares all three at once. Lines
  // without a tab are dropped, and a repeated name overwrites the earlier line.
  std::map<std::string, std::string> entries;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) entries[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return entries;
}

// Rebuilds the text Python prints for date_time from the packed DOS value. The year is bits 25 and
// up plus 1980, the month bits 21-24, the day 16-20, the hour 11-15 and the minute 5-10. Seconds
// are bits 0-4 doubled, so a seconds field of 7 prints as 14. Neither side pads with zeros.
std::string DosText(std::time_t when) {
  const std::uint32_t dos = zip::UnixTimeToDosDateTime(when);
  return std::to_string(1980 + (dos >> 25)) + "-" + std::to_string((dos >> 21) & 15) + "-" +
         std::to_string((dos >> 16) & 31) + "-" + std::to_string((dos >> 11) & 31) + "-" +
         std::to_string((dos >> 5) & 63) + "-" + std::to_string((dos & 31) * 2);
}

// One file the matrix test creates under its source folder, with the exact bytes it must later
// find in the archive.
struct SourceFile {
  std::string relative;  // below the source folder
  std::string contents;
};

// Large compressible text, random data of two sizes, an empty file and non-ASCII names in a
// subfolder. Every option case therefore has to store a nested path, non-ASCII names and a
// zero-length entry.
const std::vector<SourceFile> kSources = {
    {"text.txt", TextOfSize(90000)},
    {"random.bin", RandomBytes(70000, 1)},
    {"small-random.bin", RandomBytes(300, 2)},
    {"empty", ""},
    {"sub/caf\xc3\xa9.txt", "caf\xc3\xa9"},
    {"sub/\xd0\xbf\xd1\x80\xd0\xb8.txt", TextOfSize(5000)},
};

// One row of the option matrix. An empty password means no encryption, and action chooses between
// a single run and a two-run update or replace sequence.
struct OptionCase {
  const char* label;
  int level;
  const char* password;
  bool storePaths;
  bool storeVolumes;
  const char* action;  // "new", "update" or "replace"
};

// Makes gtest print the label instead of a byte dump when a parameterized case fails.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.label;
}

class WriterOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(WriterOptions, ArchivesPassTheOtherToolsWithTheirContents) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const OptionCase& c = GetParam();
  TempDir dir;
  const fs::path source = dir / "src";
  // One fixed stamp for every source file, so the expected date-time does not depend on when the
  // test runs.
  const std::time_t stamp = 1600000000;  // 13 September 2020
  for (const auto& file : kSources) {
    // Creates the sub folder for the nested entries before writing into it.
    fs::create_directories((source / file.relative).parent_path());
    WriteFile(source / file.relative, file.contents);
    SetModified(source / file.relative, stamp);
  }
  const fs::path archive = dir / "out" / "backup.vmq";
  fs::create_directories(archive.parent_path());
  const std::string action = c.action;
  std::map<std::string, std::string> contents;  // file -> bytes expected in the archive

  // Builds a fresh writer on each call, so the second run of an update or replace case starts from
  // the archive on disk and not from state left in the first writer. It returns CompressFiles'
  // count of files written.
  auto run = [&](const std::vector<std::string>& names, zip::TZipAction zipAction) {
    TZarvo writer;
    writer.PackLevel = c.level;
    writer.ZipPassword = c.password;
    writer.SetStorePaths(c.storePaths);
    writer.SetStoreVolumes(c.storeVolumes);
    writer.ZipAction = zipAction;
    writer.SetZipName(archive.string());
    std::vector<std::string> list;
    for (const auto& n : names) list.push_back((source / n).string());
    writer.SetFilesList(list);
    return writer.CompressFiles();
  };

  std::vector<std::string> all;
  for (const auto& file : kSources) all.push_back(file.relative);
  if (action == "new") {
    EXPECT_EQ(run(all, zip::zaUpdate), static_cast<int>(all.size()));
  } else {
    // First the older half, then everything with one file changed.
    EXPECT_EQ(run({all[0], all[1], all[4]}, zip::zaUpdate), 3);
    WriteFile(source / all[0], "changed text\n");
    SetModified(source / all[0], stamp + 3600);
    const int expected = action == "update" ? 4 : 6;  // update keeps the two unchanged files
    // Update writes the changed file plus the three files not stored yet, 4 in all. Replace
    // rewrites all six listed files.
    EXPECT_EQ(run(all, action == "update" ? zip::zaUpdate : zip::zaReplace), expected);
  }
  // Read only after the runs, so the expected bytes include file 0's change.
  for (const auto& file : kSources) contents[file.relative] = ReadFile(source / file.relative);

  // Python's zipfile tests it through the listing below.
  ExpectToolsAccept(archive, c.password, false);
  const auto listed = PythonListing(archive, c.password, dir.path());
  std::set<std::string> names;
  for (const auto& [name, line] : listed) names.insert(name);
  std::set<std::string> expectedNames;
  for (const auto& file : kSources) {
    std::string stored = file.relative;
    if (c.storePaths) {
      stored = (source / file.relative).string();
      // With paths stored, the name is the absolute source path. Without volumes its leading slash
      // goes, so /tmp/x/src/text.txt becomes tmp/x/src/text.txt.
      if (!c.storeVolumes) stored.erase(0, 1);
    } else {
      // Without paths only the last component is kept, so files from sub are stored under their
      // bare names.
      stored = fs::path(file.relative).filename().string();
    }
    expectedNames.insert(stored);
    ASSERT_TRUE(listed.count(stored)) << stored;
    const std::string& bytes = contents[file.relative];
    char crc[9];
    // Python prints the CRC as eight lowercase hex digits; %08x gives the same form in nine bytes
    // with the terminator.
    std::snprintf(crc, sizeof crc, "%08x", zipbuilder::Crc32(bytes));
    // Only file 0, and only in the update and replace cases, carries the later stamp.
    const std::time_t when = file.relative == all[0] && action != "new" ? stamp + 3600 : stamp;
    EXPECT_EQ(listed.at(stored), std::to_string(bytes.size()) + "\t" + DosText(when) + "\t" + crc)
        << stored;
  }
  // Catches any entry the writer added beyond the expected ones, which the per-file loop cannot
  // see.
  EXPECT_EQ(names, expectedNames);
}

// Levels 0, 1, 6 and 9 each run with and without a password, with varied path and volume settings.
// The label becomes the test name, so it must stay unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Matrix, WriterOptions,
    ::testing::Values(OptionCase{"stored", 0, "", false, false, "new"},
                      OptionCase{"fast", 1, "", false, false, "new"},
                      OptionCase{"default", 6, "", true, false, "new"},
                      OptionCase{"best", 9, "", true, true, "new"},
                      OptionCase{"storedPassword", 0, "s3cret", false, false, "new"},
                      OptionCase{"fastPassword", 1, "s3cret", true, false, "new"},
                      OptionCase{"defaultPassword", 6, "pa ss", true, true, "new"},
                      OptionCase{"bestPassword", 9, "s3cret", false, false, "new"},
                      OptionCase{"update", 6, "", true, false, "update"},
                      OptionCase{"updatePassword", 9, "s3cret", false, false, "update"},
                      OptionCase{"replace", 1, "", true, true, "replace"},
                      OptionCase{"replacePassword", 0, "s3cret", true, false, "replace"}),
    [](const auto& info) { return std::string(info.param.label); });

// Entries of an archive made by Info-ZIP zip, carried over by an update.
TEST(Writer, UpdatingAnArchiveMadeByZipKeepsItsEntriesIntact) {
  if (!HaveProgram("zip") || !HaveProgram("unzip") || !HaveProgram("zipinfo"))
    GTEST_SKIP() << "zip, unzip and zipinfo are needed";
  TempDir dir;
  const fs::path source = dir / "src";
  fs::create_directories(source);
  // Two names that differ only in case check that the update keeps both entries instead of merging
  // them.
  WriteFile(source / "Readme.txt", "mixed case\n");
  WriteFile(source / "README.TXT", "upper case\n");
  WriteFile(source / "na\xc3\xafve.txt", TextOfSize(3000));
  WriteFile(source / "data.bin", RandomBytes(70000, 3));
  const fs::path archive = dir / "made-by-zip.zip";
  // Through a pipe zip cannot seek back, so it writes data descriptors.
  const auto made =
      RunCommand("cd " + ShellQuote(source.string()) +
                 " && zip -q - Readme.txt README.TXT na\xc3\xafve.txt data.bin | cat > " +
                 ShellQuote(archive.string()));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // Both listings are taken before the update, so the carried-over entries can be compared exactly
  // afterwards.
  const auto namesBefore = RunCommand("zipinfo -1 " + ShellQuote(archive.string())).output;
  const auto verboseBefore = RunCommand("zipinfo -v " + ShellQuote(archive.string())).output;
  // The test is about entries that use data descriptors. If zip did not write them, nothing below
  // would cover carrying that flag over, so the test stops here.
  ASSERT_NE(verboseBefore.find("extended local header:                          yes"),
            std::string::npos)
      << "the fixture lacks data descriptors";

  WriteFile(dir / "added.txt", "added later\n");
  TZarvo writer;
  writer.SetZipName(archive.string());
  writer.SetFilesList({(dir / "added.txt").string()});
  // Default settings update the archive found at the name; only added.txt is new, hence a count of
  // 1.
  EXPECT_EQ(writer.CompressFiles(), 1);

  const auto tested = RunCommand("unzip -t " + ShellQuote(archive.string()));
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  // The new entry must come after all the old ones, which keep their old order.
  EXPECT_EQ(RunCommand("zipinfo -1 " + ShellQuote(archive.string())).output,
            namesBefore + "added.txt\n");
  for (const char* name : {"Readme.txt", "README.TXT", "na\xc3\xafve.txt", "data.bin"}) {
    // 2>/dev/null keeps unzip's messages out of the output that is compared with the file's bytes.
    const auto extracted = RunCommand("unzip -p " + ShellQuote(archive.string()) + " " +
                                      ShellQuote(name) + " 2>/dev/null");
    EXPECT_EQ(extracted.output, ReadFile(source / name)) << name;
  }
  // The carried-over entries keep their flags (the data descriptor bit) and host.
  const auto verboseAfter = RunCommand("zipinfo -v " + ShellQuote(archive.string())).output;
  // The search resumes one byte after each hit, so overlapping matches are counted as well.
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(verboseAfter, "extended local header:                          yes"),
            count(verboseBefore, "extended local header:                          yes"));
  // The number of 'Unix' mentions stands in for each entry keeping its host system.
  EXPECT_EQ(count(verboseAfter, "Unix"), count(verboseBefore, "Unix"));
  if (HaveProgram("7z")) {
    EXPECT_EQ(RunCommand("7z t " + ShellQuote(archive.string())).exitCode, 0);
  }
}

TEST(Writer, AFullFileSystemKeepsThePreviousArchive) {
  TempDir dir;
  // A helper binary in the build folder, driven here with create and create --update.
  const fs::path zipprobe = testsupport::BinaryDir() / "bin" / "zipprobe";
  if (!fs::exists(zipprobe)) GTEST_SKIP() << "zipprobe is not built";
  const fs::path folder = dir / "archives";
  fs::create_directories(folder);
  WriteFile(dir / "small.txt", "small\n");
  // 2 MiB of random data, far beyond the file-size limit set below, so the update's write must
  // fail.
  WriteFile(dir / "big.bin", RandomBytes(2 << 20, 4));
  const fs::path archive = folder / "a.zip";
  ASSERT_EQ(RunCommand(ShellQuote(zipprobe.string()) + " create " + ShellQuote(archive.string()) +
                       " " + ShellQuote((dir / "small.txt").string()))
                .exitCode,
            0);
  // The archive's bytes before the failed update; they must come back unchanged.
  const std::string previous = ReadFile(archive);

  // A file-size limit in a child process, with the signal ignored, so that
  // writes fail with EFBIG: room is not what is missing.
  const auto limited = RunCommand(
      "sh -c " + ShellQuote("trap '' XFSZ; ulimit -f 512; exec " + ShellQuote(zipprobe.string()) +
                            " create --update " + ShellQuote(archive.string()) + " " +
                            ShellQuote((dir / "big.bin").string())));
  EXPECT_NE(limited.exitCode, 0) << limited.output;
  EXPECT_NE(limited.output.find("Stream write error (write: File too large)"), std::string::npos)
      << limited.output;
  // The failed update must leave the old archive byte for byte.
  EXPECT_EQ(ReadFile(archive), previous);
  // No temporary file may be left beside the archive.
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"a.zip"});

  // A 256 KiB tmpfs, too small for a 2 MiB file, so here the failure really is a lack of room.
  TinyFileSystem tiny(dir / "tiny", 256 * 1024);
  if (!tiny.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs privileges)";
  const fs::path onTiny = dir / "tiny" / "b.zip";
  TZarvo writer;
  writer.SetZipName(onTiny.string());
  writer.SetFilesList({(dir / "small.txt").string()});
  ASSERT_EQ(writer.CompressFiles(), 1);
  const std::string before = ReadFile(onTiny);
  TZarvo again;
  // Level 0 stores the data as it is, so its size cannot fall below what the tmpfs holds.
  again.PackLevel = 0;
  again.SetZipName(onTiny.string());
  again.SetFilesList({(dir / "big.bin").string()});
  // Lack of room gets its own exception type, unlike the EFBIG case above, which only gave a
  // stream write error message.
  EXPECT_THROW(again.CompressFiles(), zip::ENotEnoughRoom);
  EXPECT_EQ(ReadFile(onTiny), before);
  EXPECT_EQ(FolderNames(dir / "tiny"), std::vector<std::string>{"b.zip"});
}

// Each reason the system gives for a write it refused, for a new archive
// (the write fails in the middle of a large file) and for an update (the
// one write at the end): "Not enough room" only where room is what is
// missing, and the system's reason always. Nothing is left behind, and the
// updated archive stands as it was.
TEST(Writer, AFailedWriteSaysWhatTheSystemSaid) {
  // Only ENOSPC and EDQUOT are reported as lack of room; every other errno is a stream write
  // error. Both kinds end with strerror's text in parentheses after 'write:'.
  const struct {
    int error;
    const char* leadIn;
  } cases[] = {
      {ENOSPC, "Not enough room to write archive"},
      {EDQUOT, "Not enough room to write archive"},
      {EFBIG, "Stream write error"},
      {EIO, "Stream write error"},
      {EROFS, "Stream write error"},
  };
  TempDir dir;
  const fs::path folder = dir / "archives";
  fs::create_directories(folder);
  WriteFile(dir / "small.txt", "small\n");
  // 3 MiB, so a write into the new archive fails in the middle of the file.
  WriteFile(dir / "big.bin", RandomBytes(3 << 20, 7));
  const fs::path updated = folder / "updated.zip";
  {
    TZarvo writer;
    writer.SetZipName(updated.string());
    writer.SetFilesList({(dir / "small.txt").string()});
    ASSERT_EQ(writer.CompressFiles(), 1);
  }
  const std::string previous = ReadFile(updated);
  for (const auto& [error, leadIn] : cases) {
    const std::string expected = std::string(leadIn) + " (write: " + std::strerror(error) + ")";
    for (const char* file : {"big.bin", "small.txt"}) {
      SCOPED_TRACE(std::string(std::strerror(error)) + ", " + file);
      // small.txt is already in updated.zip, so that pass is an update; big.bin goes to a new
      // archive.
      const bool update = std::string(file) == "small.txt";
      TZarvo writer;
      writer.SetZipName((update ? updated : folder / "new.zip").string());
      writer.SetFilesList({(dir / file).string()});
      std::string message;
      {
        // The fault is held only around CompressFiles, so the reads that check the result run
        // without it.
        const testsupport::WriteFault fault(folder, error);
        try {
          // A run that does not throw leaves message empty, and the comparison below then fails.
          writer.CompressFiles();
        } catch (const std::exception& failure) {
          message = failure.what();
        }
      }
      EXPECT_EQ(message, expected);
      EXPECT_EQ(ReadFile(updated), previous);
      // Neither new.zip nor any temporary file may be left in the folder.
      EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"updated.zip"});
    }
  }
}

// ---------------------------------------------------------------- behaviours

class WriterRun : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Creates parent folders, writes the bytes and sets the time. The default is the same fixed
  // stamp, so repeated Make calls keep dates equal unless a later time is given.
  void Make(const std::string& name, const std::string& contents, std::time_t when = 1600000000) {
    fs::create_directories(fs::path(Path(name)).parent_path());
    WriteFile(Path(name), contents);
    SetModified(Path(name), when);
  }
  int Run(TZarvo& writer, const std::vector<std::string>& names) {
    writer.SetZipName(archive);
    std::vector<std::string> list;
    for (const auto& n : names)
      list.push_back(n.find_first_of("*?|>") == 0 || n[0] == '/' ? n : Path(n));
    writer.SetFilesList(list);
    return writer.CompressFiles();
  }
  // Runs with a writer left at its defaults.
  int Run(const std::vector<std::string>& names) {
    TZarvo writer;
    return Run(writer, names);
  }
  // Entries in directory order, read with a new reader each time so the list reflects the file on
  // disk.
  std::vector<std::string> Names() {
    zip::TUnzarvo reader;
    reader.SetZipName(archive);
    reader.LoadDirectory();
    std::vector<std::string> names;
    for (int i = 0; i < reader.GetEntryCount(); ++i) names.push_back(reader.GetEntryFullName(i));
    return names;
  }
  zip::TZipHeaderInfo Entry(const std::string& name) {
    zip::TUnzarvo reader;
    reader.SetZipName(archive);
    reader.LoadDirectory();
    for (int i = 0; i < reader.GetEntryCount(); ++i)
      if (reader.GetEntryFullName(i) == name) return reader.GetEntry(i);
    // Records a non-fatal failure and returns an empty header, so the calling test goes on with
    // its other checks.
    ADD_FAILURE() << "no entry " << name;
    return {};
  }

  TempDir dir;
  // The archive the fixture's helpers use; a test may reassign it before running.
  std::string archive = Path("archive.zip");
};

TEST_F(WriterRun, UpdateReplacesOnlyByANewerFile) {
  Make("a.txt", "one");
  Make("b.txt", "two");
  ASSERT_EQ(Run({"a.txt", "b.txt"}), 2);
  TZarvo writer;
  std::vector<std::pair<zip::TUpdateAction, int>> updates;
  // Records every decision the writer reports for an existing entry, with that entry's index.
  writer.OnUpdate = [&](TZarvo&, zip::TUpdateAction action, int index) {
    updates.push_back({action, index});
  };
  EXPECT_EQ(Run(writer, {"a.txt", "b.txt"}), 0);  // same dates: both kept
  EXPECT_EQ(updates, (std::vector<std::pair<zip::TUpdateAction, int>>{{zip::uaKeeping, 0},
                                                                      {zip::uaKeeping, 1}}));
  // Ten seconds later, well past the DOS time's two-second step, so b.txt now counts as newer.
  Make("b.txt", "two, newer", 1600000010);
  updates.clear();
  EXPECT_EQ(Run(writer, {"a.txt", "b.txt"}), 1);
  EXPECT_EQ(updates, (std::vector<std::pair<zip::TUpdateAction, int>>{{zip::uaKeeping, 0},
                                                                      {zip::uaReplacing, 1}}));
  // 'two, newer' is 10 bytes, which shows the entry was really rewritten.
  EXPECT_EQ(Entry("b.txt").UncompressedSize, 10);
}

TEST_F(WriterRun, ReplaceKeepsTheEntrysPlaceAndAddsNewFilesAfter) {
  Make("a.txt", "a");
  Make("b.txt", "b");
  Make("c.txt", "c");
  ASSERT_EQ(Run({"a.txt", "b.txt", "c.txt"}), 3);
  Make("d.txt", "d");
  Make("b.txt", "bigger b");
  TZarvo writer;
  writer.ZipAction = zip::zaReplace;
  // d.txt is listed first yet stored last: an existing entry keeps its slot and new names are
  // appended.
  EXPECT_EQ(Run(writer, {"d.txt", "b.txt"}), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
  // 'bigger b' is 8 bytes.
  EXPECT_EQ(Entry("b.txt").UncompressedSize, 8);
}

TEST_F(WriterRun, FreshenNeedsALoadedDirectoryAndAddsNothing) {
  Make("a.txt", "a");
  ASSERT_EQ(Run({"a.txt"}), 1);
  Make("a.txt", "newer a", 1600000100);
  Make("new.txt", "new");
  TZarvo unloaded;
  unloaded.ZipAction = zip::zaFreshen;
  // With no directory loaded, freshen writes nothing at all, not even the newer a.txt.
  EXPECT_EQ(Run(unloaded, {"a.txt", "new.txt"}), 0);
  EXPECT_EQ(Entry("a.txt").UncompressedSize, 1);

  TZarvo loaded;
  loaded.ZipAction = zip::zaFreshen;
  loaded.SetZipName(archive);
  // With the directory loaded first, freshen sees a.txt's entry and replaces it, but still does
  // not add new.txt.
  loaded.LoadDirectory();
  EXPECT_EQ(Run(loaded, {"a.txt", "new.txt"}), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Entry("a.txt").UncompressedSize, 7);
}

TEST_F(WriterRun, WildcardsAndTheirRecursionMarks) {
  Make("src/README", "r");
  Make("src/a.txt", "a");
  Make("src/sub/b.txt", "b");
  Make("src/what?.txt", "literal");  // exists as it stands: not a pattern
  // The archive sits inside src, so every pattern below could match it.
  archive = Path("src/self.zip");
  struct Case {
    std::vector<std::string> names;
    bool recurse;
    std::set<std::string> expected;
  } cases[] = {
      {{Path("src/*.*")}, false, {"README", "a.txt", "what?.txt"}},
      {{Path("src/*.txt")}, true, {"a.txt", "b.txt", "what?.txt"}},
      {{"|" + Path("src/*.txt")}, true, {"a.txt", "what?.txt"}},
      {{">" + Path("src/*.txt")}, false, {"a.txt", "b.txt", "what?.txt"}},
      {{Path("src/what?.txt")}, false, {"what?.txt"}},
  };
  for (const Case& c : cases) {
    fs::remove(archive);
    TZarvo writer;
    writer.Recurse = c.recurse;
    writer.SetZipName(archive);
    writer.SetFilesList(c.names);
    writer.CompressFiles();
    const auto names = Names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.expected) << c.names[0];
    // The archive never takes itself in (a second run sees it in the folder).
    TZarvo again;
    again.Recurse = c.recurse;
    again.ZipAction = zip::zaReplace;
    again.SetZipName(archive);
    again.SetFilesList(c.names);
    again.CompressFiles();
    const auto after = Names();
    EXPECT_EQ(std::count(after.begin(), after.end(), "self.zip"), 0);
  }
}

TEST_F(WriterRun, ASecondFileOfTheSameStoredNameIsSkipped) {
  Make("one/x.txt", "first");
  Make("two/x.txt", "second");
  Make("two/X.TXT", "other case");
  TZarvo writer;
  std::vector<std::pair<int, std::string>> skipped;
  // The index is -1 because the skipped file has no entry in the archive.
  writer.OnSkippingFile = [&](zip::TUnzarvo&, zip::TSkipReason reason, const std::string& name,
                              int index, bool&) {
    EXPECT_EQ(index, -1);
    skipped.push_back({reason, name});
  };
  EXPECT_EQ(Run(writer, {"one/x.txt", "two/x.txt", "two/X.TXT"}), 2);
  EXPECT_EQ(skipped,
            (std::vector<std::pair<int, std::string>>{{zip::srNoOverwrite, Path("two/x.txt")}}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"x.txt", "X.TXT"}));
}

TEST_F(WriterRun, MethodFlagsAndSizesFollowLevelListsAndPassword) {
  Make("text.txt", TextOfSize(50000));
  Make("noise.bin", RandomBytes(2000, 5));
  Make("photo.jpg", TextOfSize(50000));
  struct Case {
    int level;
    std::string password;
    std::string name;
    int method;
    std::uint16_t flags;  // without bit 11
    bool sameSize;
  } cases[] = {
      {0, "", "text.txt", 0, 0, true},    {6, "", "text.txt", 8, 0, false},
      {6, "", "photo.jpg", 0, 0, true},  // the no-compress list
      {9, "", "noise.bin", 0, 2, true},  // incompressible and small: stored, keeps bit 1
      {1, "", "text.txt", 8, 4, false},   {0, "pw", "text.txt", 0, 1, true},
      {9, "pw", "text.txt", 8, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + c.password + " " + c.name);
    fs::remove(archive);
    TZarvo writer;
    writer.PackLevel = c.level;
    writer.ZipPassword = c.password;
    // The pattern is upper case yet matches photo.jpg, so matching on this list ignores case.
    writer.NoCompressList = {"*.JPG"};
    ASSERT_EQ(Run(writer, {c.name}), 1);
    const zip::TZipHeaderInfo entry = Entry(c.name);
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(Path(c.name)));
    EXPECT_EQ(entry.CompressionMethod, c.method);
    EXPECT_EQ(entry.GeneralFlags & ~zip::FlagUtf8Name, c.flags);
    EXPECT_EQ(entry.UncompressedSize, size);
    // Traditional encryption puts a 12-byte header before the data, so a stored encrypted entry is
    // 12 bytes larger than its file.
    const std::int64_t header = c.password.empty() ? 0 : 12;
    if (c.sameSize) {
      EXPECT_EQ(entry.CompressedSize, size + header);
    }
    if (!c.password.empty()) {
      // The last byte of the decrypted header is the CRC's top byte.
      const std::string bytes = ReadFile(archive);
      // The data starts after the 30 fixed bytes of the local header and the name; this offset
      // assumes the local header has no extra field.
      const std::size_t at =
          static_cast<std::size_t>(entry.RelativeOffset) + 30 + entry.FileNameLength;
      std::array<std::uint8_t, 12> head;
      std::memcpy(head.data(), bytes.data() + at, 12);
      zip::TZipCipher cipher;
      EXPECT_EQ(cipher.CheckEncryptionHeader(c.password, head), entry.CRC >> 24);
    }
  }
}

TEST_F(WriterRun, FolderEntriesWithPathsAndVolumes) {
  Make("data/f.txt", "f");
  TZarvo writer;
  writer.SetStoreVolumes(true);
  // Turning volumes on turns path storing on as well.
  EXPECT_TRUE(writer.StorePaths());
  // The trailing slash makes the folder an entry of its own, stored under its full path with the
  // leading slash kept because volumes are on.
  EXPECT_EQ(Run(writer, {Path("data") + "/", "data/f.txt"}), 2);
  const std::string folder = Path("data") + "/";
  EXPECT_EQ(Names(), (std::vector<std::string>{folder, folder + "f.txt"}));
  const zip::TZipHeaderInfo entry = Entry(folder);
  EXPECT_EQ(entry.CompressionMethod, 0);
  EXPECT_EQ(entry.CompressedSize, 0);
  EXPECT_EQ(entry.UncompressedSize, 0);
  // 0x10 is the DOS directory attribute.
  EXPECT_EQ(entry.ExternalAttributes & 0x10, 0x10u);
  writer.SetStorePaths(false);
  // Turning paths off turns volumes off too.
  EXPECT_FALSE(writer.StoreVolumes());
}

TEST_F(WriterRun, CancellingLeavesNoArchiveBehind) {
  for (const char* name : {"1.bin", "2.bin", "3.bin"}) Make(name, RandomBytes(300000, 7));
  TZarvo writer;
  int ended = 0;
  // Counts files the writer has finished.
  writer.OnEndZip = [&](TZarvo&, const std::string&, std::int64_t, std::int64_t, std::int64_t) {
    ++ended;
  };
  writer.OnFilePercentDone = [&](zip::TUnzarvo& sender, int) {
    // Cancel is requested during the third file, once two have ended.
    if (ended == 2) sender.RequestCancel();
  };
  EXPECT_THROW(Run(writer, {"1.bin", "2.bin", "3.bin"}), zip::EUserCanceled);
  EXPECT_EQ(ended, 2);
  // Only the three sources remain: no archive and no temporary file.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"1.bin", "2.bin", "3.bin"}));
}

TEST_F(WriterRun, ACallersCancelFlagStopsAtTheNextPumpPoint) {
  for (const char* name : {"1.bin", "2.bin"}) Make(name, RandomBytes(300000, 5));
  TZarvo writer;
  // The flag is shared with the caller, who can cancel without touching the writer's own methods.
  writer.CancelFlag = std::make_shared<platform::CancelFlag>();
  // Cancels from the very first total-progress event; the writer throws at its next check and
  // removes what it had written.
  writer.OnTotalPercentDone = [&](zip::TUnzarvo&, int) { writer.CancelFlag->Cancel(); };
  EXPECT_THROW(Run(writer, {"1.bin", "2.bin"}), zip::EUserCanceled);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"1.bin", "2.bin"}));
}

// A name reserved by creating it empty is written over as a new archive,
// keeping the reservation's place until the finished archive replaces it.
TEST_F(WriterRun, AnEmptyFileAtTheNameIsNotAnArchiveToUpdate) {
  Make("a.txt", TextOfSize(5000));
  // An empty file at the archive's name has no directory to load, so the run must make a new
  // archive.
  WriteFile(archive, "");
  EXPECT_EQ(Run({"a.txt"}), 1);
  EXPECT_EQ(Names().size(), 1u);
  if (HaveProgram("unzip")) {
    EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(archive)).exitCode, 0);
  }
}

TEST_F(WriterRun, AnEmptyListRewritesTheSameEntries) {
  Make("a.txt", "a");
  Make("b.txt", "b");
  ASSERT_EQ(Run({"a.txt", "b.txt"}), 2);
  TZarvo writer;
  writer.SetZipName(archive);
  // The directory is loaded before the comment is set, so the new comment is kept when the entries
  // are rewritten.
  writer.LoadDirectory();
  writer.SetArchiveComment("kept comment");
  // No files are written, yet the archive is rewritten with the same entries and the new comment.
  EXPECT_EQ(Run(writer, {}), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  zip::TUnzarvo reader;
  reader.SetZipName(archive);
  reader.LoadDirectory();
  EXPECT_EQ(reader.GetArchiveComment(), "kept comment");
  if (HaveProgram("unzip")) {
    EXPECT_EQ(RunCommand("unzip -t " + ShellQuote(archive)).exitCode, 0);
  }
}

TEST_F(WriterRun, FilesBeyondTheFormatAreSkippedWithTheirReason) {
  {
    std::ofstream sparse(Path("huge.bin"));
    // Writing one byte at offset 2^32-1 gives a size of exactly 2^32, one more than a 32-bit size
    // field holds.
    sparse.seekp((std::int64_t{1} << 32) - 1);
    sparse.put('x');  // 4 GiB exactly, but no data on disk
  }
  Make("fine.txt", "fine");
  TZarvo writer;
  std::vector<int> reasons;
  writer.OnSkippingFile = [&](zip::TUnzarvo&, zip::TSkipReason reason, const std::string&, int,
                              bool&) { reasons.push_back(reason); };
  EXPECT_EQ(Run(writer, {"huge.bin", "fine.txt"}), 1);
  // Only the oversized file is reported, with srTooLarge; the run goes on and stores fine.txt.
  EXPECT_EQ(reasons, std::vector<int>{zip::srTooLarge});
  EXPECT_EQ(Names(), std::vector<std::string>{"fine.txt"});
}

TEST_F(WriterRun, AFileChangingBetweenPasswordPassesIsNeverStoredUnreadable) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  Make("moving.txt", TextOfSize(200000));
  Make("steady.txt", TextOfSize(1000));
  struct Case {
    int changes;  // data passes during which the file changes
    int written;
    std::vector<int> reasons;
  } cases[] = {{1, 2, {}}, {2, 1, {zip::srFileChanged}}};
  for (const Case& c : cases) {
    fs::remove(archive);
    // Rewritten for each case, which undoes the previous case's change.
    Make("moving.txt", TextOfSize(200000));
    TZarvo writer;
    writer.ZipPassword = "pw";
    // The file is changed from the progress events, which come as it is
    // read only when the writer's own thread reads it.
    writer.Workers = 1;
    int changed = 0;
    // Starts above any percentage, so the very first event counts as the start of a pass.
    int last = 1000;
    std::vector<int> reasons;
    writer.OnFilePercentDone = [&](zip::TUnzarvo&, int percent) {
      // The first event of each data pass (the percentage starts again)
      // changes the file further on.
      if (percent <= last && changed < c.changes) {
        std::fstream f(Path("moving.txt"), std::ios::in | std::ios::out);
        // Offset 150000 lies inside the 200000-byte file, so the size stays the same and only the
        // content changes.
        f.seekp(150000);
        f << "CHANGED" << changed;
        ++changed;
      }
      last = percent;
    };
    writer.OnSkippingFile = [&](zip::TUnzarvo&, zip::TSkipReason reason, const std::string&, int,
                                bool&) { reasons.push_back(reason); };
    EXPECT_EQ(Run(writer, {"moving.txt", "steady.txt"}), c.written);
    EXPECT_EQ(reasons, c.reasons);
    // In both cases every stored entry must pass unzip's test with the password.
    EXPECT_EQ(RunCommand("unzip -t -P pw " + ShellQuote(archive)).exitCode, 0);
  }
}

TEST_F(WriterRun, AGrowingFileIsStoredAsItWasRead) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  Make("log.txt", TextOfSize(300000));
  TZarvo writer;
  bool grown = false;
  writer.OnFilePercentDone = [&](zip::TUnzarvo&, int) {
    if (grown) return;
    // Appends 100000 bytes at the first progress event only, while the file is still being read.
    std::ofstream(Path("log.txt"), std::ios::app) << TextOfSize(100000);
    grown = true;
  };
  ASSERT_EQ(Run(writer, {"log.txt"}), 1);
  EXPECT_EQ(RunCommand("unzip -t " + ShellQuote(archive)).exitCode, 0);
  const auto extracted = RunCommand("unzip -p " + ShellQuote(archive) + " log.txt");
  // The entry's size must equal what extraction yields, whichever part of the growth was read.
  EXPECT_EQ(Entry("log.txt").UncompressedSize, static_cast<std::int64_t>(extracted.output.size()));
}

// Small entries have their local header completed in the output's buffer;
// entries that do not fit in it have theirs rewritten on the file. Files of
// random bytes (stored) and of text (deflated) around the buffer's size

// Files whose sizes the caller gives were just looked at: the writer opens
// them without asking about them first. One gone, or no longer a plain
// file, by its turn is reported as if taking the list had found it so, and
// the total the percentages count shrinks by what it was given. A file not
// listed, or listed under a name with pattern characters, is looked at as
// before.
TEST_F(WriterRun, ListedFilesAreOnlyLookedAtWhenTheirTurnComes) {
  for (const int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    fs::remove(archive);
    Make("a.txt", TextOfSize(3000));
    Make("b.bin", std::string(200000, 'b'));
    Make("gone.txt", "soon gone");
    Make("dir.txt", "soon a folder");
    Make("unlisted.txt", "looked at");
    Make("x[1].txt", "odd but plain");
    Make("sub/pattern.txt", "matched");
    TZarvo writer;
    writer.Workers = workers;
    for (const char* name : {"a.txt", "b.bin", "gone.txt", "dir.txt", "x[1].txt"})
      writer.ListedSizes[Path(name)] = static_cast<std::int64_t>(fs::file_size(Path(name)));
    writer.ListedSizes[Path("sub/p*.txt")] = 1;  // a pattern: expanded by the writer as always
    // gone.txt vanishes and dir.txt becomes a folder after their sizes were given.
    fs::remove(Path("gone.txt"));
    fs::remove(Path("dir.txt"));
    fs::create_directory(Path("dir.txt"));
    std::vector<std::string> missing;
    writer.OnNoSuchFile = [&](zip::TZarvo&, const std::string& name) { missing.push_back(name); };
    std::int64_t total = -1;
    writer.OnStartZipInfo = [&](zip::TZarvo&, int, std::int64_t bytes, zip::TEndCentral&, bool&) {
      total = bytes;
    };
    int lastPercent = 0;
    writer.OnTotalPercentDone = [&](zip::TUnzarvo&, int percent) { lastPercent = percent; };
    std::map<std::string, int> looks;
    {
      testsupport::StatCounter counter(dir.path());
      // Seven names are listed and five are written: the two changed names are reported missing.
      ASSERT_EQ(Run(writer, {"a.txt", "b.bin", "gone.txt", "dir.txt", "unlisted.txt", "x[1].txt",
                             "sub/p*.txt"}),
                5);
      looks = counter.Counts();
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.bin", "unlisted.txt", "x[1].txt",
                                                 "pattern.txt"}));
    EXPECT_EQ(missing, (std::vector<std::string>{Path("gone.txt"), Path("dir.txt")}));
    // The starting total uses the given sizes for a.txt, b.bin, gone.txt (9) and dir.txt (13), and
    // the looked-up sizes for unlisted.txt (9), x[1].txt (13) and pattern.txt (7); the pattern's
    // given 1 is not used.
    EXPECT_EQ(total, 3000 + 200000 + 9 + 13 + 9 + 13 + 7);
    // Reaching exactly 100 depends on the total shrinking by the two vanished files' sizes.
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(looks[Path("a.txt")], 0);
    EXPECT_EQ(looks[Path("b.bin")], 0);
    // x[1].txt is listed and never looked at, so its brackets are not treated as pattern
    // characters here.
    EXPECT_EQ(looks[Path("x[1].txt")], 0);
    EXPECT_EQ(looks[Path("unlisted.txt")], 1);
    // The writer uses up the map it was given.
    EXPECT_TRUE(writer.ListedSizes.empty());
    // Removes the folder so the next pass can make dir.txt a file again.
    fs::remove(Path("dir.txt"));
  }
}

// take both ways, one after the other, on the caller's thread.
TEST_F(WriterRun, LocalHeadersAgreeWithTheDirectoryWhereverTheBufferEnds) {
  if (!HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";
  std::mt19937 random(7);
  std::vector<std::string> names;
  // Sizes straddle 8192 (8000, 8192, 8193, 9000), and the text files are three times each size, so
  // entries fall on both sides of that boundary.
  const std::size_t sizes[] = {0, 1, 100, 3000, 5000, 8000, 8192, 8193, 9000, 20, 16000, 70000, 2};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string bytes(sizes[i], '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    names.push_back("r" + std::to_string(i) + ".bin");
    Make(names.back(), bytes);
    names.push_back("t" + std::to_string(i) + ".txt");
    Make(names.back(), TextOfSize(sizes[i] * 3));
  }
  TZarvo writer;
  // One worker, so every entry is written on the caller's thread.
  writer.Workers = 1;
  ASSERT_EQ(Run(writer, names), static_cast<int>(names.size()));

  const std::string bytes = ReadFile(archive);
  const auto entries = rawzip::ReadEntries(bytes);
  ASSERT_EQ(entries.size(), names.size());
  for (const rawzip::Entry& e : entries) {
    SCOPED_TRACE(e.name);
    // Each central directory offset must point at a local header signature.
    ASSERT_EQ(bytes.compare(e.localOffset, 4, "PK\x03\x04"), 0);
    // Local header fields sit at fixed offsets: method at 8, CRC at 14, sizes at 18 and 22, and
    // the name after the 30 fixed bytes. Each must equal the central directory's value.
    EXPECT_EQ(rawzip::U16(bytes, e.localOffset + 8), e.method);
    EXPECT_EQ(rawzip::U32(bytes, e.localOffset + 14), e.crc);
    EXPECT_EQ(rawzip::U32(bytes, e.localOffset + 18), e.compressedSize);
    EXPECT_EQ(rawzip::U32(bytes, e.localOffset + 22), e.uncompressedSize);
    EXPECT_EQ(bytes.substr(e.localOffset + 30, e.name.size()), e.name);
  }
  EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(archive)).exitCode, 0);
}

}  // namespace

namespace {

TEST_F(WriterRun, TheEntryLimitEndsTheRunAndKeepsTheArchive) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  // An archive already at the largest entry count the classic format holds.
  const auto script = dir / "full.py";
  WriteFile(script,
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "  for i in range(65534): z.writestr('e%05d' % i, b'')\n");
  const auto made =
      RunCommand("python3 " + ShellQuote(script.string()) + " " + ShellQuote(archive));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string before = ReadFile(archive);
  Make("one-more.txt", "x");
  // The run is refused as a whole before anything replaces the archive.
  EXPECT_THROW(Run({"one-more.txt"}), zip::EArchiveTooLarge);
  EXPECT_EQ(ReadFile(archive), before);
  // Neither an archive copy nor a temporary file is left in the folder.
  EXPECT_EQ(FolderNames(dir.path()),
            (std::vector<std::string>{"archive.zip", "full.py", "one-more.txt"}));
}

TEST_F(WriterRun, DisposeDeletesWhatTheArchiveHoldsUnlessTheHandlerSkips) {
  Make("a.txt", "a");
  Make("b.txt", "b");
  Make("kept.txt", "k");
  ASSERT_EQ(Run({"kept.txt"}), 1);
  TZarvo writer;
  writer.Dispose = true;
  std::vector<std::string> asked;
  writer.OnDisposeFile = [&](TZarvo&, const std::string& name, bool& skip) {
    asked.push_back(fs::path(name).filename());
    // Only b.txt is spared; the other files are deleted once the archive holds them.
    skip = name == Path("b.txt");
  };
  // kept.txt is not newer than its entry: kept, and disposed of as well.
  EXPECT_EQ(Run(writer, {"a.txt", "b.txt", "kept.txt"}), 2);
  // The questions come in the order of the archive's entries shown below, with the existing entry
  // first.
  EXPECT_EQ(asked, (std::vector<std::string>{"kept.txt", "a.txt", "b.txt"}));
  EXPECT_FALSE(fs::exists(Path("a.txt")));
  // The file the handler skipped survives, though its entry was still written.
  EXPECT_TRUE(fs::exists(Path("b.txt")));
  EXPECT_FALSE(fs::exists(Path("kept.txt")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"kept.txt", "a.txt", "b.txt"}));
}

// The archive never goes into itself, named plainly or found by a pattern.
TEST_F(WriterRun, TheArchiveIsNeverStoredInItself) {
  Make("a.txt", "a");
  ASSERT_EQ(Run({"a.txt"}), 1);
  const std::vector<std::vector<std::string>> lists = {
      {"a.txt", "archive.zip"},
      {"a.txt", "./archive.zip"},
      {"*.*"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.back());
    TZarvo writer;
    // With the test folder as root, '*.*' and the plain names resolve there. '*.*' passes through
    // Run unprefixed, so the root decides where it matches.
    writer.SetRootDir(dir.path().string() + "/");
    writer.ZipAction = zip::zaReplace;
    // Only a.txt is counted, whichever way the archive's own name reaches the list.
    EXPECT_EQ(Run(writer, list), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt"}));
  }
}

// An update replaces the file, yet the archive keeps its owner, group and
// mode.
TEST_F(WriterRun, AnUpdatedArchiveKeepsItsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Make("a.txt", "a");
  Make("b.txt", "b");
  ASSERT_EQ(Run({"a.txt"}), 1);
  // Gives the archive another owner and group and a mode of its own, which the replacement file
  // must copy.
  ASSERT_EQ(::chown(archive.c_str(), 4321, 4322), 0);
  fs::permissions(archive, fs::perms(0640));
  struct stat before {};
  ASSERT_EQ(::stat(archive.c_str(), &before), 0);
  ASSERT_EQ(Run({"b.txt"}), 1);
  struct stat after {};
  ASSERT_EQ(::stat(archive.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 4322u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// An entry that failed a test (here for a wrong password) is still carried
// over by the next update of the same component.
TEST_F(WriterRun, AnEntryThatFailedATestIsKeptByTheNextUpdate) {
  Make("secret.txt", "hidden");
  Make("plain.txt", "open");
  Make("new.txt", "new");
  {
    TZarvo writer;
    writer.ZipPassword = "right";
    ASSERT_EQ(Run(writer, {"secret.txt"}), 1);
  }
  ASSERT_EQ(Run({"plain.txt"}), 1);
  TZarvo writer;
  writer.SetZipName(archive);
  writer.LoadDirectory();
  writer.ZipPassword = "wrong";
  // Checking the encrypted first entry with the wrong password fails.
  EXPECT_FALSE(writer.VerifyEntry(0));
  // Cleared so new.txt is stored without encryption.
  writer.ZipPassword.clear();
  EXPECT_EQ(Run(writer, {"new.txt"}), 1);
  // The failed entry keeps its place and content; the update only appends.
  EXPECT_EQ(Names(), (std::vector<std::string>{"secret.txt", "plain.txt", "new.txt"}));
}

// Dispose deletes a file only while it still holds the bytes its entry
// holds; otherwise it stays, reported as changed.
TEST_F(WriterRun, DisposeKeepsAFileWhoseBytesTheArchiveDoesNotHold) {
  const std::time_t stamp = 1600000000;
  Make("same.txt", "one", stamp);
  ASSERT_EQ(Run({"same.txt"}), 1);
  // Changed within the date's two seconds: its entry is kept as it is.
  Make("same.txt", "two", stamp);
  Make("grows.txt", "start");
  Make("steady.txt", "steady");
  TZarvo writer;
  writer.Dispose = true;
  writer.OnEndZip = [&](TZarvo&, const std::string& name, std::int64_t, std::int64_t,
                        std::int64_t) {
    // Appends to grows.txt after its entry is written, so the file no longer holds the entry's
    // bytes.
    if (name == Path("grows.txt")) std::ofstream(name, std::ios::app) << " and more";
  };
  std::vector<std::string> changed;
  writer.OnSkippingFile = [&](zip::TUnzarvo&, zip::TSkipReason reason, const std::string& name, int,
                              bool&) {
    if (reason == zip::srFileChanged) changed.push_back(fs::path(name).filename());
  };
  // grows.txt and steady.txt are written; same.txt keeps its entry as it was.
  EXPECT_EQ(Run(writer, {"same.txt", "grows.txt", "steady.txt"}), 2);
  // Both files whose bytes differ from their entries are reported and left on disk, while
  // steady.txt, which matches, is deleted.
  EXPECT_EQ(changed, (std::vector<std::string>{"same.txt", "grows.txt"}));
  EXPECT_EQ(ReadFile(Path("same.txt")), "two");
  EXPECT_EQ(ReadFile(Path("grows.txt")), "start and more");
  EXPECT_FALSE(fs::exists(Path("steady.txt")));
}

// The last part of a multi-part set looks like an archive of its own; an
// update would drop the entries on the other parts and write disk numbers
// that no reader accepts in a single file.
TEST_F(WriterRun, APartOfAMultiPartSetIsNotUpdated) {
  Make("a.txt", "a");
  Make("b.txt", "b");
  ASSERT_EQ(Run({"a.txt"}), 1);
  std::string bytes = ReadFile(archive);
  // The last end-of-central-directory signature. Its disk fields are 16-bit little-endian values,
  // so setting the low byte to 1 turns each from 0 into 1.
  const std::size_t end = bytes.rfind("PK\x05\x06");
  bytes[end + 4] = 1;  // this disk
  bytes[end + 6] = 1;  // the directory's disk
  WriteFile(archive, bytes);
  EXPECT_EQ(testsupport::ErrorMessage<zip::EBadZipFile>([&] { Run({"b.txt"}); }),
            "The archive is one part of a multi-part set: it cannot be updated in place");
  // The refusal leaves the altered bytes in place and adds no file.
  EXPECT_EQ(ReadFile(archive), bytes);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"a.txt", "archive.zip", "b.txt"}));
}

TEST_F(WriterRun, AttributesHoldDosBitsAndTheUnixMode) {
  Make("data/plain.txt", "p");
  Make("data/locked.txt", "l");
  fs::permissions(Path("data/plain.txt"), fs::perms(0640));
  fs::permissions(Path("data/locked.txt"), fs::perms(0444));
  fs::permissions(Path("data"), fs::perms(0750));
  struct Case {
    std::string name;
    std::uint32_t expected;
  } cases[] = {
      {Path("data/plain.txt").substr(1), (S_IFREG | 0640u) << 16 | 0x20},
      {Path("data/locked.txt").substr(1), (S_IFREG | 0444u) << 16 | 0x21},
      {Path("data/").substr(1), (S_IFDIR | 0750u) << 16 | 0x30},
  };
  TZarvo writer;
  writer.SetStorePaths(true);
  ASSERT_EQ(Run(writer, {Path("data") + "/", "data/plain.txt", "data/locked.txt"}), 3);
  // Write access is given back after the run; the entry already holds 0444.
  fs::permissions(Path("data/locked.txt"), fs::perms(0644));
  for (const Case& c : cases) {
    EXPECT_EQ(Entry(c.name).ExternalAttributes, c.expected) << c.name;
  }
}

// Every name, also one that CP437 could hold, comes back from unzip, from
// 7-Zip and from this engine as it went in, with its mode. (A name stored
// in CP437 is written out by Debian's unzip in Latin-1 and by 7-Zip as its
// raw CP437 bytes, neither of them the name.)
TEST_F(WriterRun, NamesComeBackFromUnzipAndFromTheReaderAsTheyWentIn) {
  const std::vector<std::string> names = {
      "plain.txt",
      "with spaces.txt",
      "brief f\xc3\xbcr Oma.txt",  // CP437 holds these two
      "M\xc3\xbcller.txt",
      "\xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac.txt",  // CP437 does not
      "\xc5\x82\xc3\xb3"
      "d\xc5\xba.txt",  // half and half
      "back\\slash.txt",
      "caf\xc3\xa9\\x.txt",  // a backslash in a name CP437 holds
      "caf\xe9.txt",         // not UTF-8 at all, as a Linux name may be
  };
  for (const auto& name : names) {
    Make("src/" + name, "bytes of " + name);
    fs::permissions(Path("src/" + name), fs::perms(0640));
  }
  std::vector<std::string> list;
  for (const auto& name : names) list.push_back("src/" + name);
  ASSERT_EQ(Run(list), static_cast<int>(names.size()));
  EXPECT_EQ(Names(), names);
  ExpectToolsAccept(archive, "", true);

  // The engine's own extraction always runs; unzip and 7z are added when installed.
  std::vector<fs::path> outputs = {dir / "ours"};
  zip::TUnzarvo reader;
  reader.SetZipName(archive);
  reader.SetDestDir(outputs[0].string());
  // Extracts every entry without a list of names.
  reader.DoAll = true;
  ASSERT_EQ(reader.ExtractFiles(), static_cast<int>(names.size()));
  if (HaveProgram("unzip")) {
    outputs.push_back(dir / "unzip");
    // The UTF-8 locale makes unzip write the stored names as UTF-8 bytes.
    const auto unzipped = RunCommand("LC_ALL=C.UTF-8 unzip -q " + ShellQuote(archive) + " -d " +
                                     ShellQuote(outputs.back().string()));
    ASSERT_EQ(unzipped.exitCode, 0) << unzipped.output;
  }
  if (HaveProgram("7z")) {
    outputs.push_back(dir / "7z");
    const auto extracted =
        RunCommand("LC_ALL=C.UTF-8 7z x -y -o" + ShellQuote(outputs.back().string()) + " " +
                   ShellQuote(archive) + " </dev/null");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  }
  // Plain ASCII names keep their form; every other name that is UTF-8 says
  // so (a backslash goes out in a Unix entry's name, which is UTF-8 too).
  for (const auto& name : names) {
    // Plain means every byte is ASCII and none is a backslash.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80 && c != '\\';
    });
    const bool flagged = Entry(name).GeneralFlags & zip::FlagUtf8Name;
    // The one name that is not valid UTF-8 must not carry the UTF-8 flag.
    const bool validUtf8 = name != "caf\xe9.txt";
    EXPECT_EQ(flagged, !plain && validUtf8) << name;
  }
  for (const auto& out : outputs) {
    std::set<std::string> found;
    // Every tool must produce exactly the original names, with nothing added or renamed.
    for (const auto& item : fs::directory_iterator(out)) found.insert(item.path().filename());
    EXPECT_EQ(found, std::set<std::string>(names.begin(), names.end())) << out;
    for (const auto& name : names) EXPECT_EQ(ReadFile(out / name), "bytes of " + name) << name;
  }
  if (HaveProgram("unzip")) {
    for (const auto& name : names) {
      // Index 1 is unzip's folder, since unzip is pushed right after the engine's own.
      EXPECT_EQ(fs::status(outputs[1] / name).permissions() & fs::perms::all, fs::perms(0640))
          << name;
    }
  }
}

// The writer reads the umask without setting it: setting it, even for a
// moment, changes it for every thread of the process, and two writers at
// once can leave it at 0.
TEST(Writer, WritersOnSeveralThreadsLeaveTheUmaskAlone) {
  // Reads the octal value on the Umask line of /proc/self/status, or -1 when the line is absent.
  auto currentMask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
    return -1;
  };
  // Sets a known umask; it is restored before every return.
  const mode_t saved = ::umask(027);
  if (currentMask() != 027) {
    ::umask(saved);
    GTEST_SKIP() << "the kernel does not show the umask";
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  // One slot per thread, so the two threads never write the same value.
  std::vector<mode_t> modes(2);
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      // OR-ing 20000 results means a single different mode would show in the final value.
      for (int i = 0; i < 20000; ++i) modes[t] |= zip::writer::NewFileMode();
    });
  }
  std::set<int> seen;
  // Samples the umask without pause while both threads run; a writer that set it, even briefly,
  // could show here.
  std::thread watcher([&] {
    while (!done) seen.insert(currentMask());
  });
  for (auto& w : writers) w.join();
  done = true;
  watcher.join();
  const int after = currentMask();
  ::umask(saved);
  EXPECT_EQ(seen, std::set<int>{027});
  EXPECT_EQ(after, 027);
  // 0666 with the 027 umask applied gives 0640.
  EXPECT_EQ(modes, (std::vector<mode_t>{0640, 0640}));

  // And an archive gets the mode the umask allows.
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  // With umask 022 the new archive gets 0666 minus 022, which is 0644.
  const mode_t old = ::umask(022);
  TZarvo writer;
  writer.SetZipName((dir / "a.zip").string());
  writer.SetFilesList({(dir / "a.txt").string()});
  const int written = writer.CompressFiles();
  ::umask(old);
  ASSERT_EQ(written, 1);
  EXPECT_EQ(fs::status(dir / "a.zip").permissions(), fs::perms(0644));
}

}  // namespace
