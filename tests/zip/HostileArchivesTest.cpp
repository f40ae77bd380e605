// Archives made to mislead the reader: a second end record in the comment,
// headers that contradict each other, a size that lies, a name no file
// system holds, and a count that wrapped. Each is read for what it holds or
// fails only the entry concerned.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "RawZip.h"
#include "ZipBuilder.h"
#include "support/TestSupport.h"
#include "zip/TUnzarvo.h"
#include "zip/TZarvo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HaveProgram;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using zipbuilder::Entry;
using zipbuilder::Le16;
using zipbuilder::Le32;

// What the events of a run said.
struct Verdicts {
  std::map<std::string, zip::TSkipReason> skipped;
  std::vector<std::string> ended;
  std::vector<std::string> damaged;  // OnBadCRC

  void Attach(zip::TUnzarvo& reader) {
    reader.OnSkippingFile = [this](zip::TUnzarvo& r, zip::TSkipReason reason, const std::string&,
                                   int index,
                                   bool&) { skipped[r.GetEntryFullName(index)] = reason; };
    reader.OnEndUnZip = [this](zip::TUnzarvo& r, int index, const std::string&) {
      ended.push_back(r.GetEntryFullName(index));
    };
    reader.OnBadCRC = [this](zip::TUnzarvo& r, std::uint32_t, std::uint32_t, int index) {
      damaged.push_back(r.GetEntryFullName(index));
    };
  }
};

std::vector<std::string> ListedNames(zip::TUnzarvo& reader) {
  std::vector<std::string> names;
  for (int i = 0; i < reader.GetEntryCount(); ++i) names.push_back(reader.GetEntryFullName(i));
  return names;
}

// The offset of the central header of the entry with this name.
std::size_t CentralHeaderOf(const std::string& archive, const std::string& name) {
  for (std::size_t at = archive.find("PK\x01\x02"); at != std::string::npos;
       at = archive.find("PK\x01\x02", at + 4)) {
    if (archive.compare(at + 46, name.size(), name) == 0) return at;
  }
  ADD_FAILURE() << "no central header for " << name;
  return 0;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes.replace(at, 4, Le32(value));
}

// The records of a stored entry whose data are given, written apart so
// that a test may place them anywhere. The local header's name and extra
// lengths are its own: longer ones cover what follows the name.
std::string StoredLocalHeader(const std::string& name, const std::string& data,
                              std::size_t nameLength, std::size_t extraLength) {
  return "PK\x03\x04" + Le16(20) + Le16(0) + Le16(0) + Le32(0x5A8C6000) +
         Le32(zipbuilder::Crc32(data)) + Le32(static_cast<std::uint32_t>(data.size())) +
         Le32(static_cast<std::uint32_t>(data.size())) +
         Le16(static_cast<std::uint32_t>(nameLength)) +
         Le16(static_cast<std::uint32_t>(extraLength)) + name;
}
std::string StoredCentralHeader(const std::string& name, const std::string& data,
                                std::size_t localOffset, int disk = 0) {
  return "PK\x01\x02" + Le16(3u << 8 | 20) + Le16(20) + Le16(0) + Le16(0) + Le32(0x5A8C6000) +
         Le32(zipbuilder::Crc32(data)) + Le32(static_cast<std::uint32_t>(data.size())) +
         Le32(static_cast<std::uint32_t>(data.size())) +
         Le16(static_cast<std::uint32_t>(name.size())) + Le16(0) + Le16(0) +
         Le16(static_cast<std::uint32_t>(disk)) + Le16(0) + Le32(0100644u << 16) +
         Le32(static_cast<std::uint32_t>(localOffset)) + name;
}
// The end record of a file that calls itself the disk given, the last of
// its set, holding the whole directory.
std::string EndRecord(int entries, std::size_t directorySize, std::size_t directoryOffset,
                      int disk = 0) {
  return std::string("PK\x05\x06", 4) + Le16(static_cast<std::uint32_t>(disk)) +
         Le16(static_cast<std::uint32_t>(disk)) + Le16(static_cast<std::uint32_t>(entries)) +
         Le16(static_cast<std::uint32_t>(entries)) +
         Le32(static_cast<std::uint32_t>(directorySize)) +
         Le32(static_cast<std::uint32_t>(directoryOffset)) + Le16(0);
}

// Two entries whose data are the same bytes: the first one's local header
// is followed by a few bytes and the second entry's local header, all of
// which its own name or extra length (by `byName`) covers. The directory's
// lengths make the first entry end before the second begins.
std::string TwoEntriesReadingOneStream(bool byName, int disk = 0) {
  const std::string data = "bravo";
  const std::string filler(data.size(), '\0');
  const std::string second = StoredLocalHeader("b.txt", data, 5, 0);
  const std::size_t covered = filler.size() + second.size();
  const std::string first = byName
                                ? StoredLocalHeader("a.txt", data, 5 + covered, 0) + filler + second
                                : StoredLocalHeader("a.txt", data, 5, covered) + filler + second;
  const std::string entries = first + data;
  const std::string directory =
      StoredCentralHeader("a.txt", data, 0, disk) +
      StoredCentralHeader("b.txt", data, first.size() - second.size(), disk);
  return entries + directory + EndRecord(2, directory.size(), entries.size(), disk);
}

// Two entries of the same data whose central headers point at one local
// header, the second one's on a disk that a one-part archive does not have.
std::string OneHeaderOnTwoDisks() {
  std::string bytes = zipbuilder::Build({Entry{"a.txt", "alpha"}, Entry{"b.txt", "alpha"}}).front();
  const std::size_t second = CentralHeaderOf(bytes, "b.txt");
  bytes.replace(second + 34, 2, Le16(1));
  Put32(bytes, second + 42, 0);
  return bytes;
}

// An entry whose data are the archive's end record: the directory comes
// first, then the entry's local header, whose extra field covers as many
// bytes again as the data, so that the directory's lengths end it there.
std::string AnEntryReadingTheEndRecord(int disk = 0) {
  constexpr std::size_t kDirectorySize = 46 + 5;
  const std::string end = EndRecord(1, kDirectorySize, 0, disk);
  const std::string local = StoredLocalHeader("x.txt", end, 5, end.size());
  const std::string directory = StoredCentralHeader("x.txt", end, kDirectorySize, disk);
  return directory + local + std::string(end.size(), '\0') + end;
}

// An entry whose data lie in the central directory, past a gap that its
// extra field covers. The CRC is that of the directory's bytes after its
// own CRC field.
std::string AnEntryReadingTheDirectory() {
  constexpr std::size_t kData = 20;
  const std::string gap(kData, '\0');
  // The central header's bytes from 20 on do not depend on its CRC.
  const std::string probe = StoredCentralHeader("x.txt", std::string(kData, ' '), 0);
  const std::string data = probe.substr(20, kData);
  const std::string local = StoredLocalHeader("x.txt", data, 5, kData + 20);
  const std::string directory = StoredCentralHeader("x.txt", data, 0);
  const std::size_t at = local.size() + gap.size();
  return local + gap + directory + EndRecord(1, directory.size(), at);
}

// Entries found from their local headers, as a damaged directory leaves
// them, whose data are what follows: the directory, whose two headers claim
// the one local header, and the end record. The local header's CRC is that
// of those bytes.
std::string ARebuiltEntryReadingTheDirectory() {
  const std::string directory =
      StoredCentralHeader("x.txt", "", 0) + StoredCentralHeader("y.txt", "", 0);
  const std::string records = directory + EndRecord(2, directory.size(), 35);
  return StoredLocalHeader("x.txt", records, 5, 0) + records;
}

// The same, where the directory cannot be read where the end record says
// (it names the local header's offset): the entry's data are the end
// record.
std::string ARebuiltEntryReadingTheEndRecord() {
  const std::string end = EndRecord(1, 46 + 5, 0);
  return StoredLocalHeader("x.txt", end, 5, 0) + end;
}

// How each outside tool judges an archive: exit code of its test.
struct ToolVerdicts {
  int unzip = -1, sevenZip = -1, python = -1;
};

ToolVerdicts TestWithTools(const fs::path& archive) {
  ToolVerdicts verdicts;
  const std::string name = ShellQuote(archive.string());
  if (HaveProgram("unzip")) verdicts.unzip = RunCommand("unzip -tq " + name).exitCode;
  if (HaveProgram("7z")) verdicts.sevenZip = RunCommand("7z t " + name + " </dev/null").exitCode;
  if (HaveProgram("python3")) {
    verdicts.python = RunCommand(
                          "python3 -c 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                          "sys.exit(z.testzip() is not None)' " +
                          name)
                          .exitCode;
  }
  return verdicts;
}

TEST(HostileArchives, AnEndRecordInsideTheCommentDoesNotHideTheArchive) {
  TempDir dir;
  const fs::path archive = dir / "comment.zip";
  // The comment holds a whole end record of an empty archive, far enough
  // from the end to be the first match a backward search meets.
  const std::string fake = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const std::string comment = "Weekly backup " + fake + " kept for a year";
  zipbuilder::Save(
      archive,
      zipbuilder::Build({Entry{"a.txt", "alpha"}, Entry{"b.txt", "bravo"}}, 0, comment).front());
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  EXPECT_EQ(ListedNames(reader), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(reader.GetArchiveComment(), comment);
  EXPECT_TRUE(reader.VerifySelected(1));
  // 7-Zip, which checks the record, agrees; unzip and Python's zipfile take
  // the nearest match unchecked and see an empty archive.
  const ToolVerdicts tools = TestWithTools(archive);
  if (tools.sevenZip >= 0) {
    EXPECT_EQ(tools.sevenZip, 0);
  }
}

TEST(HostileArchives, ANameTooLongForTheFileSystemFailsAlone) {
  TempDir dir;
  const fs::path archive = dir / "long.zip";
  const std::string longName = std::string(300, 'n') + ".txt";
  const std::string longFolder = std::string(300, 'd') + "/inside.txt";
  zipbuilder::Write(archive, {Entry{"a.txt", "alpha"}, Entry{longName, "too long"},
                              Entry{longFolder, "too deep"}, Entry{"b.txt", "bravo"}});
  // The archive itself is sound.
  const ToolVerdicts tools = TestWithTools(archive);
  if (tools.unzip >= 0) {
    EXPECT_EQ(tools.unzip, 0);
  }
  if (tools.sevenZip >= 0) {
    EXPECT_EQ(tools.sevenZip, 0);
  }
  if (tools.python >= 0) {
    EXPECT_EQ(tools.python, 0);
  }

  for (const bool recreateDirs : {false, true}) {
    SCOPED_TRACE(recreateDirs ? "with folders" : "without folders");
    const fs::path out = dir / (recreateDirs ? "folders" : "flat");
    zip::TUnzarvo reader;
    Verdicts verdicts;
    verdicts.Attach(reader);
    reader.SetZipName(archive.string());
    reader.SetDestDir(out.string());
    reader.RecreateDirs = recreateDirs;
    reader.DoAll = true;
    EXPECT_EQ(reader.ExtractFiles(), recreateDirs ? 2 : 3);
    EXPECT_EQ(ReadFile(out / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(out / "b.txt"), "bravo");
    EXPECT_EQ(verdicts.skipped.count(longName), 1u);
    EXPECT_EQ(verdicts.skipped[longName], zip::srCreateError);
    if (recreateDirs) {
      EXPECT_EQ(verdicts.skipped[longFolder], zip::srCreateError);
    } else {
      EXPECT_EQ(ReadFile(out / "inside.txt"), "too deep");
    }
    // Nothing half-written is left behind.
    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(out)) files += item.is_regular_file();
    EXPECT_EQ(files, recreateDirs ? 2u : 3u);
  }
}

TEST(HostileArchives, ASizeThatDiffersFromTheDataIsDamage) {
  TempDir dir;
  const fs::path archive = dir / "sizes.zip";
  Entry deflated{"deflated.txt", "hello"};
  deflated.deflate = true;
  std::string bytes = zipbuilder::Build({Entry{"stored.txt", "hello"}, deflated,
                                         Entry{"short.txt", "hello"}, Entry{"good.txt", "fine"}})
                          .front();
  // Five bytes that claim four gigabytes, and five that claim four bytes.
  for (const char* name : {"stored.txt", "deflated.txt"}) {
    const std::size_t central = CentralHeaderOf(bytes, name);
    Put32(bytes, central + 24, 0xFFFFFFFEu);
    Put32(bytes, rawzip::U32(bytes, central + 42) + 22, 0xFFFFFFFEu);
  }
  const std::size_t central = CentralHeaderOf(bytes, "short.txt");
  Put32(bytes, central + 24, 4);
  Put32(bytes, rawzip::U32(bytes, central + 42) + 22, 4);
  zipbuilder::Save(archive, bytes);

  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  Verdicts tested;
  tested.Attach(reader);
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    EXPECT_EQ(reader.VerifySelected(i), reader.GetEntryFullName(i) == "good.txt")
        << reader.GetEntryFullName(i);
  }
  EXPECT_EQ(tested.damaged, (std::vector<std::string>{"stored.txt", "deflated.txt", "short.txt"}));

  const fs::path out = dir / "out";
  zip::TUnzarvo extractor;
  Verdicts extracted;
  extracted.Attach(extractor);
  extractor.SetZipName(archive.string());
  extractor.SetDestDir(out.string());
  extractor.DoAll = true;
  EXPECT_EQ(extractor.ExtractFiles(), 1);
  EXPECT_EQ(extracted.ended, std::vector<std::string>{"good.txt"});
  EXPECT_EQ(testsupport::FolderNames(out), std::vector<std::string>{"good.txt"});
}

TEST(HostileArchives, TwoCentralHeadersForOneLocalHeaderKeepEachEntrysOwnName) {
  TempDir dir;
  const fs::path archive = dir / "shared.zip";
  std::string bytes =
      zipbuilder::Build({Entry{"a.txt", "alpha"}, Entry{"b.txt", "bravo!"}, Entry{"c.txt", "c"}})
          .front();
  // b.txt's central header points at a.txt's local header.
  Put32(bytes, CentralHeaderOf(bytes, "b.txt") + 42, 0);
  zipbuilder::Save(archive, bytes);

  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  ASSERT_EQ(ListedNames(reader), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  const std::map<std::string, std::string> contents = {
      {"a.txt", "alpha"}, {"b.txt", "bravo!"}, {"c.txt", "c"}};
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    const std::string name = reader.GetEntryFullName(i);
    EXPECT_EQ(reader.GetEntry(i).UncompressedSize,
              static_cast<std::int64_t>(contents.at(name).size()))
        << name;
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(reader.ExtractToMemory(buffer, i), 1) << name;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), contents.at(name));
  }
}

// The total size of the files under a folder.
std::uintmax_t BytesUnder(const fs::path& folder) {
  std::uintmax_t total = 0;
  if (!fs::exists(folder)) return total;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) total += item.file_size();
  return total;
}

// Entries whose data share bytes: one stream read as many files, the way
// an archive of a few kilobytes fills a disk, or a file that is the
// archive's own records. Overlaps by the directory's lengths refuse the
// archive when its directory is read, before anything is written. Those by
// an entry's own local header are found where that header is read: the
// archive lists, and testing or extracting the entry refuses it, naming
// both, as unzip does.
TEST(HostileArchives, EntriesWhoseDataOverlapAreRefusedByName) {
  TempDir dir;
  const std::string sound =
      zipbuilder::Build({Entry{"a.txt", "alpha"}, Entry{"b.txt", "bravo"}, Entry{"c.txt", "c"}})
          .front();
  const std::vector<rawzip::Entry> entries = rawzip::ReadEntries(sound);
  ASSERT_EQ(entries.size(), 3u);
  const std::size_t directory = sound.find("PK\x01\x02");
  // A sound archive with one field of an entry's central header changed,
  // and a compressed size in its local header too.
  auto changed = [&](const std::string& name, std::size_t field, std::size_t value) {
    std::string bytes = sound;
    const std::size_t central = CentralHeaderOf(bytes, name);
    if (field == 20)
      Put32(bytes, rawzip::U32(bytes, central + 42) + 18, static_cast<std::uint32_t>(value));
    Put32(bytes, central + field, static_cast<std::uint32_t>(value));
    return bytes;
  };
  const std::vector<std::string> ab = {"a.txt", "b.txt"};
  const std::vector<std::string> x = {"x.txt"};
  const struct {
    const char* name;
    std::string bytes;
    std::string which;                // after "Entries of the archive overlap: "
    std::vector<std::string> listed;  // none: refused when the directory is read
  } cases[] = {
      {"entries quoting the next one's header",
       zipbuilder::QuotedChain(5, std::string(50000, 'z')),
       "the data of \"q0.txt\" reach into \"q1.txt\" (and 3 more)",
       {}},
      // One byte too many is enough.
      {"data one byte into the next header",
       changed("b.txt", 20, entries[2].localOffset - entries[1].dataOffset + 1),
       "the data of \"b.txt\" reach into \"c.txt\"",
       {}},
      {"data into the directory",
       changed("c.txt", 20, directory - entries[2].dataOffset + 1),
       "the data of \"c.txt\" reach into the central directory",
       {}},
      {"a local header inside the directory",
       changed("b.txt", 42, directory + 10),
       "\"b.txt\" lies inside the central directory",
       {}},
      // A file of one part is read whatever disk an entry claims.
      {"a second entry at the first one's offset on another disk",
       OneHeaderOnTwoDisks(),
       "the data of \"a.txt\" reach into \"b.txt\"",
       {}},
      // Extraction skips the name and extra field by the local header's
      // own lengths, whatever the directory says of them.
      {"a local extra field over the next entry's header", TwoEntriesReadingOneStream(false),
       "the data of \"a.txt\" reach into \"b.txt\"", ab},
      {"a local name over the next entry's header", TwoEntriesReadingOneStream(true),
       "the data of \"a.txt\" reach into \"b.txt\"", ab},
      {"data that are the end record", AnEntryReadingTheEndRecord(),
       "the data of \"x.txt\" reach into the archive's end record", x},
      {"data in the directory past a local extra field", AnEntryReadingTheDirectory(),
       "the data of \"x.txt\" reach into the central directory", x},
      // One file whose end record calls it the second disk of a set: its
      // entries are read from it all the same.
      {"a local extra field over the next header, on disk 1", TwoEntriesReadingOneStream(false, 1),
       "the data of \"a.txt\" reach into \"b.txt\"", ab},
      {"data that are the end record, on disk 1", AnEntryReadingTheEndRecord(1),
       "the data of \"x.txt\" reach into the archive's end record", x},
      // Entries rebuilt from the local headers still have the records the
      // end record placed beside them.
      {"a rebuilt entry over two headers for one",
       ARebuiltEntryReadingTheDirectory(),
       "the data of \"x.txt\" reach into the central directory",
       {}},
      {"a rebuilt entry over the end record",
       ARebuiltEntryReadingTheEndRecord(),
       "the data of \"x.txt\" reach into the archive's end record",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = dir / "overlap.zip";
    zipbuilder::Save(archive, c.bytes);
    // unzip does not pass it either.
    if (HaveProgram("unzip")) {
      EXPECT_NE(TestWithTools(archive).unzip, 0);
    }
    const std::string refusal = "Entries of the archive overlap: " + c.which;

    zip::TUnzarvo reader;
    reader.SetZipName(archive.string());
    if (c.listed.empty()) {
      EXPECT_EQ(testsupport::ErrorMessage<zip::EBadZipFile>([&] { reader.LoadDirectory(); }),
                refusal);
      EXPECT_EQ(reader.GetEntryCount(), 0);
    } else {
      EXPECT_EQ(testsupport::ErrorMessage<zip::EBadZipFile>([&] { reader.LoadDirectory(); }),
                "no error");
      EXPECT_EQ(ListedNames(reader), c.listed);
      if (reader.GetEntryCount() > 0) {
        // The entry alone, and all of them in one test.
        EXPECT_EQ(
            testsupport::ErrorMessage<zip::EOverlappingEntries>([&] { reader.VerifySelected(0); }),
            refusal);
        reader.DoAll = true;
        EXPECT_EQ(
            testsupport::ErrorMessage<zip::EOverlappingEntries>([&] { reader.VerifyEntry(-1); }),
            refusal);
      }
    }

    const fs::path out = dir / "out";
    fs::remove_all(out);
    zip::TUnzarvo extractor;
    Verdicts extracted;
    extracted.Attach(extractor);
    extractor.SetZipName(archive.string());
    extractor.SetDestDir(out.string());
    extractor.DoAll = true;
    EXPECT_EQ(
        testsupport::ErrorMessage<zip::EOverlappingEntries>([&] { extractor.ExtractFiles(); }),
        refusal);
    EXPECT_TRUE(extracted.ended.empty());
    EXPECT_LE(BytesUnder(out), c.bytes.size());
  }
  // Entries that only touch are sound, down to a data size of 0.
  const fs::path archive = dir / "touching.zip";
  zipbuilder::Write(archive, {Entry{"empty.txt", ""}, Entry{"a.txt", "alpha"}, Entry{"folder/", ""},
                              Entry{"empty2.txt", ""}});
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.DoAll = true;
  reader.SetDestDir((dir / "touching").string());
  reader.RecreateDirs = true;
  EXPECT_EQ(reader.ExtractFiles(), 4);
}

// Where its local header says an entry's data begin, they reach into the
// next entry: an update, which copies each entry from its local header,
// refuses the archive and leaves it as it was; a repair leaves that entry
// out, saying why, and keeps the other.
TEST(HostileArchives, AnEntryWhoseLocalHeaderOverlapsIsNeitherCopiedNorRepaired) {
  TempDir dir;
  const fs::path added = dir / "added.txt";
  testsupport::WriteFile(added, "new file");
  const struct {
    const char* name;
    std::string bytes;
    std::string which;
    std::vector<std::string> kept;
  } cases[] = {
      {"a local extra field over the next entry's header",
       TwoEntriesReadingOneStream(false),
       "the data of \"a.txt\" reach into \"b.txt\"",
       {"b.txt"}},
      {"a local name over the next entry's header",
       TwoEntriesReadingOneStream(true),
       "the data of \"a.txt\" reach into \"b.txt\"",
       {"b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = dir / "reused.zip";
    zipbuilder::Save(archive, c.bytes);
    {
      zip::TZarvo writer;
      writer.ZipAction = zip::zaUpdate;
      writer.SetZipName(archive.string());
      writer.SetFilesList({added.string()});
      EXPECT_EQ(
          testsupport::ErrorMessage<zip::EOverlappingEntries>([&] { writer.CompressFiles(); }),
          "Entries of the archive overlap: " + c.which);
    }
    EXPECT_TRUE(ReadFile(archive) == c.bytes);

    const fs::path fixed = dir / "fixed.zip";
    fs::remove(fixed);
    zip::TZarvo repairer;
    repairer.RepairArchive(archive.string(), fixed.string());
    ASSERT_EQ(repairer.RepairLeftOut().size(), 1u);
    EXPECT_EQ(repairer.RepairLeftOut().front().cause, "Entries of the archive overlap: " + c.which);
    zip::TUnzarvo reader;
    reader.SetZipName(fixed.string());
    reader.LoadDirectory();
    EXPECT_EQ(ListedNames(reader), c.kept);
    EXPECT_TRUE(reader.VerifySelected(0));
  }
}

// More than 65,535 entries: the end record's count holds the number modulo
// 65,536, and only the directory's size tells how many headers there are.
TEST(HostileArchives, AnEntryCountThatWrappedIsReadByTheDirectorysSize) {
  TempDir dir;
  const fs::path archive = dir / "many.zip";
  constexpr int kEntries = 65536 + 5;
  std::vector<Entry> entries;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    entries.emplace_back(name, i % 1000 == 0 ? std::string(name) : std::string());
  }
  const std::string bytes = zipbuilder::Build(entries).front();
  ASSERT_EQ(rawzip::U16(bytes, bytes.size() - 12), 5);  // the count as stored
  zipbuilder::Save(archive, bytes);

  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  ASSERT_EQ(reader.GetEntryCount(), kEntries);
  EXPECT_EQ(reader.GetEntryFullName(kEntries - 1), "f65540");
  EXPECT_TRUE(reader.VerifySelected(65000));
  // Python's zipfile reads by the size too and finds every entry; unzip
  // and 7-Zip test the archive whole.
  const ToolVerdicts tools = TestWithTools(archive);
  if (tools.unzip >= 0) {
    EXPECT_EQ(tools.unzip, 0);
  }
  if (tools.sevenZip >= 0) {
    EXPECT_EQ(tools.sevenZip, 0);
  }
  if (tools.python >= 0) {
    EXPECT_EQ(tools.python, 0);
  }
  if (HaveProgram("python3")) {
    const auto counted = RunCommand(
        "python3 -c 'import sys, zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).infolist()))' " +
        ShellQuote(archive.string()));
    EXPECT_EQ(counted.output, std::to_string(kEntries) + "\n");
  }
}

}  // namespace
