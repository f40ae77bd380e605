/*
 * Tests the zip helper functions: percentages, DOS date and time repair and conversion, file
 * timestamps, string helpers, renames and cross-file-system copies, temporary files, and the OEM
 * name round trip. Each test builds its files in a fresh TempDir and checks results through the
 * testsupport read and list helpers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/Exception.h"
#include "support/TestSupport.h"
#include "zip/ClassLib.h"
#include "zip/ZipUtils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FolderNames;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TinyFileSystem;
using testsupport::WriteFile;

// Results show half-way values rounding to the even neighbour: 5 of 200 is 2.5 and gives 2, 7 of
// 200 is 3.5 and gives 4, 1 of 8 is 12.5 and gives 12. A part larger than the total gives 100, and
// a zero or negative total gives 0.
TEST(ZipUtils, PercentOfRoundsHalvesToEvenAndWorksIn64Bits) {
  struct Case {
    std::int64_t total, part;
    int percent;
  } cases[] = {
      {3, 1, 33},
      {2, 3, 100},
      {0, 5, 0},
      {-4, 1, 0},
      {200, 5, 2},
      {200, 7, 4},
      {200, 3, 2},
      {8, 1, 12},
      {8, 3, 38},
      {1, 0, 0},
      {4, 2, 50},
      // Beyond 32 bits: 3 GiB of 6 GiB, and a part whose product overflows 64 bits.
      {6LL << 30, 3LL << 30, 50},
      {INT64_MAX, INT64_MAX / 3, 33},
  };
  // The last case must still give 33 even though INT64_MAX/3 times 100 overflows 64 bits.
  for (const Case& c : cases)
    EXPECT_EQ(zip::PercentOf(c.total, c.part), c.percent) << c.part << " of " << c.total;
}

TEST(ZipUtils, RepairClampsEachFieldAndKeepsGoodValues) {
  // Packs a DOS stamp: the year minus 1980 goes in bits 25 and up, then month, day, hour and
  // minute, and the low 5 bits hold seconds divided by 2.
  auto dos = [](unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s2) {
    return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5) | s2;
  };
  // Each field is clamped on its own: 0 becomes 1980-01-01 00:00:00 because month and day are
  // raised to 1, hour 31 becomes 23, minute 63 becomes 59, a seconds field of 30 becomes 29, year
  // 2107 becomes 2099, and month 13 becomes 12.
  struct Case {
    std::uint32_t in, out;
  } cases[] = {
      {0, dos(1980, 1, 1, 0, 0, 0)},
      {dos(2020, 6, 15, 31, 10, 5), dos(2020, 6, 15, 23, 10, 5)},
      {dos(2020, 6, 15, 10, 63, 5), dos(2020, 6, 15, 10, 59, 5)},
      {dos(2020, 6, 15, 10, 10, 30), dos(2020, 6, 15, 10, 10, 29)},  // 60 s becomes 58
      {dos(2107, 6, 15, 10, 10, 5), dos(2099, 6, 15, 10, 10, 5)},
      {dos(2020, 13, 0, 10, 10, 5), dos(2020, 12, 1, 10, 10, 5)},
      {dos(2020, 2, 31, 10, 10, 5), dos(2020, 2, 31, 10, 10, 5)},  // not checked against the month
      {0xFFFFFFFF, dos(2099, 12, 31, 23, 59, 29)},
  };
  for (const Case& c : cases) EXPECT_EQ(zip::RepairDosDateTime(c.in), c.out) << std::hex << c.in;
  // Repair keeps 31 February, but conversion rejects it and returns an empty result.
  EXPECT_FALSE(zip::DosDateTimeToDateTime(dos(2020, 2, 31, 10, 10, 5)));
  // Noon shows up as the fractional part .5 of the day count.
  EXPECT_DOUBLE_EQ(*zip::DosDateTimeToDateTime(dos(1980, 1, 1, 12, 0, 0)), 29221.5);
}

TEST(ZipUtils, FileDateTimeOfAMissingFileIsTheEndOf2099) {
  TempDir dir;
  // A missing file reports the same value as the all-ones stamp after repair, which is 2099-12-31
  // 23:59:58.
  EXPECT_DOUBLE_EQ(zip::FileDateTime((dir / "missing").string()),
                   *zip::DosDateTimeToDateTime(zip::RepairDosDateTime(0xFFFFFFFF)));
  const auto path = dir / "f";
  WriteFile(path, "x");
  const std::time_t stamp = 1700000000;  // 14 November 2023
  // Moves the Unix stamp onto the file clock by adding the offset between the system clock and the
  // file clock, because the two clocks may not share an epoch.
  const auto when =
      fs::file_time_type::clock::now() +
      (std::chrono::system_clock::from_time_t(stamp) - std::chrono::system_clock::now());
  fs::last_write_time(path, when);
  // The tolerance is 3 seconds expressed in days, which covers the 2-second resolution of DOS
  // times.
  EXPECT_NEAR(zip::FileDateTime(path.string()),
              *zip::DosDateTimeToDateTime(zip::UnixTimeToDosDateTime(stamp)), 3.0 / 86400);
}

TEST(ZipUtils, TextHelpers) {
  // TailOf returns the whole string when the count exceeds its length.
  EXPECT_EQ(zip::TailOf("abc", 5), "abc");
  EXPECT_EQ(zip::TailOf("abc", 2), "bc");
  EXPECT_EQ(zip::TailOf("abc", 0), "");
  EXPECT_EQ(zip::HeadOf("abc", 2), "ab");
  EXPECT_EQ(zip::HeadOf("abc", -1), "");
  // The characters *, ?, <, > and | count as wildcards, but square brackets do not.
  for (const char* pattern : {"*.txt", "a?", "<a>", "x>", "a|b"})
    EXPECT_TRUE(zip::HasWildcards(pattern));
  EXPECT_FALSE(zip::HasWildcards("/data/[plain].txt"));
}

TEST(ZipUtils, RenameReplacesAtomically) {
  TempDir dir;
  WriteFile(dir / "new", "new");
  WriteFile(dir / "old", "old");
  // The rename replaces an existing target and leaves no "$$$" backup file behind.
  EXPECT_TRUE(zip::RenameOnSameDrive((dir / "new").string(), (dir / "old").string()));
  EXPECT_EQ(ReadFile(dir / "old"), "new");
  EXPECT_FALSE(fs::exists(dir / "new"));
  EXPECT_FALSE(fs::exists(dir / "old$$$"));
  // When the source is missing, the rename fails and the target keeps its content.
  EXPECT_FALSE(zip::RenameOnSameDrive((dir / "gone").string(), (dir / "old").string()));
  EXPECT_EQ(ReadFile(dir / "old"), "new");
}

TEST(ZipUtils, CopyAcrossFileSystemsKeepsTheOldFileWhenItFails) {
  TempDir dir;
  // A 64 KiB file system cannot hold the 1 MiB source, so the copy to it must fail.
  TinyFileSystem tiny(dir / "tiny", 64 * 1024);
  if (!tiny.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs privileges)";
  const auto destination = (dir / "tiny" / "archive.zip").string();
  WriteFile(destination, "old archive");
  const auto big = (dir / "big.zip").string();
  WriteFile(big, std::string(1 << 20, 'b'));
  // No rename crosses file systems, and trying one touches neither file.
  EXPECT_FALSE(zip::RenameOnSameDrive(big, destination));
  EXPECT_EQ(ReadFile(destination), "old archive");
  EXPECT_EQ(fs::file_size(big), 1u << 20);
  // On failure, MoveOrCopyFile throws an EInOutError whose message starts with the source and
  // destination.
  try {
    zip::MoveOrCopyFile(big, destination);
    FAIL() << "a copy that cannot fit succeeded";
  } catch (const platform::EInOutError& error) {
    EXPECT_EQ(
        std::string(error.what()).rfind("Could not copy from " + big + " -> " + destination, 0), 0u)
        << error.what();
  }
  EXPECT_EQ(ReadFile(destination), "old archive");
  EXPECT_EQ(FolderNames(dir / "tiny"),
            std::vector<std::string>{"archive.zip"});  // no temporary left

  const auto small = (dir / "small.zip").string();
  WriteFile(small, "new archive");
  // These permissions are expected to reach the destination after the copy.
  fs::permissions(small, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  zip::MoveOrCopyFile(small, destination);
  EXPECT_EQ(ReadFile(destination), "new archive");
  EXPECT_TRUE(fs::exists(small));  // a copy leaves the source
  EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderNames(dir / "tiny"), std::vector<std::string>{"archive.zip"});
}

TEST(ZipUtils, TempFilesAreNewAndEmpty) {
  TempDir dir;
  // A folder given with or without a trailing slash still yields distinct names that start with
  // "WRB", and each file is created empty.
  const std::string a = zip::GetTempFile(dir.path().string());
  const std::string b = zip::GetTempFile(dir.path().string() + "/");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).filename().string().rfind("WRB", 0), 0u);
  EXPECT_EQ(fs::file_size(a), 0u);
  // A folder that does not exist makes GetTempFile throw EFCreateError.
  EXPECT_THROW(zip::GetTempFile((dir / "missing").string()), zip::EFCreateError);
}

// Names holding characters that code page 437 cannot represent come back unchanged, and two
// different names stay distinct rather than collapsing to the same replacement.
TEST(ZipUtils, OemRoundTripKeepsNamesCp437CannotHold) {
  std::string cyrillicA = "\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3.txt";
  std::string cyrillicB = "\xd0\xb4\xd0\xb5\xd0\xb6\xd0\xb7.txt";
  zip::OemRoundTrip(cyrillicA);
  zip::OemRoundTrip(cyrillicB);
  EXPECT_EQ(cyrillicA, "\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3.txt");
  EXPECT_NE(cyrillicA, cyrillicB);
  std::string cafe = "caf\xc3\xa9";
  zip::OemRoundTrip(cafe);
  EXPECT_EQ(cafe, "caf\xc3\xa9");
}

}  // namespace
