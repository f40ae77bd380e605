#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "zip/TDirSearch.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;

std::vector<std::string> Walk(const std::string& path, bool recurse, const std::string& mask,
                              std::map<std::string, std::int64_t>* sizes = nullptr) {
  zip::TDirSearch search(path, recurse, mask);
  std::vector<std::string> names;
  zip::TSearchRec rec;
  std::string name;
  for (search.Next(rec, name); !name.empty(); search.Next(rec, name)) {
    names.push_back(name);
    if (sizes) (*sizes)[name] = rec.Size;
  }
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::set<std::string> AsSet(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// A tree with what a walk must treat with care: dot folders and dot files,
// a name without extension, a FIFO, a link to a file, a link to a folder
// that makes a loop, and a chain of 30 nested folders.
class WalkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path().string() + "/";
    WriteFile(root + "a.txt", "aaaa");
    WriteFile(root + "README", "readme");
    WriteFile(root + "b.log", "b");
    WriteFile(root + "trailing.", "dot");
    WriteFile(root + ".hidden.txt", "h");
    fs::create_directories(root + ".cache");
    WriteFile(root + ".cache/c.txt", "c");
    fs::create_directories(root + "sub/logs");
    WriteFile(root + "sub/x.TXT", "x");
    WriteFile(root + "sub/logs/m.txt", "m");
    fs::create_directories(root + "other/logs");
    WriteFile(root + "other/y.txt", "yy");
    WriteFile(root + "other/logs/l.txt", "l");
    WriteFile(root + "other/logs/l.log", "l");
    std::string deep = root + "sub";
    for (int i = 1; i <= 30; ++i) deep += "/d" + std::to_string(i);
    fs::create_directories(deep);
    WriteFile(deep + "/leaf.txt", "leaf");
    ASSERT_EQ(::mkfifo((root + "fifo").c_str(), 0600), 0);
    fs::create_symlink(root, root + "sub/loop");
    fs::create_symlink(root + "a.txt", root + "link.txt");
  }

  // What the walk must return, as find lists it: regular files (also
  // through a link) and real folders, never inside a dot folder.
  std::vector<std::string> Find(const std::string& nameTest) {
    const auto listed =
        RunCommand("find " + ShellQuote(root) +
                   " -mindepth 1 \\( -type d -name '.?*' -prune \\) -o \\( -xtype f " + nameTest +
                   " -print \\) -o \\( -type d -printf '%p/\\n' \\)");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    std::vector<std::string> names;
    for (std::string line : Lines(listed.output)) {
      // find writes root + "/" + name with root already ending in "/".
      if (line.rfind(root + "/", 0) == 0) line.erase(root.size(), 1);
      names.push_back(line);
    }
    return names;
  }

  TempDir dir;
  std::string root;
};

TEST_F(WalkTree, RecursiveWalkGivesWhatFindGivesFoldersFirst) {
  std::map<std::string, std::int64_t> sizes;
  const auto walked = Walk(root, true, "*", &sizes);
  EXPECT_EQ(AsSet(walked), AsSet(Find("")));
  EXPECT_EQ(walked.size(), AsSet(walked).size()) << "something came back twice";
  // Every entry comes after the folder that holds it.
  for (std::size_t i = 0; i < walked.size(); ++i) {
    std::string parent = walked[i];
    if (parent.back() == '/') parent.pop_back();
    parent = parent.substr(0, parent.rfind('/') + 1);
    if (parent == root) continue;
    const auto at = std::find(walked.begin(), walked.end(), parent);
    ASSERT_NE(at, walked.end()) << parent;
    EXPECT_LT(at - walked.begin(), static_cast<long>(i)) << walked[i];
  }
  std::string leaf = root + "sub";
  for (int i = 1; i <= 30; ++i) leaf += "/d" + std::to_string(i);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), leaf + "/leaf.txt"), 1);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), root + "fifo"), 0);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), root + ".cache/c.txt"), 0);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), root + ".hidden.txt"), 1);
  EXPECT_EQ(sizes[root + "a.txt"], 4);
  EXPECT_EQ(sizes[root + "link.txt"], 4);
  EXPECT_EQ(sizes[root + "other/y.txt"], 2);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), root + "trailing."), 1);  // its own dot kept
}

// A loop without a symbolic link: the tree's root bind-mounted into a
// folder of its own. The walk must see that folder as the root it has
// open already and not go round again.
TEST_F(WalkTree, ABoundLoopIsNotEnteredAgain) {
  const std::string again = root + "other/again";
  fs::create_directories(again);
  std::set<std::string> expected = AsSet(Walk(root, true, "*"));
  ASSERT_EQ(expected.erase(again + "/"), 1u);
  if (::mount(root.c_str(), again.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here (needs privileges)";
  struct Unmount {
    std::string where;
    ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
  } unmount{again};
  const auto walked = Walk(root, true, "*");
  EXPECT_EQ(AsSet(walked), expected);
  EXPECT_EQ(walked.size(), expected.size()) << "something came back twice";
}

// A folder that turns into a symbolic link between the moment the walk
// sees it and the moment it enters it must not lead the walk elsewhere.
TEST(DirSearch, AFolderSwappedForALinkIsNotFollowed) {
  TempDir dir;
  const std::string root = dir.path().string() + "/tree/";
  fs::create_directories(root + "victim");
  WriteFile(root + "first.txt", "f");
  WriteFile(root + "victim/own.txt", "o");
  fs::create_directories(dir / "elsewhere");
  WriteFile(dir / "elsewhere" / "secret.txt", "s");

  // The listing order decides when the walk has looked at "victim" but
  // not yet entered it: right after it returned the entry listed before.
  const auto order = Walk(root, true, "*");
  const auto at = std::find(order.begin(), order.end(), root + "victim/");
  ASSERT_NE(at, order.end());
  const std::string before = at == order.begin() ? std::string() : *(at - 1);

  zip::TDirSearch search(root, true, "*");
  zip::TSearchRec rec;
  std::string name;
  std::vector<std::string> walked;
  bool swapped = false;
  auto swap = [&] {
    fs::rename(root + "victim", dir / "moved");
    fs::create_symlink(dir / "elsewhere", root + "victim");
    swapped = true;
  };
  if (before.empty()) swap();
  for (search.Next(rec, name); !name.empty(); search.Next(rec, name)) {
    walked.push_back(name);
    if (name == before && !swapped) swap();
  }
  ASSERT_TRUE(swapped);
  for (const std::string& walkedName : walked)
    EXPECT_EQ(walkedName.find("secret"), std::string::npos) << walkedName;
}

struct MaskCase {
  const char* path;  // below the tree's root
  bool recurse;
  const char* mask;
  const char* findTest;  // find's test for the same selection; nullptr: expected below
  std::vector<std::string> expected;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
  *os << "path \"" << c.path << "\" mask \"" << c.mask << '"' << (c.recurse ? " recursive" : "");
}

class WalkMasks : public WalkTree, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(WalkMasks, SelectsTheFilesTheRulesSelect) {
  const MaskCase& c = GetParam();
  std::vector<std::string> walked = Walk(root + c.path, c.recurse, c.mask);
  if (c.findTest) {
    std::vector<std::string> found = Find(c.findTest);
    EXPECT_EQ(AsSet(walked), AsSet(found));
    return;
  }
  std::vector<std::string> expected;
  for (const auto& name : c.expected) expected.push_back(root + name);
  EXPECT_EQ(AsSet(walked), AsSet(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkMasks,
    ::testing::Values(
        // Case-insensitive masks; the recursive walk returns folders too.
        MaskCase{"", true, "*.txt", "-iname '*.txt'", {}},
        // "*.*" takes names with and without a dot.
        MaskCase{"", true, "*.*", "", {}},
        MaskCase{"",
                 false,
                 "*.*",
                 nullptr,
                 {"a.txt", "README", "b.log", "trailing.", ".hidden.txt", "link.txt"}},
        MaskCase{"", false, "*.log", nullptr, {"b.log"}},
        // Folder patterns: one level below each non-dot folder, then logs.
        MaskCase{"*", false, "*.txt", nullptr, {"sub/x.TXT", "other/y.txt"}},
        MaskCase{"*/logs/", false, "*.txt", nullptr, {"sub/logs/m.txt", "other/logs/l.txt"}},
        MaskCase{"o*/LOGS", false, "*", nullptr, {"other/logs/l.txt", "other/logs/l.log"}},
        MaskCase{"missing/", true, "*", nullptr, {}}));

TEST(DirSearch, RelativePathsStayRelative) {
  TempDir dir;
  fs::create_directories(dir / "one");
  WriteFile(dir / "one" / "f.txt", "f");
  const auto old = fs::current_path();
  fs::current_path(dir.path());
  const auto walked = Walk("*", false, "*");
  fs::current_path(old);
  EXPECT_EQ(walked, std::vector<std::string>{"one/f.txt"});
}

}  // namespace
