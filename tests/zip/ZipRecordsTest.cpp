/*
 * Writes stored archives through the header records alone and checks them against Python's
 * zipfile, zipinfo and unzip where those programs are installed, and parses headers that Python
 * packs byte by byte. Other tests drive TZipHeaderInfo and TEndCentral on in-memory streams: a
 * central header split across two disks through the disk-switch hook, name bytes and their
 * declared length, the limits that throw before the ZIP64 marker, defaults, and the end-record
 * search over comments of many lengths. The last tests fill a TSortedZip with heap-allocated
 * records and check the order each sort mode and duplicate rule gives. Expected values are taken
 * from the records as written, not typed in again, so a test states only the relation between what
 * was written and what was read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "ZipBuilder.h"
#include "support/TestSupport.h"
#include "zip/TEndCentral.h"
#include "zip/TLFNFileStream.h"
#include "zip/TSortedZip.h"
#include "zip/TZipHeaderInfo.h"
#include "zip/ZipCrc.h"

namespace {

using testsupport::HaveProgram;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;
using zip::TEndCentral;
using zip::TMemoryStream;
using zip::TZipHeaderInfo;

// One entry as WriteArchive stores it. The fields that kEntries leaves out take these defaults:
// attributes 32, which is the DOS archive bit 0x20, no extra field, and version made by 20, whose
// high byte 0 is the host.
struct StoredEntry {
  std::string name;  // in memory: UTF-8, "/" separators
  std::string data;
  std::string comment;
  std::uint32_t dosDateTime;
  std::uint32_t externalAttributes = 32;
  std::string extra = {};  // written into both headers
  std::uint16_t versionMadeBy = 20;
};

// A view over the string's own bytes, not a copy, so it is valid only while text lives unchanged;
// WriteArchive hands it straight to a header write.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes a stored (method 0) archive through the records alone and gives
// back the records as written.
std::vector<TZipHeaderInfo> WriteArchive(zip::TStream& stream,
                                         const std::vector<StoredEntry>& entries,
                                         const std::string& archiveComment) {
  // One record per entry, filled in order. The vector is returned so that callers can compare
  // outside output with the values the records hold after writing, such as RelativeOffset.
  std::vector<TZipHeaderInfo> records(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    TZipHeaderInfo& r = records[i];
    // Splits at the last '/'. "docs/readme.txt" gives directory "docs/", slash kept, and file name
    // "readme.txt"; "empty/" gives directory "empty/" and an empty file name; a name without '/'
    // gets an empty directory.
    const auto slash = entries[i].name.rfind('/');
    r.SetDirectory(slash == std::string::npos ? "" : entries[i].name.substr(0, slash + 1));
    r.SetFileName(slash == std::string::npos ? entries[i].name : entries[i].name.substr(slash + 1));
    // Method 0 keeps the data as they are, so both sizes below are the data length, and version 10
    // goes with it as the version needed.
    r.CompressionMethod = 0;
    r.VersionNeeded = 10;
    r.VersionMadeBy = entries[i].versionMadeBy;
    r.DosDateTime = entries[i].dosDateTime;
    r.ExternalAttributes = entries[i].externalAttributes;
    // The CRC of the data is computed by zlib, so it does not depend on the component's own CRC
    // code.
    r.CRC = zipbuilder::Crc32(entries[i].data);
    r.CompressedSize = r.UncompressedSize = static_cast<std::int64_t>(entries[i].data.size());
    r.SetFileComment(entries[i].comment);
    // Each local header is followed at once by its data, so the next header starts at this
    // header's size plus the data length. WriteLocalHeader takes the stream position as
    // RelativeOffset; a later test expects 3 after three bytes.
    r.WriteLocalHeader(stream, Bytes(entries[i].extra));
    stream.WriteBuffer(entries[i].data);
  }
  TEndCentral end;
  // The central directory starts right after the last entry's data. The offset must be taken
  // before the central headers are written, and its size is how far the stream moves while they
  // are.
  end.CentralDirOffset = stream.Position();
  for (std::size_t i = 0; i < entries.size(); ++i)
    records[i].WriteCentralHeader(stream, Bytes(entries[i].extra));
  end.CentralDirSize = stream.Position() - end.CentralDirOffset;
  // Both counts are equal because the archive has a single part.
  end.TotalEntries = end.EntriesOnDisk = static_cast<std::uint16_t>(records.size());
  end.SetComment(archiveComment);
  // The end record goes last, after the central directory, and carries the archive comment.
  end.WriteEndRecord(stream);
  return records;
}

// Four entries cover the name rule: a plain ASCII path, a name with one non-ASCII UTF-8 character,
// a name of multi-byte UTF-8 only, and a folder with no data. Each DOS date-time is one higher
// than the last, which is two seconds in the time field's seconds bits.
const std::vector<StoredEntry> kEntries = {
    {"docs/readme.txt", "Read me first.\n", "", 0x5A2B6C31},
    {"caf\xc3\xa9.txt", "cafe", "a comment", 0x5A2B6C32},
    {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", "privet", "", 0x5A2B6C33},
    {"empty/", "", "", 0x5A2B6C34},
};

// Formats into a 256-byte buffer; snprintf cuts anything longer, and every line built here is far
// shorter.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Gives two lowercase hex digits per byte, which is how Python's bytes.hex() prints the extra
// field, so the two can be compared as strings.
std::string Hex(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) text += Format("%02x", static_cast<unsigned char>(c));
  return text;
}

// Whitespace runs as one blank, so that zipinfo's column layout and line
// breaks do not matter.
std::string Squeezed(const std::string& text) {
  // Leading whitespace is dropped because out is still empty then; a trailing run stays as one
  // blank.
  std::string out;
  for (const char c : text) {
    // Only space, newline and tab count as blank; a carriage return is kept as it is.
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

// Writes five entries to a file, then compares every field Python reports with the record that
// wrote it. The test is skipped without python3; the zipinfo and unzip checks run only when those
// programs exist.
TEST(ZipRecords, WrittenHeadersReadBackThroughPythonAndZipinfo) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  const auto archive = (dir / "records.zip").string();
  // Besides the names of every kind: Unix modes, a folder, an extra field
  // in both headers.
  std::vector<StoredEntry> entries = kEntries;
  // Mode 040755, a Unix directory, goes in the high 16 bits, and the DOS directory bit 0x10 in the
  // low byte.
  entries[3].externalAttributes = 040755u << 16 | 0x10;
  // A fifth entry with mode 0100755 plus the archive bit 0x20. Its 8-byte extra field is a 2-byte
  // id, a 2-byte length of 4, and 4 data bytes. The literal is split so that the escape does not
  // take in the hex digits "abcd", and it is given length 8 because it holds a zero byte. 0x031E
  // is host 3 with version 30.
  entries.push_back({"bin/tool", "#!/bin/sh\n", "run me", 0x5A2B6C35, 0100755u << 16 | 0x20,
                     std::string("\xfe\xca\x04\x00"
                                 "abcd",
                                 8),
                     0x031E});
  std::vector<TZipHeaderInfo> records;
  {
    // The stream lives in its own block and is closed before Python opens the file, so all its
    // bytes are on disk first.
    zip::TLFNFileStream stream(archive, 8192, false, zip::fmCreate);
    records = WriteArchive(stream, entries, "archive comment");
    stream.Close();
  }
  const auto script = dir / "list.py";
  // testzip reads every entry and checks its CRC, returning None when all of them pass. The fields
  // are joined by '|' in the same order as the expected string built below.
  WriteFile(script,
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "print(z.comment.decode())\n"
            "for i in z.infolist():\n"
            "  print('|'.join(map(str, [i.filename, i.create_system, i.create_version,\n"
            "        i.extract_version, i.flag_bits, i.compress_type,\n"
            "        '-'.join(map(str, i.date_time)), '%08x' % i.CRC, i.compress_size,\n"
            "        i.file_size, i.internal_attr, i.external_attr, i.header_offset,\n"
            "        i.extra.hex(), i.comment.decode()])))\n"
            "  sys.stdout.flush()\n");
  const auto listed =
      RunCommand("python3 " + ShellQuote(script.string()) + " " + ShellQuote(archive));
  // If the script fails, the test stops here and prints its output instead of comparing a partial
  // listing.
  ASSERT_EQ(listed.exitCode, 0) << listed.output;

  // What Python must see is what the records say they wrote.
  std::string expected = "archive comment\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TZipHeaderInfo& r = records[i];
    // The date is in the high 16 bits and the time in the low 16: the year is 1980 plus bits 9-15,
    // the month is bits 5-8 and the day bits 0-4; the hour is bits 11-15, the minute bits 5-10,
    // and the seconds are bits 0-4 times two. %u prints these without padding, as Python's str
    // does.
    const std::uint32_t date = r.DosDateTime >> 16, time = r.DosDateTime & 0xFFFF;
    // create_version is only the low byte of VersionMadeBy. ExternalAttributes is printed with %u
    // because Python gives external_attr as a non-negative integer, and 0100755 << 16 sets bit 31.
    expected +=
        r.FullName() +
        Format("|%d|%d|%d|%d|%d|%u-%u-%u-%u-%u-%u|%08x|%lld|%lld|%d|%u|%lld|", r.HostSystem(),
               r.VersionMadeBy & 0xFF, r.VersionNeeded, r.GeneralFlags, r.CompressionMethod,
               1980 + (date >> 9), date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63,
               (time & 31) * 2, r.CRC, static_cast<long long>(r.CompressedSize),
               static_cast<long long>(r.UncompressedSize), r.InternalAttributes,
               r.ExternalAttributes, static_cast<long long>(r.RelativeOffset)) +
        Hex(entries[i].extra) + "|" + entries[i].comment + "\n";
  }
  // The whole output must match exactly, so entry order and the comment line count as well.
  EXPECT_EQ(listed.output, expected);
  // The name rule: a plain ASCII name as it is, every other name (also one
  // that CP437 holds) in UTF-8 with bit 11, as a Unix entry's.
  EXPECT_EQ(records[0].GeneralFlags & zip::FlagUtf8Name, 0);
  EXPECT_EQ(records[1].GeneralFlags & zip::FlagUtf8Name, zip::FlagUtf8Name);
  // Host 3 is expected even though StoredEntry gives version made by 20, whose high byte is 0.
  EXPECT_EQ(records[1].HostSystem(), 3);
  EXPECT_EQ(records[2].GeneralFlags & zip::FlagUtf8Name, zip::FlagUtf8Name);
  EXPECT_EQ(records[2].HostSystem(), 3);

  if (HaveProgram("zipinfo")) {
    const auto info = RunCommand("zipinfo -v " + ShellQuote(archive));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // Squeezing both sides means zipinfo's column widths and line wrapping cannot break the phrase
    // searches.
    const std::string text = Squeezed(info.output);
    // The end record is 22 fixed bytes plus the 15 bytes of "archive comment", so it starts 37
    // bytes before the end of the file, which is where the central directory ends.
    const auto directoryEnd =
        static_cast<std::int64_t>(std::filesystem::file_size(archive)) - 22 - 15;
    std::int64_t directoryStart = directoryEnd;
    // Stepping back by each record's central header size gives where the directory begins.
    for (const TZipHeaderInfo& r : records) directoryStart -= r.CentralHeaderSize();
    // Where zipinfo follows an offset with a value in parentheses, only the text up to "(" is
    // checked.
    for (const std::string& line :
         {std::string("The zipfile comment is 15 bytes long"),
          Format("Actual end-cent-dir record offset: %lld", static_cast<long long>(directoryEnd)),
          Format("Expected end-cent-dir record offset: %lld", static_cast<long long>(directoryEnd)),
          Format("central directory contains %zu entries", records.size()),
          Format("offset in bytes from the beginning of the zipfile is %lld (",
                 static_cast<long long>(directoryStart))})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << info.output;

    // Index 0 is empty so that the month field, 1 to 12, indexes the table directly.
    const char* months[] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // at only moves forward, so entry #2 is searched for after entry #1.
    std::size_t at = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(records[i].FullName());
      const TZipHeaderInfo& r = records[i];
      at = text.find(Format("Central directory entry #%zu:", i + 1), at);
      ASSERT_NE(at, std::string::npos) << info.output;
      // Each section ends at the next entry heading; for the last entry next is npos, and substr
      // then takes the rest of the text.
      const auto next = text.find("Central directory entry #", at + 1);
      const std::string section = text.substr(at, next - at);
      const std::uint32_t date = r.DosDateTime >> 16, time = r.DosDateTime & 0xFFFF;
      // Version fields print as tens and units of one number, so 20 becomes 2.0 and 30 becomes
      // 3.0. zipinfo counts disks from one, hence "disk 1" for this one-part archive.
      for (const std::string& line : {
               Format("offset of local header from start of archive: %lld (",
                      static_cast<long long>(r.RelativeOffset)),
               std::string("file system or operating system of origin: ") +
                   (r.HostSystem() == 3 ? "Unix" : "MS-DOS, OS/2 or NT FAT"),
               Format("version of encoding software: %d.%d", (r.VersionMadeBy & 0xFF) / 10,
                      (r.VersionMadeBy & 0xFF) % 10),
               Format("minimum software version required to extract: %d.%d", r.VersionNeeded / 10,
                      r.VersionNeeded % 10),
               std::string("compression method: none (stored)"),
               Format("file last modified on (DOS date/time): %u %s %02u %02u:%02u:%02u",
                      1980 + (date >> 9), months[date >> 5 & 15], date & 31, time >> 11,
                      time >> 5 & 63, (time & 31) * 2),
               Format("32-bit CRC value (hex): %08x", r.CRC),
               Format("compressed size: %lld bytes", static_cast<long long>(r.CompressedSize)),
               Format("uncompressed size: %lld bytes", static_cast<long long>(r.UncompressedSize)),
               Format("length of filename: %d characters", r.FileNameLength),
               Format("length of extra field: %d bytes", r.CentralExtraLength),
               Format("length of file comment: %d characters", r.FileCommentLength),
               std::string("disk number on which file begins: disk 1"),
               Format("MS-DOS file attributes (%02X hex)", r.ExternalAttributes & 0xFF),
           })
        EXPECT_NE(section.find(line), std::string::npos) << line << "\n" << section;
      // Only host 3 gets a Unix mode line: the high 16 bits in octal, 0100755 for bin/tool.
      if (r.HostSystem() == 3) {
        const auto mode = Format("Unix file attributes (%06o octal)", r.ExternalAttributes >> 16);
        EXPECT_NE(section.find(mode), std::string::npos) << mode << "\n" << section;
      }
    }
    // The word "error" anywhere in the raw listing fails the test.
    EXPECT_EQ(info.output.find("error"), std::string::npos) << info.output;
  }
  if (HaveProgram("unzip")) {
    // unzip -t tests every entry and exits with 0 only when all of them pass.
    const auto tested = RunCommand("unzip -t " + ShellQuote(archive));
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
}

// The same entries are written to memory and read back through the records alone: first the end
// record, then each central header, and from each central header the local header it points to.
TEST(ZipRecords, WrittenHeadersReadBackIdentically) {
  TMemoryStream stream;
  WriteArchive(stream, kEntries, "");
  TEndCentral end;
  ASSERT_TRUE(end.FindEndRecord(stream));
  ASSERT_EQ(end.TotalEntries, kEntries.size());
  // Central headers are read in sequence from the offset the end record gives.
  stream.SetPosition(end.CentralDirOffset);
  for (const StoredEntry& expected : kEntries) {
    TZipHeaderInfo central;
    ASSERT_TRUE(central.ReadCentralHeader(stream));
    EXPECT_EQ(central.FullName(), expected.name);
    EXPECT_EQ(central.DosDateTime, expected.dosDateTime);
    EXPECT_EQ(central.UncompressedSize, static_cast<std::int64_t>(expected.data.size()));
    // Only the comment's length is compared here, not its text.
    EXPECT_EQ(central.FileCommentLength, expected.comment.size());
    // The position after this central header is saved so that the local-header read can jump away
    // and the loop can resume with the next central header.
    const std::int64_t next = stream.Position();
    stream.SetPosition(central.RelativeOffset);
    TZipHeaderInfo local;
    ASSERT_TRUE(local.ReadLocalHeader(stream));
    EXPECT_EQ(local.FullName(), expected.name);
    EXPECT_EQ(local.FileNameLength, central.FileNameLength);
    EXPECT_EQ(local.GeneralFlags, central.GeneralFlags);
    // The local CRC is checked against zlib's CRC of the data, not against the central record.
    EXPECT_EQ(local.CRC, zipbuilder::Crc32(expected.data));
    stream.SetPosition(next);
  }
}

// Headers built byte by byte with Python's struct, as another tool would.
TEST(ZipRecords, HandBuiltHeadersParseToTheirFields) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  const auto path = (dir / "hand.bin").string();
  const auto script = dir / "build.py";
  // Local header: name bytes 0x82 ("e acute" in CP437), DOS date-time 0.
  // Central header: host 3 (Unix), same name bytes, seconds field 30 (60 s),
  // year field 127, extra field 4 bytes and a 3-byte comment.
  WriteFile(
      script,
      "import struct, sys\n"
      "name = b'dir/\\x82.txt'\n"
      "local = struct.pack('<IHHHIIIIHH', 0x04034b50, 20, 2, 8, 0, 0x11223344, 5, 7, len(name), 9)"
      " + name + b'X' * 9\n"
      "dt = (127 << 25) | (1 << 21) | (1 << 16) | (23 << 11) | (59 << 5) | 30\n"
      "central = struct.pack('<IHHHHIIIIHHHHHII', 0x02014b50, 0x031e, 20, 0, 0, dt,"
      " 0xdeadbeef, 0xfffffffe, 0x80000000, len(name), 4, 3, 0, 1, 0x81a40000, 0xfffffff0)"
      " + name + b'EXTR' + b'cmt'\n"
      "end = struct.pack('<IHHHHIIH', 0x06054b50, 1, 2, 3, 4, 0xfffffff0, 0x80000001, 7)"
      " + b'comment'\n"
      "open(sys.argv[1], 'wb').write(local + central + end)\n");
  const auto built = RunCommand("python3 " + ShellQuote(script.string()) + " " + ShellQuote(path));
  ASSERT_EQ(built.exitCode, 0) << built.output;

  zip::TLFNFileStream stream(path, 8192, false, zip::fmOpenRead);
  TZipHeaderInfo local;
  // Neither value comes from a local header. Setting them before the read shows whether the read
  // leaves them alone.
  local.PasswordState = 2;
  local.CentralExtraLength = 6;
  ASSERT_TRUE(local.ReadLocalHeader(stream));
  EXPECT_EQ(local.Directory(), "dir/");
  EXPECT_EQ(local.FileName(), "\xc3\xa9.txt");  // converted from CP437
  EXPECT_EQ(local.FileNameLength, 9);
  EXPECT_EQ(local.GeneralFlags, 2);
  EXPECT_EQ(local.DosDateTime, 0x00210000u);  // 1 January 1980, 00:00:00
  EXPECT_EQ(local.CRC, 0x11223344u);
  EXPECT_EQ(local.CompressedSize, 5);
  EXPECT_EQ(local.UncompressedSize, 7);
  EXPECT_EQ(local.LocalExtraLength, 9);
  // The read sets 0 in place of the default 20, because a local header has no version-made-by
  // field.
  EXPECT_EQ(local.VersionMadeBy, 0);
  EXPECT_EQ(local.RelativeOffset, 0);
  EXPECT_EQ(local.CentralExtraLength, 6);  // kept
  EXPECT_EQ(local.PasswordState, 2);       // kept
  // The size counts the 9 extra bytes, 30 + 9 + 9 = 48, even though the read stops before them.
  EXPECT_EQ(local.LocalHeaderSize(), 30 + 9 + 9);
  EXPECT_EQ(stream.Position(), 30 + 9);  // the extra field is left for the caller

  // Skips the nine 'X' extra bytes to reach the central header at offset 48.
  stream.Seek(9, zip::soFromCurrent);
  const std::int64_t centralStart = stream.Position();
  TZipHeaderInfo central;
  ASSERT_TRUE(central.ReadCentralHeader(stream));
  EXPECT_EQ(central.FileName(), "\x82.txt");  // host 3: bytes kept as they are
  EXPECT_EQ(central.VersionMadeBy, 0x031e);
  EXPECT_EQ(central.HostSystem(), 3);
  // Year 2107 becomes 2099, 60 seconds 58.
  EXPECT_EQ(central.DosDateTime,
            (119u << 25) | (1u << 21) | (1u << 16) | (23u << 11) | (59u << 5) | 29u);
  EXPECT_EQ(central.CRC, 0xdeadbeefu);
  EXPECT_EQ(central.CompressedSize, 0xfffffffeLL);  // unsigned, not negative
  EXPECT_EQ(central.UncompressedSize, 0x80000000LL);
  EXPECT_EQ(central.CentralExtraLength, 4);
  EXPECT_EQ(central.FileCommentLength, 3);
  EXPECT_EQ(central.InternalAttributes, 1);
  EXPECT_EQ(central.ExternalAttributes, 0x81a40000u);
  EXPECT_EQ(central.RelativeOffset, 0xfffffff0LL);
  // CentralOffset is where the header began, 48 here.
  EXPECT_EQ(central.CentralOffset, centralStart);
  // 46 fixed bytes, 9 name bytes, 4 extra bytes and a 3-byte comment make 62, so the stream ends
  // at 48 + 62 = 110.
  EXPECT_EQ(central.CentralHeaderSize(), 46 + 9 + 4 + 3);
  EXPECT_EQ(stream.Position(), centralStart + central.CentralHeaderSize());

  // The end record follows: both header reads fail there and leave the
  // stream where it was.
  const std::int64_t endStart = stream.Position();
  // At 110 the bytes are the end record's signature, which neither header read accepts.
  EXPECT_FALSE(central.ReadCentralHeader(stream));
  EXPECT_FALSE(local.ReadLocalHeader(stream));
  EXPECT_EQ(stream.Position(), endStart);
  EXPECT_EQ(central.FileName(), "\x82.txt");  // a failed read changes nothing

  TEndCentral end;
  // The end record starts at 110, so its comment starts at 110 + 22 = 132.
  ASSERT_TRUE(end.FindEndRecord(stream));
  EXPECT_EQ(end.ThisDiskNumber, 1);
  EXPECT_EQ(end.CentralDirDisk, 2);
  EXPECT_EQ(end.EntriesOnDisk, 3);
  EXPECT_EQ(end.TotalEntries, 4);
  EXPECT_EQ(end.CentralDirSize, 0xfffffff0LL);  // unsigned, not negative
  EXPECT_EQ(end.CentralDirOffset, 0x80000001LL);
  EXPECT_EQ(end.CommentLength, 7);
  EXPECT_EQ(end.CommentOffset, endStart + 22);
  // 22 fixed bytes plus the 7-byte comment.
  EXPECT_EQ(end.EndRecordSize(), 29);
}

// A central header cut by the end of a disk is finished from the stream the
// disk-switch hook hands over; without the signature nothing is switched.
TEST(ZipRecords, ACentralHeaderContinuesOnTheNextDisk) {
  // SetDirectory adds the slash, so the full name becomes "docs/readme.txt".
  TZipHeaderInfo written;
  written.SetDirectory("docs");
  written.SetFileName("readme.txt");
  written.CRC = 0x12345678;
  written.RelativeOffset = 777;
  TMemoryStream whole;
  written.WriteCentralHeader(whole);
  const std::string bytes = whole.Bytes();

  struct Case {
    const char* label;
    std::size_t cut;  // bytes on the first disk
    bool switches;
  };
  // Cutting at 20 ends the first disk inside the 46-byte fixed part. At 0 the whole header,
  // signature too, comes from the next disk. At 3 the 4-byte signature is cut, and a signature is
  // not joined across disks.
  for (const Case& c :
       {Case{"cut inside the fixed part", 20, true}, Case{"nothing left on the disk", 0, true},
        Case{"cut inside the signature", 3, false}}) {
    SCOPED_TRACE(c.label);
    TMemoryStream first(bytes.substr(0, c.cut));
    TMemoryStream next(bytes.substr(c.cut));
    TZipHeaderInfo record;
    int calls = 0;
    zip::TStream* stream = &first;
    // The hook gets the record and a reference to the stream pointer, and points it at the next
    // disk. The caller's own pointer is changed too, as the check on stream below shows.
    const bool read = record.ReadCentralHeader(stream, [&](TZipHeaderInfo&, zip::TStream*& s) {
      ++calls;
      s = &next;
    });
    EXPECT_EQ(read, c.switches);
    EXPECT_EQ(calls, c.switches ? 1 : 0);
    if (!c.switches) continue;
    EXPECT_EQ(stream, &next);
    EXPECT_EQ(record.FullName(), "docs/readme.txt");
    EXPECT_EQ(record.CRC, 0x12345678u);
    EXPECT_EQ(record.RelativeOffset, 777);
    // The rest of the header is read entirely from the second stream.
    EXPECT_EQ(next.Position(), next.Size());
  }
}

TEST(ZipRecords, ARecordReadBackKeepsItsNameBytesUnlessRenamed) {
  // A host-3 entry with a UTF-8 name that CP437 could hold: carried over,
  // its bytes must not turn into CP437.
  TZipHeaderInfo record;
  // Five bytes: "caf" plus the two-byte UTF-8 character.
  record.SetFileName("caf\xc3\xa9");
  // 0x03 is the host (Unix), and 0x14 is version 20.
  record.VersionMadeBy = 0x0314;
  TMemoryStream first;
  record.WriteCentralHeader(first);
  EXPECT_EQ(record.FileNameLength, 5);  // UTF-8 bytes
  first.SetPosition(0);
  // Patch the header to the form a Unix tool writes: UTF-8 bytes without
  // bit 11.
  TMemoryStream unix;
  {
    std::string bytes = first.Bytes();
    // The flags are at offsets 8-9, low byte first, so bit 11 (0x0800) is 0x08 in byte 9.
    bytes[9] = static_cast<char>(bytes[9] & ~0x08);
    // Byte 28 is the low byte of the name length at offsets 28-29.
    bytes[28] = 5;
    // Keeps the 46-byte fixed part and appends the raw name bytes.
    bytes = bytes.substr(0, 46) + "caf\xc3\xa9";
    unix.WriteBuffer(bytes);
    unix.SetPosition(0);
  }
  TZipHeaderInfo carried;
  ASSERT_TRUE(carried.ReadCentralHeader(unix));
  // For host 3 the name bytes are kept as UTF-8, not read as CP437.
  EXPECT_EQ(carried.FileName(), "caf\xc3\xa9");
  TMemoryStream rewritten;
  carried.WriteCentralHeader(rewritten);
  EXPECT_EQ(rewritten.Bytes().substr(46), "caf\xc3\xa9");
  // Rewriting keeps both the bytes and the cleared bit 11.
  EXPECT_EQ(rewritten.Bytes()[9] & 0x08, 0);
  carried.SetFileName("caf\xc3\xa9s");
  // 5 bytes plus "s".
  EXPECT_EQ(carried.FileNameLength, 6);  // length of the encoded bytes
}

// The name length a record declares before it is written (and so its
// header sizes) is that of the bytes its headers carry.
TEST(ZipRecords, NameLengthIsThatOfTheEncodedBytes) {
  struct Case {
    const char* folder;
    const char* name;
    int bytes;
  };
  // The folder gets a '/' appended, so "docs/" (5) plus "caf\xc3\xa9.txt" (9) gives 14, and
  // "caf\xc3\xa9/" (6) plus "a\\b.txt" (7) gives 13.
  const Case cases[] = {
      {"docs", "readme.txt", 15},      {"docs", "caf\xc3\xa9.txt", 14},  // UTF-8, bit 11
      {"", "\xd0\xbf\xd1\x80.txt", 8},                                   // UTF-8, bit 11
      {"caf\xc3\xa9", "a\\b.txt", 13},                                   // a backslash keeps UTF-8
      {"", "bad\xff.txt", 8},  // not UTF-8: bytes as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZipHeaderInfo record;
    record.SetDirectory(c.folder);
    record.SetFileName(c.name);
    EXPECT_EQ(record.FileNameLength, c.bytes);
    // The size computed before writing must equal the bytes written: 30 fixed bytes plus the name,
    // with no extra field.
    const int declared = record.LocalHeaderSize();
    TMemoryStream stream;
    record.WriteLocalHeader(stream);
    EXPECT_EQ(stream.Size(), declared);
    // Writing does not change the declared length.
    EXPECT_EQ(record.FileNameLength, c.bytes);
  }
}

TEST(ZipRecords, WritesDeclareOnlyWhatTheyWrite) {
  TZipHeaderInfo record;
  record.SetFileName("a.txt");
  // Stale lengths that the record carries but has no bytes for.
  record.CentralExtraLength = 24;  // as read from an old archive
  record.LocalExtraLength = 28;
  record.FileCommentLength = 10;  // comment not loaded
  TMemoryStream central;
  record.WriteCentralHeader(central);
  // Only the 46 fixed bytes and the 5 name bytes are written; the stale extra and comment lengths
  // are not declared.
  EXPECT_EQ(central.Size(), 46 + 5);
  TMemoryStream check(central.Bytes());
  TZipHeaderInfo back;
  ASSERT_TRUE(back.ReadCentralHeader(check));
  EXPECT_EQ(back.CentralExtraLength, 0);
  EXPECT_EQ(back.FileCommentLength, 0);

  const std::uint8_t extra[] = {'U', 'T', 1, 0, 7};
  TMemoryStream local;
  local.WriteBuffer("xyz");
  record.WriteLocalHeader(local, extra);
  // Three bytes come before the header, so it starts at 3. The write also sets LocalExtraLength to
  // the 5 bytes it was given.
  EXPECT_EQ(record.RelativeOffset, 3);
  EXPECT_EQ(record.LocalExtraLength, 5);
  // 3 prefix bytes, 30 fixed bytes, a 5-byte name and 5 extra bytes make 43.
  EXPECT_EQ(local.Size(), 3 + 30 + 5 + 5);

  // All ones is the ZIP64 marker: the largest value written is one less.
  for (std::int64_t TZipHeaderInfo::*field :
       {&TZipHeaderInfo::CompressedSize, &TZipHeaderInfo::UncompressedSize}) {
    TZipHeaderInfo big;
    big.SetFileName("big");
    // The largest value below the marker must still write.
    big.*field = 0xFFFFFFFELL;
    TMemoryStream out;
    big.WriteCentralHeader(out);
    big.*field = 0xFFFFFFFFLL;
    // Both header kinds refuse the marker value.
    EXPECT_THROW(big.WriteCentralHeader(out), platform::Exception);
    EXPECT_THROW(big.WriteLocalHeader(out), platform::Exception);
  }
  TZipHeaderInfo far;
  far.RelativeOffset = 0xFFFFFFFFLL;
  // A local-header offset of all ones is refused the same way.
  EXPECT_THROW(far.WriteCentralHeader(central), platform::Exception);
  for (std::int64_t TEndCentral::*field :
       {&TEndCentral::CentralDirSize, &TEndCentral::CentralDirOffset}) {
    TEndCentral end;
    end.*field = 0xFFFFFFFELL;
    TMemoryStream out;
    end.WriteEndRecord(out);
    end.*field = 0xFFFFFFFFLL;
    // The end record's size and offset fields have the same limit.
    EXPECT_THROW(end.WriteEndRecord(out), platform::Exception);
  }
}

TEST(ZipRecords, DefaultsAndSizes) {
  TZipHeaderInfo record;
  EXPECT_EQ(record.CRC, 0xFFFFFFFFu);
  EXPECT_EQ(record.CompressionMethod, 8);
  EXPECT_EQ(record.VersionMadeBy, 20);
  EXPECT_EQ(record.VersionNeeded, 20);
  EXPECT_EQ(record.InternalAttributes, 1);
  EXPECT_EQ(record.ExternalAttributes, 32u);
  record.SetDirectory("docs");
  EXPECT_EQ(record.Directory(), "docs/");
  record.SetFileName("readme.txt");
  EXPECT_EQ(record.FileNameLength, 15);
  record.SetDirectory("");
  // The directory is cleared, so 30 fixed bytes plus "readme.txt" (10) make 40; earlier "docs/"
  // brought the name length to 15.
  EXPECT_EQ(record.LocalHeaderSize(), 40);
  record.SetFileComment(std::string("hello"));
  // 46 fixed bytes, the 10-byte name and the 5-byte comment make 61.
  EXPECT_EQ(record.CentralHeaderSize(), 61);
  record.Selected = 1;
  TZipHeaderInfo copy;
  // Assign copies the comment and Selected along with the header fields.
  copy.Assign(record);
  EXPECT_EQ(copy.FileComment(), std::optional<std::string>("hello"));
  EXPECT_EQ(copy.Selected, 1);
  record.Reset();
  EXPECT_EQ(record.FileNameLength, 0);
  EXPECT_FALSE(record.FileComment());
  TEndCentral end;
  // Assigning from an end record to a header record throws.
  EXPECT_THROW(copy.Assign(end), zip::EAssignError);
}

// The end record's search.
std::string EndRecord(std::uint16_t entries, std::uint16_t commentLength) {
  // Writes a record with no comment, then overwrites the 16-bit comment length at offsets 20-21,
  // low byte first, without adding comment bytes. The declared length can therefore differ from
  // what follows the record in a test stream.
  TEndCentral end;
  end.TotalEntries = entries;
  end.CentralDirOffset = 1234;
  TMemoryStream out;
  end.WriteEndRecord(out);
  std::string bytes = out.Bytes();
  bytes[20] = static_cast<char>(commentLength & 0xFF);
  bytes[21] = static_cast<char>(commentLength >> 8);
  return bytes;
}

struct EndCase {
  const char* label;
  std::string bytes;
  bool found;
  int entries;
  std::int64_t commentOffset;
  int commentLength;
};

TEST(ZipRecords, FindsTheEndRecord) {
  // After 100 prefix bytes a record starts at 100, so its comment starts at 122.
  const std::string prefix(100, 'p');
  // 65535 is the longest comment a 16-bit length can declare.
  const std::string bigComment(65535, 'c');
  // A comment that itself holds a complete end record near its end.
  const std::string trap = std::string(30, 'c') + EndRecord(9, 0) + std::string(10, 'c');
  const std::string fitting = std::string(30, 'c') + EndRecord(9, 10) + std::string(10, 'c');
  // Inner records in trap and fitting start 30 bytes into the outer comment, at 152, so their
  // comments start at 174. An empty stream is expected to count as found with no entries. 21 bytes
  // is one short of a record. A 500-byte length with 3 bytes left is cut to 3. A signature in the
  // last 21 bytes cannot begin a whole record. A record of 22 bytes followed by 65536 bytes lies
  // one byte beyond a 65535-byte comment's reach.
  const std::vector<EndCase> cases = {
      {"empty stream", "", true, 0, 0, 0},
      {"21 bytes", std::string(21, '\0'), false, 0, 0, 0},
      {"no comment", prefix + EndRecord(3, 0), true, 3, 122, 0},
      {"largest comment", EndRecord(4, 65535) + bigComment, true, 4, 22, 65535},
      {"largest comment after data", prefix + EndRecord(4, 65535) + bigComment, true, 4, 122,
       65535},
      // The record in the comment does not reach the end of the file; the
      // real one, whose comment does, is found behind it.
      {"signature inside the comment", prefix + EndRecord(5, trap.size()) + trap, true, 5, 122,
       static_cast<int>(trap.size())},
      // Both reach the end: the one nearest the end stands.
      {"record inside the comment that reaches the end",
       prefix + EndRecord(5, fitting.size()) + fitting, true, 9, 122 + 30 + 22, 10},
      {"no record reaches the end", prefix + EndRecord(5, 7) + trap, true, 9, 122 + 30 + 22, 0},
      {"comment longer than the file", prefix + EndRecord(6, 500) + "abc", true, 6, 122, 3},
      {"signature in the last 21 bytes",
       prefix + EndRecord(7, 25) + "cccc" + std::string("PK\x05\x06", 4) + std::string(17, 'c'),
       true, 7, 122, 25},
      {"record before the largest comment's reach", EndRecord(8, 0) + std::string(65536, 'c'),
       false, 0, 0, 0},
      {"no record", std::string(5000, 'x'), false, 0, 0, 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryStream stream(c.bytes);
    TEndCentral end;
    EXPECT_EQ(end.FindEndRecord(stream), c.found);
    if (!c.found) continue;
    EXPECT_EQ(end.TotalEntries, c.entries);
    EXPECT_EQ(end.CommentOffset, c.commentOffset);
    EXPECT_EQ(end.CommentLength, c.commentLength);
    // Records from EndRecord all hold offset 1234, so the check runs whenever a record with
    // entries was found.
    if (c.entries) {
      EXPECT_EQ(end.CentralDirOffset, 1234);
    }
  }
}

// A comment loaded for one archive must not be written out for another.
TEST(ZipRecords, AnEndRecordNeverKeepsAnotherArchivesComment) {
  auto written = [](TEndCentral& end) {
    TMemoryStream out;
    end.WriteEndRecord(out);
    // Offset 20 onward holds the 2-byte comment length and the comment itself.
    return out.Bytes().substr(20);
  };
  TEndCentral end;
  end.SetComment("old comment");
  // Assigning a fresh record drops the comment loaded before.
  end.Assign(TEndCentral());
  EXPECT_FALSE(end.Comment());
  EXPECT_EQ(written(end), std::string(2, '\0'));

  TEndCentral source;
  source.SetComment("new");
  end.Assign(source);
  EXPECT_EQ(end.Comment(), std::optional<std::string>("new"));
  // The length 3 comes low byte first, then the comment bytes.
  EXPECT_EQ(written(end), std::string("\x03\x00new", 5));

  TMemoryStream other(std::string(100, 'p') + EndRecord(3, 0));
  // The record found in the other stream declares no comment, so the one set earlier is gone.
  ASSERT_TRUE(end.FindEndRecord(other));
  EXPECT_FALSE(end.Comment());
  EXPECT_EQ(written(end), std::string(2, '\0'));
}

// Sorting: entries "name|dos date|compressed|uncompressed|offset" in the
// order added, and the order each mode produces.
struct SortCase {
  zip::TZipSortMode mode;
  zip::TDuplicates duplicates;
  std::vector<std::string> expected;
};

// Lets gtest print a parameter by its mode and rule in test names and failures.
void PrintTo(const SortCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.mode) << ", duplicates " << static_cast<int>(c.duplicates);
}

// Returns a heap record that the caller must hand to an owner; the tag set as its comment
// identifies it after sorting.
TZipHeaderInfo* Entry(const std::string& tag, const std::string& name, std::uint32_t date,
                      std::int64_t compressed, std::int64_t uncompressed, std::int64_t offset,
                      std::uint16_t disk = 0) {
  auto* r = new TZipHeaderInfo;
  const auto slash = name.rfind('/');
  r->SetDirectory(slash == std::string::npos ? "" : name.substr(0, slash + 1));
  r->SetFileName(slash == std::string::npos ? name : name.substr(slash + 1));
  r->DosDateTime = date;
  r->CompressedSize = compressed;
  r->UncompressedSize = uncompressed;
  r->RelativeOffset = offset;
  r->DiskNumberStart = disk;
  r->SetFileComment(tag);  // the tag shows which entry landed where
  return r;
}

class SortModes : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortModes, OrdersEntriesAndTies) {
  const SortCase& c = GetParam();
  // The duplicate rule is fixed at construction, and the sort mode is set before any entry is
  // added.
  zip::TSortedZip list(c.duplicates);
  list.SortMode = c.mode;
  // older and newer differ by 8 in the month field, and both have a zero time of day.
  const std::uint32_t older = 0x5A210000, newer = 0x5B210000, invalid = 0x5A5E0000;  // 30 February
  // B and E share offset 100 and both sizes. Their full names differ only in case, and their file
  // name equals A's if case is ignored. D is on disk 1 and has no uncompressed size.
  std::vector<TZipHeaderInfo*> entries = {
      Entry("A", "b/readme.txt", older, 50, 100, 300),
      Entry("B", "a/README.TXT", newer, 10, 100, 100),
      Entry("C", "a/zeta", older, 90, 100, 200),
      Entry("D", "c/alpha", invalid, 10, 0, 0, 1),
      Entry("E", "a/readme.txt", newer, 10, 100, 100),
  };
  // Each raw pointer is wrapped first. An entry that the list refuses stays in owned and is
  // deleted at the end of the iteration, because AddOwned leaves the pointer there when it throws,
  // as the ByNone test below checks.
  for (auto* e : entries) {
    std::unique_ptr<TZipHeaderInfo> owned(e);
    try {
      list.AddOwned(owned);
    } catch (const zip::EListError&) {
    }
  }
  std::vector<std::string> order;
  // Sorted order is read back through each record's tag.
  for (int i = 0; i < list.Count(); ++i) order.push_back(*list.Item(i)->FileComment());
  EXPECT_EQ(order, c.expected);
}

// For ByRate, C stored 90 of 100 bytes and A 50, while B and E stored 10 each; least compressed
// first gives C, A, then the two equal rates.
INSTANTIATE_TEST_SUITE_P(
    Modes, SortModes,
    ::testing::Values(
        // Case-folded full names; the later of two equal names goes first.
        SortCase{zip::ByName, zip::dupAccept, {"E", "B", "C", "A", "D"}},
        SortCase{zip::ByFileName, zip::dupAccept, {"D", "E", "B", "A", "C"}},
        SortCase{zip::ByFileName, zip::dupIgnore, {"D", "A", "C"}},
        SortCase{zip::ByDirectoryName, zip::dupAccept, {"E", "C", "B", "A", "D"}},
        // Newest first, ties in the order added, an invalid date last.
        SortCase{zip::ByDate, zip::dupError, {"B", "E", "A", "C", "D"}},
        SortCase{zip::ByCompressedSize, zip::dupError, {"C", "A", "B", "D", "E"}},
        SortCase{zip::ByUnCompressedSize, zip::dupError, {"A", "B", "C", "E", "D"}},
        // Least compressed first; D has no size and rates 0.
        SortCase{zip::ByRate, zip::dupAccept, {"C", "A", "E", "B", "D"}},
        // The disk first, then the offset; E shares B's local header.
        SortCase{zip::ByNone, zip::dupAccept, {"E", "B", "C", "A", "D"}}));

// Names compare with the folder separator as a backslash, which sorts after
// digits and letters: a folder comes after the names that extend its name.
TEST(ZipRecords, NamesSortWithTheSeparatorAsABackslash) {
  for (const zip::TZipSortMode mode : {zip::ByName, zip::ByDirectoryName}) {
    SCOPED_TRACE(static_cast<int>(mode));
    zip::TSortedZip list(zip::dupAccept);
    list.SortMode = mode;
    // Each name is also its tag, so the order reads back as names.
    for (const char* name : {"a/b/x", "a/b2/x", "a/bz/x", "a/b-c/x", "a/b_c/x"})
      list.Add(Entry(name, name, 0, 0, 0, 0));
    std::vector<std::string> order;
    for (int i = 0; i < list.Count(); ++i) order.push_back(*list.Item(i)->FileComment());
    // The expected order follows upper-case ASCII codes with the separator as a backslash: '-'
    // 0x2D, '2' 0x32, 'Z' 0x5A, '\' 0x5C, '_' 0x5F.
    EXPECT_EQ(order, (std::vector<std::string>{"a/b-c/x", "a/b2/x", "a/bz/x", "a/b/x", "a/b_c/x"}));
  }
}

TEST(ZipRecords, ByNoneRefusesTwoHeadersForOneLocalHeader) {
  zip::TSortedZip directory(zip::dupError);
  directory.Add(Entry("A", "a", 0, 0, 0, 100));
  std::unique_ptr<TZipHeaderInfo> again(Entry("B", "b", 0, 0, 0, 100));
  // Two records give the same local header offset, 100, and the list uses dupError.
  EXPECT_THROW(directory.AddOwned(again), zip::EListError);
  // After the throw the pointer is still in again, so the caller keeps ownership and the record is
  // freed with it.
  EXPECT_TRUE(again);
}

}  // namespace
