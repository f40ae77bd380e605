// The reader component itself: naming and reloading archives, archives
// without an end record, the local-header scan, queries and the listing,
// the password protocol, progress and cancelling.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RawZip.h"
#include "ZipBuilder.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"
#include "zip/TUnzarvo.h"
#include "zip/ZipCipher.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HaveProgram;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;

void Le16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Le32(std::string& out, std::uint32_t value) {
  Le16(out, value & 0xFFFF);
  Le16(out, value >> 16);
}

// One entry of an archive built byte by byte.
struct HandEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t dosDateTime = 0;
  std::uint32_t crc = 0;
  std::string data;  // as stored
  std::uint32_t uncompressedSize = 0;
  std::string comment;
};

std::string BuildArchive(const std::vector<HandEntry>& entries, const std::string& comment = {}) {
  std::string out;
  std::string central;
  for (const HandEntry& e : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    Le32(out, 0x04034b50);
    Le16(out, 20);
    Le16(out, e.flags);
    Le16(out, e.method);
    Le32(out, e.dosDateTime);
    Le32(out, e.crc);
    Le32(out, static_cast<std::uint32_t>(e.data.size()));
    Le32(out, e.uncompressedSize);
    Le16(out, static_cast<unsigned>(e.name.size()));
    Le16(out, 0);
    out += e.name + e.data;

    Le32(central, 0x02014b50);
    Le16(central, 20);
    Le16(central, 20);
    Le16(central, e.flags);
    Le16(central, e.method);
    Le32(central, e.dosDateTime);
    Le32(central, e.crc);
    Le32(central, static_cast<std::uint32_t>(e.data.size()));
    Le32(central, e.uncompressedSize);
    Le16(central, static_cast<unsigned>(e.name.size()));
    Le16(central, 0);
    Le16(central, static_cast<unsigned>(e.comment.size()));
    Le16(central, 0);
    Le16(central, 0);
    Le32(central, 32);
    Le32(central, offset);
    central += e.name + e.comment;
  }
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  Le32(out, 0x06054b50);
  Le16(out, 0);
  Le16(out, 0);
  Le16(out, static_cast<unsigned>(entries.size()));
  Le16(out, static_cast<unsigned>(entries.size()));
  Le32(out, static_cast<std::uint32_t>(central.size()));
  Le32(out, centralAt);
  Le16(out, static_cast<unsigned>(comment.size()));
  return out + comment;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed;
  for (char& c : out) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string Decode(zip::TUnzarvo& reader, int index) {
  std::vector<std::uint8_t> bytes;
  if (reader.ExtractToMemory(bytes, index) != 1) return "(failed)";
  return {bytes.begin(), bytes.end()};
}

int IndexOf(zip::TUnzarvo& reader, const std::string& fullName) {
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    if (reader.GetEntryFullName(i) == fullName) return i;
  }
  return -1;
}

// Makes an archive with Info-ZIP zip from files in a folder of the test.
class ZipMade : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("zip")) GTEST_SKIP() << "zip not found";
    fs::create_directories(src_);
  }
  void Make(const std::string& name, const std::string& contents) {
    WriteFile(src_ / name, contents);
  }
  // zip OPTIONS ARCHIVE NAMES, run in the source folder; "-" as archive
  // writes to a pipe.
  fs::path Zip(const std::string& options, const std::string& archive,
               const std::vector<std::string>& names) {
    const fs::path out = tmp_ / archive;
    std::string command = "cd " + ShellQuote(src_.string()) + " && zip -q -X " + options;
    std::string list;
    for (const auto& n : names) list.append(" ").append(ShellQuote(n));
    if (options.find("-pipe") != std::string::npos) {
      command.replace(command.find("-pipe"), 5, "");
      command += " -" + list + " | cat > " + ShellQuote(out.string());
    } else {
      command += " " + ShellQuote(out.string()) + list;
    }
    const auto made = RunCommand(command);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return out;
  }

  TempDir tmp_;
  fs::path src_ = tmp_ / "src";
};

// ------------------------------------------------------------ names, reloads

TEST_F(ZipMade, ANameIsComparedExactlyAndAChangedArchiveIsReadAgain) {
  Make("a.txt", "first version\n");
  const fs::path archive = Zip("", "A.zip", {"a.txt"});
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  ASSERT_EQ(reader.GetEntryCount(), 1);
  const std::uint32_t firstCrc = reader.GetEntry(0).CRC;

  // The same name keeps the directory; another spelling is another file.
  reader.SetZipName(archive.string());
  EXPECT_EQ(reader.GetEntryCount(), 1);
  reader.SetZipName((tmp_ / "a.zip").string());
  EXPECT_EQ(reader.GetEntryCount(), 0);
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  ASSERT_EQ(reader.GetEntryCount(), 1);

  // Same size, same name, the same second of modification: only the
  // nanoseconds tell the new content apart.
  struct stat before {};
  ASSERT_EQ(::stat(archive.c_str(), &before), 0);
  Make("a.txt", "other version\n");
  const fs::path second = Zip("", "B.zip", {"a.txt"});
  const std::string bytes = ReadFile(second);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(before.st_size));
  WriteFile(archive, bytes);  // in place: the inode stays
  timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_nsec = (before.st_mtim.tv_nsec + 1000) % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
  reader.LoadDirectory();
  ASSERT_EQ(reader.GetEntryCount(), 1);
  EXPECT_NE(reader.GetEntry(0).CRC, firstCrc);
  EXPECT_EQ(Decode(reader, 0), "other version\n");
}

TEST_F(ZipMade, AnArchiveWithoutEndRecordFollowsTheIncompleteMode) {
  Make("a.txt", "alpha\n");
  Make("b.txt", "beta\n");
  const fs::path full = Zip("", "full.zip", {"a.txt", "b.txt"});
  const std::string bytes = ReadFile(full);
  const fs::path cut = tmp_ / "cut.zip";
  WriteFile(cut, bytes.substr(0, bytes.find("PK\x01\x02")));

  {  // No handler: a quiet load without entries that keeps the name.
    zip::TUnzarvo reader;
    reader.SetZipName(cut.string());
    reader.LoadDirectory();
    EXPECT_EQ(reader.GetEntryCount(), 0);
    EXPECT_EQ(reader.GetZipName(), cut.string());
  }
  {  // A handler is asked on every attempt; its answer counts.
    zip::TUnzarvo reader;
    int asked = 0;
    reader.OnInCompleteZip = [&](zip::TUnzarvo&, zip::TIncompleteZipMode& mode) {
      if (++asked == 3) mode = zip::izAssumeBad;
    };
    reader.SetZipName(cut.string());
    reader.LoadDirectory();
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(reader.GetEntryCount(), 2);
    EXPECT_TRUE(reader.Scanned());
    EXPECT_EQ(Decode(reader, IndexOf(reader, "b.txt")), "beta\n");
  }
  {  // Not a zip file: the component forgets the name.
    zip::TUnzarvo reader;
    reader.IncompleteZipMode = zip::izAssumeNotAZip;
    reader.SetZipName(cut.string());
    EXPECT_THROW(reader.LoadDirectory(), zip::ENotAZipFile);
    EXPECT_EQ(reader.GetZipName(), "");
  }
  {  // An empty file is a new archive with no entries.
    WriteFile(tmp_ / "new.zip", "");
    zip::TUnzarvo reader;
    reader.IncompleteZipMode = zip::izAssumeNotAZip;
    reader.SetZipName((tmp_ / "new.zip").string());
    reader.LoadDirectory();
    EXPECT_EQ(reader.GetEntryCount(), 0);
  }
}

// ------------------------------------------------------------------ the scan

// Written to a pipe, entries carry their sizes only in data descriptors
// after the data. Without the directory, the scan must find where each
// entry's data ends, also when the data holds a local header signature
// and when the descriptor lacks its own signature.
TEST_F(ZipMade, TheScanFindsPipedEntriesByTheirDescriptors) {
  Make("text.txt", std::string(5000, 'x') + "\n");
  // Stored data that looks like the start of a local header.
  Make("fake.bin", "abc PK\x03\x04\x14\x00 not a header PK\x03\x04" + Pattern(3000, 1));
  Make("random.bin", Pattern(40000, 2));
  Make("empty.txt", "");
  const std::vector<std::string> names = {"text.txt", "fake.bin", "random.bin", "empty.txt"};
  for (const char* options : {"-pipe", "-pipe -0"}) {
    SCOPED_TRACE(options);
    const fs::path full = Zip(options, "piped.zip", names);
    const std::string bytes = ReadFile(full);
    const std::vector<rawzip::Entry> entries = rawzip::ReadEntries(bytes);
    ASSERT_EQ(entries.size(), names.size());
    ASSERT_NE(entries[0].flags & 8, 0) << "zip wrote no data descriptors";
    const std::string body = bytes.substr(0, bytes.find("PK\x01\x02"));

    // The same data with 12-byte descriptors, their signatures taken out.
    std::string unsigned12;
    std::size_t from = 0;
    for (const rawzip::Entry& e : entries) {
      const std::size_t descriptor = e.dataOffset + e.compressedSize;
      ASSERT_EQ(body.compare(descriptor, 4, "PK\x07\x08"), 0);
      unsigned12 += body.substr(from, descriptor - from);
      from = descriptor + 4;
    }
    unsigned12 += body.substr(from);

    for (const std::string& damaged : {body, unsigned12}) {
      const fs::path cut = tmp_ / "cut.zip";
      WriteFile(cut, damaged);
      zip::TUnzarvo reader;
      reader.IncompleteZipMode = zip::izAssumeBad;
      reader.SetZipName(cut.string());
      reader.LoadDirectory();
      ASSERT_EQ(reader.GetEntryCount(), static_cast<int>(entries.size()));
      for (int i = 0; i < reader.GetEntryCount(); ++i) {
        const zip::TZipHeaderInfo& e = reader.GetEntry(i);
        EXPECT_EQ(e.FullName(), entries[i].name);
        EXPECT_EQ(e.CRC, entries[i].crc) << e.FullName();
        EXPECT_EQ(e.CompressedSize, entries[i].compressedSize) << e.FullName();
        EXPECT_EQ(e.UncompressedSize, entries[i].uncompressedSize) << e.FullName();
        EXPECT_EQ(Decode(reader, i), ReadFile(src_ / entries[i].name)) << e.FullName();
      }
    }
  }
}

// What this process has read through the system so far: bytes and calls.
struct ReadCounts {
  std::uint64_t bytes = 0;
  std::uint64_t calls = 0;
};

std::optional<ReadCounts> ProcessReads() {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  ReadCounts counts;
  unsigned long long value = 0;
  if (got <= 0) return std::nullopt;
  for (const char* line = text; line != nullptr && *line != '\0';) {
    if (std::sscanf(line, "rchar: %llu", &value) == 1) counts.bytes = value;
    if (std::sscanf(line, "syscr: %llu", &value) == 1) counts.calls = value;
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return counts;
}

// Archives lie on USB disks and network shares: opening one, to list it or
// before any restore, reads its end record and its directory, not the
// entries' headers spread over the whole file.
TEST(ReaderLoading, OpeningAnArchiveReadsItsDirectoryAndNotItsEntries) {
  if (!ProcessReads()) GTEST_SKIP() << "no /proc/self/io to count this process's reads";
  TempDir tmp;
  const fs::path archive = tmp / "many.zip";
  std::vector<zipbuilder::Entry> entries;
  constexpr int kEntries = 600;
  for (int i = 0; i < kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.bin", i);
    // Larger than the stream's buffer: no entry's header shares a buffer
    // with the next one's.
    entries.emplace_back(name, std::string(9000, static_cast<char>('a' + i % 26)));
  }
  const std::string bytes = zipbuilder::Build(entries).front();
  zipbuilder::Save(archive, bytes);
  const std::size_t directory = bytes.size() - bytes.find("PK\x01\x02");

  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  const ReadCounts before = *ProcessReads();
  reader.LoadDirectory();
  std::vector<std::string> listing;
  reader.ListEntries(listing);
  const ReadCounts after = *ProcessReads();
  ASSERT_EQ(listing.size(), static_cast<std::size_t>(kEntries));

  // The end record is searched for in the last 65,557 bytes at most; the
  // rest is a few buffers of 8 KiB and the count's own read.
  constexpr std::uint64_t kBuffer = 8192;
  constexpr std::uint64_t kEndSearch = 65557;
  EXPECT_LE(after.bytes - before.bytes, directory + kEndSearch + 4 * kBuffer)
      << "of an archive of " << bytes.size() << " bytes";
  EXPECT_LE(after.calls - before.calls, directory / kBuffer + 8);
}

// ------------------------------------------------------- queries and listing

TEST(ReaderQueries, ListingCommentsAndIndexErrors) {
  TempDir tmp;
  const platform::FormatSettings saved = platform::CurrentFormatSettings();
  platform::FormatSettings format;
  format.DateSeparator = '/';
  format.TimeSeparator = ':';
  platform::SetFormatSettings(format);

  // 3 February 2004 at 14:05; and a date that is no calendar date.
  const std::uint32_t when = ((24u << 9 | 2u << 5 | 3u) << 16) | (14u << 11 | 5u << 5);
  const std::uint32_t noDate = (24u << 9 | 2u << 5 | 30u) << 16;  // 30 February
  std::vector<HandEntry> entries(3);
  entries[0] = {"Docs/Readme.TXT", 1, 0, when, 0x12345678, std::string(1012, 'r'), 1000, ""};
  entries[1] = {"Notes.doc", 0, 8, when, 0, std::string(50, 'n'), 400, "entry comment"};
  entries[2] = {"odd.dat", 0, 0, noDate, 0, "", 0, ""};
  const fs::path archive = tmp / "hand.zip";
  WriteFile(archive, BuildArchive(entries, "archive comment"));

  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  std::vector<std::string> lines;
  reader.ListEntries(lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "readme.txt#\t02/03/04\t02:05pm\t    1000\t    1012\t100%\tstor\tdocs/");
  EXPECT_EQ(lines[1], "notes.doc@\t02/03/04\t02:05pm\t     400\t      50\t 12%\tdef\t");
  // No calendar date: listed with today's date.
  int year, month, day;
  platform::DecodeDate(platform::Now(), year, month, day);
  char today[16];
  std::snprintf(today, sizeof today, "%02d/%02d/%02d", month, day, year % 100);
  EXPECT_EQ(lines[2].substr(0, lines[2].find('\t', 8)), std::string("odd.dat\t") + today);
  platform::SetFormatSettings(saved);

  EXPECT_TRUE(reader.EntryIsEncrypted(0));
  EXPECT_EQ(reader.GetEntryFileName(0), "Readme.TXT");
  EXPECT_EQ(reader.GetEntryFullName(0), "Docs/Readme.TXT");
  // Comments are read when asked for.
  EXPECT_EQ(reader.GetEntryComment(1), "entry comment");
  EXPECT_EQ(reader.GetEntryComment(0), "");
  EXPECT_EQ(reader.GetArchiveComment(), "archive comment");

  EXPECT_EQ(testsupport::ErrorMessage<zip::EListError>([&] { reader.EntryIsEncrypted(-1); }),
            "Index -1 is out of range");
  EXPECT_EQ(testsupport::ErrorMessage<zip::EListError>([&] { reader.GetEntryFullName(3); }),
            "Index 3 is out of range");
  EXPECT_EQ(testsupport::ErrorMessage<zip::EListError>([&] { reader.VerifyEntry(3); }),
            "Index 3 is out of range");
}

// Sizes are unsigned 32-bit: one above 2 GB is a size, not a negative
// number, so a short archive ends the entry as a premature end of file.
TEST(ReaderQueries, SizesAbove2GBAreSizes) {
  TempDir tmp;
  HandEntry big{"big.bin", 0, 0, 0x30000000, 0x12345678, "only a few bytes", 0x90000000u, ""};
  std::string bytes = BuildArchive({big});
  // The central header's compressed size (offset 20) claims 2.25 GB as well.
  const std::size_t central = bytes.find("PK\x01\x02");
  bytes[central + 20] = 0;
  bytes[central + 21] = 0;
  bytes[central + 22] = 0;
  bytes[central + 23] = static_cast<char>(0x90);
  // Data stated to run on into the directory or the end record would
  // overlap them: both are put before the entry, whose stated data then run
  // on only past the end of the file.
  const std::size_t end = bytes.find("PK\x05\x06");
  std::string directory = bytes.substr(central, end - central);
  std::string endRecord = bytes.substr(end);
  directory.replace(42, 4, std::string("\0\0\0\0", 4));
  directory[42] = static_cast<char>(directory.size() + endRecord.size());
  endRecord.replace(16, 4, std::string("\0\0\0\0", 4));
  bytes = directory + endRecord + bytes.substr(0, central);
  WriteFile(tmp / "big.zip", bytes);
  zip::TUnzarvo reader;
  reader.SetZipName((tmp / "big.zip").string());
  reader.LoadDirectory();
  ASSERT_EQ(reader.GetEntryCount(), 1);
  EXPECT_EQ(reader.GetEntry(0).CompressedSize, 0x90000000LL);
  EXPECT_EQ(reader.GetEntry(0).UncompressedSize, 0x90000000LL);
  EXPECT_EQ(testsupport::ErrorMessage<zip::EFatalUnzipError>([&] { reader.VerifyEntry(0); }),
            "Premature end of file reached");
}

// ------------------------------------------------------------------ passwords

// The byte the encryption header of an entry must decrypt to.
std::uint8_t CheckByte(const rawzip::Entry& e) {
  return static_cast<std::uint8_t>(e.flags & 8 ? e.dosDateTime >> 8 : e.crc >> 24);
}

TEST_F(ZipMade, ThePasswordProtocolAsksUntilTheHandlerGivesUp) {
  Make("one.txt", std::string(3000, '1'));
  Make("two.txt", std::string(3000, '2'));
  const fs::path archive = Zip("-P right", "crypt.zip", {"one.txt", "two.txt"});

  {  // New answers are tried until one fits; it then serves the next entry.
    zip::TUnzarvo reader;
    reader.ZipPassword = "wrong";
    std::vector<std::string> answers = {"still wrong", "right"};
    std::vector<int> asked;
    reader.OnBadPassword = [&](zip::TUnzarvo&, int index, std::string& password) {
      asked.push_back(index);
      if (!answers.empty()) {
        password = answers.front();
        answers.erase(answers.begin());
      }
    };
    reader.SetZipName(archive.string());
    reader.LoadDirectory();
    reader.DoAll = true;
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(reader.ExtractToMemory(buffer, -1), 2);
    EXPECT_EQ(asked, (std::vector<int>{0, 0}));
    EXPECT_EQ(reader.ZipPassword, "right");
  }
  {  // The same answer gives the entry up; the verdict is remembered.
    zip::TUnzarvo reader;
    reader.ZipPassword = "wrong";
    int asked = 0;
    std::vector<std::string> skipped;
    reader.OnBadPassword = [&](zip::TUnzarvo&, int, std::string&) { ++asked; };
    reader.OnSkippingFile = [&](zip::TUnzarvo&, zip::TSkipReason reason, const std::string& name,
                                int, bool&) {
      EXPECT_EQ(reason, zip::srBadPassword);
      skipped.push_back(name);
    };
    reader.SetZipName(archive.string());
    reader.LoadDirectory();
    EXPECT_FALSE(reader.VerifyEntry(1));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(skipped, std::vector<std::string>{"two.txt"});
    reader.ZipPassword = "right";
    EXPECT_FALSE(reader.VerifyEntry(1));  // not tested again
    EXPECT_TRUE(reader.VerifyEntry(0));
    EXPECT_TRUE(reader.VerifyEntry(0));
    EXPECT_EQ(skipped.size(), 1u);
  }

  // A wrong password that passes the one-byte check: the CRC tells, and
  // the handler is offered the entry again.
  const std::string bytes = ReadFile(archive);
  const rawzip::Entry first = rawzip::ReadEntries(bytes).at(0);
  std::array<std::uint8_t, zip::TZipCipher::HeaderSize> header{};
  std::string lucky;
  for (int i = 0; lucky.empty() && i < 100000; ++i) {
    const std::string candidate = "guess" + std::to_string(i);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(first.dataOffset), header.size(),
                header.begin());
    zip::TZipCipher cipher;
    if (cipher.CheckEncryptionHeader(candidate, header) == CheckByte(first)) lucky = candidate;
  }
  ASSERT_FALSE(lucky.empty());
  zip::TUnzarvo reader;
  reader.ZipPassword = lucky;
  int offered = 0;
  reader.OnBadPassword = [&](zip::TUnzarvo&, int index, std::string& password) {
    EXPECT_EQ(index, 0);
    ++offered;
    password = "right";
  };
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  EXPECT_EQ(Decode(reader, 0), std::string(3000, '1'));
  EXPECT_EQ(offered, 1);
}

// ------------------------------------------------------- progress and cancel

TEST_F(ZipMade, ProgressReachesTheEndAndACancelRequestStopsTheRun) {
  const std::string data = Pattern(300000, 3);
  Make("big.bin", data);
  Make("small.txt", "small\n");
  const fs::path archive = Zip("-0", "stored.zip", {"big.bin", "small.txt"});
  zip::TUnzarvo reader;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  reader.DoAll = true;

  std::vector<int> file, total;
  reader.OnFilePercentDone = [&](zip::TUnzarvo&, int percent) { file.push_back(percent); };
  reader.OnTotalPercentDone = [&](zip::TUnzarvo&, int percent) { total.push_back(percent); };
  // A request made before a run is forgotten when the run starts.
  reader.RequestCancel();
  std::vector<std::uint8_t> buffer;
  EXPECT_EQ(reader.ExtractToMemory(buffer, -1), 2);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), 100);
  EXPECT_EQ(total.back(), 100);
  EXPECT_TRUE(std::is_sorted(total.begin(), total.end()));

  int completed = -1;
  reader.OnUnZipComplete = [&](zip::TUnzarvo&, int count) { completed = count; };
  reader.OnFilePercentDone = [&](zip::TUnzarvo& r, int) { r.RequestCancel(); };
  buffer.clear();
  EXPECT_EQ(
      testsupport::ErrorMessage<zip::EUserCanceled>([&] { reader.ExtractToMemory(buffer, -1); }),
      "User Aborted Operation");
  EXPECT_EQ(completed, 0);
}

}  // namespace
