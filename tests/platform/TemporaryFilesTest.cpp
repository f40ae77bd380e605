/*
 * Tests TPendingFile, a file written in a folder that is seen under a real name only once placed:
 * SetUnnamedTemporaryFiles picks between an unnamed file and one under the suite's temporary-name
 * form, and the parameterised tests run both ways. PlaceNew refuses names already taken, PlaceOver
 * replaces, and Hold keeps the placed file locked against LockIfUnheld. SweepTemporaryFiles
 * deletes files in the temporary-name form that no live writer holds.
 */
#include "platform/TemporaryFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::TPendingFile;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A set gives sorted names, so folder contents compare without regard to listing order.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Writes through the raw descriptor; the ASSERT leaves only this helper on a short write.
void Write(const TPendingFile& file, const std::string& text) {
  ASSERT_EQ(::write(file.Handle(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Both ways a temporary file is made: unnamed where the file system can,
// named where it cannot.
class PendingFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // Each test runs in the parameter's way; the destructor puts back unnamed files for the tests
  // that follow.
  PendingFileTest() { platform::SetUnnamedTemporaryFiles(GetParam()); }
  ~PendingFileTest() override { platform::SetUnnamedTemporaryFiles(true); }
  std::string Folder() const { return dir_.path().string() + "/"; }
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Ways, PendingFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

// An unplaced file must leave the folder empty once destroyed, and a placed one appears with all
// it was given.
TEST_P(PendingFileTest, LeavesNothingUnlessPlacedAndNeverShowsHalfWritten) {
  {
    TPendingFile file(Folder(), 0600);
    Write(file, "half");
    // Named, it has the one form a sweep may take; unnamed, no name at all.
    for (const std::string& name : Names(dir_.path()))
      EXPECT_TRUE(!GetParam() && platform::IsTemporaryName(name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  TPendingFile file(Folder(), 0640);
  Write(file, "whole");
  ASSERT_TRUE(file.PlaceNew("report.txt"));
  EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"report.txt"});
  EXPECT_EQ(ReadFile(dir_ / "report.txt"), "whole");
}

TEST_P(PendingFileTest, PlaceNewNeverTakesATakenNameAndPlaceOverReplacesInOneStep) {
  WriteFile(dir_ / "taken.txt", "the user's");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  TPendingFile file(Folder(), 0600);
  Write(file, "new");
  // A dangling symbolic link counts as taken and is not followed, so "nowhere" is never created.
  EXPECT_FALSE(file.PlaceNew("taken.txt"));
  EXPECT_FALSE(file.PlaceNew("dangling"));
  EXPECT_EQ(ReadFile(dir_ / "taken.txt"), "the user's");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  // Still pending: it can go elsewhere.
  ASSERT_TRUE(file.PlaceNew("free.txt"));
  EXPECT_EQ(ReadFile(dir_ / "free.txt"), "new");

  TPendingFile replacement(Folder(), 0600);
  Write(replacement, "replaced");
  replacement.PlaceOver("taken.txt");
  EXPECT_EQ(ReadFile(dir_ / "taken.txt"), "replaced");
  // PlaceOver leaves no temporary entry behind.
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"dangling", "free.txt", "taken.txt"}));

  fs::create_directory(dir_ / "folder");
  TPendingFile refused(Folder(), 0600);
  // A directory is not replaced: PlaceOver throws ETemporaryFileError and the directory stays.
  EXPECT_THROW(refused.PlaceOver("folder"), platform::ETemporaryFileError);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_P(PendingFileTest, APlacedFileStaysLockedWhileItsHoldLives) {
  platform::TFileHandle hold;
  {
    TPendingFile file(Folder(), 0600);
    ASSERT_TRUE(file.PlaceNew("archive"));
    // Hold moves the lock out of the pending file, so it outlives the TPendingFile.
    hold = file.Hold();
  }
  const platform::TFileHandle folder(::open(Folder().c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_FALSE(platform::LockIfUnheld(folder.Get(), "archive").Valid());
  hold.Reset();
  // Once the hold is reset, the same name can be locked.
  EXPECT_TRUE(platform::LockIfUnheld(folder.Get(), "archive").Valid());
}

// The sweep takes exactly the suite's own temporary files that no live
// writer holds: never a file for a name a user might give it, nor anything
// that is not a plain file.
TEST(SweepTemporaryFiles, TakesOnlyTheSuitesUnheldFiles) {
  TempDir dir;
  // The stale name has ten letters and digits between ".harnet-" and ".part"; each near miss
  // differs in length, a character, the leading dot or the ending.
  const std::vector<std::string> users = {
      // The old temporary-name form, and names like it.
      "WRB2024Q1", "WRB-1.pdf", "WRBanners", "WRBabc123",
      // Near misses of the suite's form.
      ".harnet-short.part", ".harnet-ABCDEFGHIJ.part.txt", ".harnet-ABCDEFGH!J.part",
      "harnet-ABCDEFGHIJ.part", ".harnet-ABCDEFGHIJK.part", ".harnet-DAILY0001.vmq.part"};
  for (const std::string& name : users) WriteFile(dir / name, "mine");
  const std::string stale = ".harnet-Ab3dE6gH9k.part";
  WriteFile(dir / stale, "left by a killed writer");
  fs::create_directory(dir / ".harnet-F0lderName.part");
  // A directory and a symbolic link in the suite's form are not plain files and must stay.
  fs::create_symlink(dir / "WRB2024Q1", dir / ".harnet-L1nkLinkLi.part");

  // The live writer is made named so it appears in the folder; because it is held, the sweep must
  // pass it by.
  platform::SetUnnamedTemporaryFiles(false);
  TPendingFile live(dir.path().string(), 0600);
  platform::SetUnnamedTemporaryFiles(true);
  std::set<std::string> before = Names(dir.path());

  const std::vector<std::string> deleted = platform::SweepTemporaryFiles(dir.path().string());
  // The sweep answers full paths of what it deleted: only the stale file.
  EXPECT_EQ(deleted, std::vector<std::string>{(dir / stale).string()});
  before.erase(stale);
  EXPECT_EQ(Names(dir.path()), before);
  for (const std::string& name : users) EXPECT_EQ(ReadFile(dir / name), "mine") << name;
}

}  // namespace
