/*
 * Checks the path helpers on sample Unix paths: splitting into folder, name and extension, adding
 * or dropping a trailing slash, case-sensitive name comparison, the empty drive and changing an
 * extension.
 */
#include <gtest/gtest.h>

#include "platform/Paths.h"

namespace platform {
namespace {

// One row per path; each field holds what the matching Extract function must return for it.
struct PathCase {
  const char* path;
  const char* filePath;
  const char* fileDir;
  const char* fileName;
  const char* fileExt;
};

TEST(Paths, SplitsPathsIntoTheirParts) {
  // Only the last dot counts ("report.tar.gz" gives ".gz"), and a dot in a folder name gives no
  // extension.
  const PathCase cases[] = {
      {"/home/ann/report.doc", "/home/ann/", "/home/ann", "report.doc", ".doc"},
      {"/report", "/", "/", "report", ""},
      {"report.tar.gz", "", "", "report.tar.gz", ".gz"},
      {"/home/ann/", "/home/ann/", "/home/ann", "", ""},
      {"/a.b/c", "/a.b/", "/a.b", "c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
    EXPECT_EQ(ExtractFileDir(c.path), c.fileDir);
    EXPECT_EQ(ExtractFileName(c.path), c.fileName);
    EXPECT_EQ(ExtractFileExt(c.path), c.fileExt);
  }
}

TEST(Paths, TrailingDelimiters) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  // The root keeps its slash, as ExtractFileDir("/report") does.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(Paths, NamesCompareExactlyAndHaveNoDrive) {
  EXPECT_TRUE(SameFileName("Readme.txt", "Readme.txt"));
  EXPECT_FALSE(SameFileName("Readme.txt", "README.TXT"));
  EXPECT_EQ(ExtractFileDrive("/home/ann/x"), "");
  EXPECT_EQ(ChangeFileExt("/a/b.zip", ".zfc"), "/a/b.zfc");
  // With no extension to replace, the new one is appended.
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".zfc"), "/a.d/b.zfc");
}

}  // namespace
}  // namespace platform
