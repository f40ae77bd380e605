/*
 * Tests the file helpers on a tree that holds every kind of entry. ListFiles appends a
 * TCustFileRec for each regular file whose name matches a mask, optionally recursing, and follows
 * links to files but not links to folders. GetSubFolders lists real subfolders, GetFileInfo
 * describes one file or the first match of a mask, and MatchesFileMask does the case-insensitive
 * match. Listing sizes are in KiB as doubles, dates are rounded down to even seconds, and failures
 * raise EInOutError with the system's message.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "core/FileUtilities.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// A bound socket leaves its file behind after the descriptor closes; the path must fit sun_path
// together with its terminating zero.
void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
}

// A tree with everything a folder may hold besides regular files:
//   .hidden  Makefile  a.DOC  big.bin (1536 bytes)  link-to-file -> big.bin
//   n1  n?  ro.txt (read-only)
//   fifo  socket  dangling -> nowhere  loop -> loop
//   sub/x.doc  sub/up -> ..  sub/deeper/y.txt
class FileTree : public testing::Test {
 protected:
  // ro.txt is left without a write bit for anyone, which GetFileInfo reports as read-only.
  void SetUp() override {
    root_ = temp_.path() / "root";
    fs::create_directories(root_ / "sub" / "deeper");
    testsupport::WriteFile(root_ / ".hidden", "h");
    testsupport::WriteFile(root_ / "Makefile", "all:");
    testsupport::WriteFile(root_ / "a.DOC", "doc");
    testsupport::WriteFile(root_ / "big.bin", std::string(1536, 'b'));
    testsupport::WriteFile(root_ / "n1", "22");
    testsupport::WriteFile(root_ / "n?", "1");
    testsupport::WriteFile(root_ / "ro.txt", "r");
    fs::permissions(root_ / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    testsupport::WriteFile(root_ / "sub" / "x.doc", "x");
    testsupport::WriteFile(root_ / "sub" / "deeper" / "y.txt", "y");
    fs::create_symlink("big.bin", root_ / "link-to-file");
    fs::create_symlink("nowhere", root_ / "dangling");
    fs::create_symlink("loop", root_ / "loop");
    fs::create_symlink("..", root_ / "sub" / "up");
    ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
    MakeSocket(root_ / "socket");
  }

  // The root with its final slash, the form that Path fields take.
  std::string Root() const { return root_.string() + "/"; }

  // The records as paths below the root, in the order listed.
  std::vector<std::string> Relative(const TFileArray& files) const {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.Path.substr(Root().size()) + file.Name);
    return names;
  }

  testsupport::TempDir temp_;
  fs::path root_;
};

TEST_F(FileTree, ListsWhatFindFollowingLinksFinds) {
  TFileArray files;
  // "*.*" also matches names without a dot. Each folder's files come in byte order (upper case
  // first), before the files of its subfolders. The fifo, the socket and the broken links are left
  // out, and "link-to-file" is listed as a file.
  ListFiles(root_.string(), "*.*", true, files);
  const std::vector<std::string> expected = {
      ".hidden", "Makefile", "a.DOC",  "big.bin",   "link-to-file",
      "n1",      "n?",       "ro.txt", "sub/x.doc", "sub/deeper/y.txt",
  };
  EXPECT_EQ(Relative(files), expected);

  // find reports the loops on its standard error and lists every regular file.
  const auto found = testsupport::RunCommand("(find -L " + testsupport::ShellQuote(root_.string()) +
                                             " -type f 2>/dev/null)");
  std::vector<std::string> findNames;
  std::istringstream lines(found.output);
  for (std::string line; std::getline(lines, line);)
    findNames.push_back(line.substr(root_.string().size() + 1));
  std::vector<std::string> ours = Relative(files);
  std::sort(findNames.begin(), findNames.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, findNames);

  for (const auto& file : files) {
    SCOPED_TRACE(file.Name);
    // Listed records carry no attribute bits, unlike those from GetFileInfo.
    EXPECT_EQ(file.Attr, 0);
    const double bytes = fs::file_size(fs::path(file.Path) / file.Name);
    // Listing sizes are in KiB: 1536 bytes give 1.5.
    EXPECT_DOUBLE_EQ(file.Size, bytes / 1024);
  }
  const auto big = std::find_if(files.begin(), files.end(),
                                [](const TCustFileRec& file) { return file.Name == "big.bin"; });
  ASSERT_NE(big, files.end());
  EXPECT_DOUBLE_EQ(big->Size, 1.5);
  EXPECT_EQ(big->Path, Root());
}

TEST_F(FileTree, MasksSelectFilesInEveryFolder) {
  struct Case {
    const char* mask;
    bool recurse;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> all = {
      ".hidden", "Makefile", "a.DOC",  "big.bin",   "link-to-file",
      "n1",      "n?",       "ro.txt", "sub/x.doc", "sub/deeper/y.txt",
  };
  // "n?" names an existing file and is taken as it stands. "N?" is not an existing name, so it
  // acts as a pattern and, ignoring case, matches "n1" and "n?". The fifo and the folder "sub"
  // never match, and an empty mask acts like "*".
  const Case cases[] = {
      {"*.doc", true, {"a.DOC", "sub/x.doc"}},
      {"*.doc", false, {"a.DOC"}},
      {"*.TXT", true, {"ro.txt", "sub/deeper/y.txt"}},
      {"", true, all},
      {"*", true, all},
      {"?AKEFILE", false, {"Makefile"}},
      {"n*", false, {"n1", "n?"}},
      {"n?", false, {"n?"}},  // exists as it stands: not a pattern
      {"N?", false, {"n1", "n?"}},
      {"fifo", false, {}},
      {"sub", true, {}},
      {"nothing*", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.mask << "\" recurse " << c.recurse);
    TFileArray files;
    ListFiles(root_.string(), c.mask, c.recurse, files);
    EXPECT_EQ(Relative(files), c.expected);
  }
}

TEST_F(FileTree, AppendsAndToleratesMissingFolders) {
  // Results are appended to what the array already holds; a missing folder, or a file given as a
  // folder, adds nothing and raises nothing.
  TFileArray files(1);
  files[0].Name = "kept";
  ListFiles(Root() + "sub", "*.doc", false, files);
  ListFiles(Root() + "missing", "*", true, files);
  ListFiles(Root() + "big.bin", "*", true, files);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name, "kept");
  EXPECT_EQ(files[1].Path, Root() + "sub/");
  EXPECT_EQ(files[1].Name, "x.doc");

  std::vector<std::string> folders{"kept"};
  GetSubFolders(Root() + "missing", "*", folders);
  EXPECT_EQ(folders, std::vector<std::string>{"kept"});
}

TEST_F(FileTree, SubFoldersAreRealFoldersOnly) {
  // Links to folders are not listed. "S*" matches both "Second" and "sub" because masks ignore
  // case, and "Second" comes first in byte order.
  fs::create_directory(root_ / "Second");
  fs::create_symlink("sub", root_ / "link-to-sub");
  struct Case {
    std::string folder;
    const char* mask;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {root_.string(), "", {"Second", "sub"}},
      {root_.string(), "S*", {"Second", "sub"}},
      {Root(), "su?", {"sub"}},
      {Root() + "sub", "*.*", {"deeper"}},  // "up" links back to the root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.mask);
    std::vector<std::string> folders;
    GetSubFolders(c.folder, c.mask, folders);
    EXPECT_EQ(folders, c.expected);
  }

  // A linked folder is not entered, even when it leads outside the tree.
  const fs::path outside = temp_.path() / "outside";
  fs::create_directory(outside);
  testsupport::WriteFile(outside / "secret.txt", "s");
  fs::create_symlink(outside, root_ / "sub" / "deeper" / "away");
  TFileArray files;
  ListFiles(root_.string(), "*.txt", true, files);
  EXPECT_EQ(Relative(files), (std::vector<std::string>{"ro.txt", "sub/deeper/y.txt"}));
}

// Returns the EInOutError message, or "(no error)"; other exceptions pass through.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::EInOutError& error) {
    return error.Message();
  }
  return "(no error)";
}

TEST_F(FileTree, DescribesOneFile) {
  struct Case {
    std::string path;
    std::string name;
    double size;
    int attr;
  };
  // GetFileInfo gives the size in bytes and sets faArchive on every file here, adding faHidden for
  // a leading dot and faReadOnly when the write bit is missing. A mask describes the first match
  // in byte order but keeps the name as asked: "n*" finds n1, which is two bytes, while "n?" names
  // itself.
  const Case cases[] = {
      {Root() + "big.bin", "big.bin", 1536, faArchive},
      {Root() + ".hidden", ".hidden", 1, faArchive | faHidden},
      {Root() + "ro.txt", "ro.txt", 1, faArchive | faReadOnly},
      {Root() + "link-to-file", "link-to-file", 1536, faArchive},
      {Root() + "*.BIN", "*.BIN", 1536, faArchive},  // the first match, named as asked
      {Root() + "n?", "n?", 1, faArchive},           // itself, not n1
      {Root() + "n*", "n*", 2, faArchive},           // n1 comes first
      {Root() + "sub/*", "*", 1, faArchive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TCustFileRec info = GetFileInfo(c.path);
    EXPECT_EQ(info.Name, c.name);
    EXPECT_EQ(info.Path, platform::ExtractFilePath(c.path));
    EXPECT_EQ(info.Size, c.size);
    EXPECT_EQ(info.Attr, c.attr);
  }

  // Folders, fifos, sockets, broken or looping links, missing names and masks that match nothing
  // all give "File not found".
  const char* const notFiles[] = {"sub",      "fifo",    "socket", "loop",
                                  "dangling", "missing", "*.none", "missing/*"};
  for (const char* name : notFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { GetFileInfo(Root() + name); }), "File not found");
  }
}

// Seconds are rounded down to an even number: 37 and 36 give 36, and 59 gives 58. GetFileInfo and
// ListFiles must agree.
TEST_F(FileTree, DatesHaveTwoSecondSteps) {
  const platform::TDateTime day = platform::EncodeDate(2024, 5, 6);
  struct Case {
    int second;
    int expected;
  };
  const Case cases[] = {{37, 36}, {36, 36}, {59, 58}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const std::time_t written = platform::ToTimeT(day + platform::EncodeTime(10, 15, c.second));
    // Sets the access and modification times to the same second.
    const timespec times[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "big.bin").c_str(), times, 0), 0);
    const platform::TDateTime expected = day + platform::EncodeTime(10, 15, c.expected);
    EXPECT_NEAR(GetFileInfo(Root() + "big.bin").Date, expected, 1e-8);
    TFileArray files;
    ListFiles(root_.string(), "big.bin", false, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NEAR(files[0].Date, expected, 1e-8);
  }
}

// 2 GiB plus 512 bytes, and 5 GiB plus 1536 bytes, pass the 31-bit and 32-bit limits; both sizes
// must come through as exact doubles.
TEST(FileSizes, ReachBeyondThirtyTwoBits) {
  testsupport::TempDir temp;
  // Sparse files: nothing is written but their length.
  const std::uintmax_t sizes[] = {(std::uintmax_t{1} << 31) + 512,
                                  (std::uintmax_t{5} << 30) + 1536};
  for (const std::uintmax_t bytes : sizes) {
    SCOPED_TRACE(bytes);
    const fs::path file = temp / "sparse.bin";
    testsupport::WriteFile(file, "");
    fs::resize_file(file, bytes);
    EXPECT_EQ(GetFileInfo(file.string()).Size, static_cast<double>(bytes));
    TFileArray files;
    ListFiles(temp.path().string(), "*.bin", false, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Size, static_cast<double>(bytes) / 1024);
  }
}

// Removes a tree too deep for path names, one level at a time.
void RemoveDeep(int parent, const std::string& name) {
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    RemoveDeep(fd, std::string(200, 'd'));
    close(fd);
  }
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A listing that its checkpoint stops ends there, with what it had; the
// checkpoint sees every folder before it is read and every entry.
TEST_F(FileTree, ACheckpointThatRaisesEndsTheListing) {
  // Stop is thrown to end the listing, and ListFiles must let it out unchanged.
  struct Stop {};
  TFileArray files;
  int checks = 0;
  // A run that is never stopped counts the checkpoint calls of a whole listing.
  ListFiles(root_.string(), "*.*", true, files, {}, [&] { ++checks; });
  const int all = checks;
  // More calls than files plus two shows that folders and unmatched entries are checked too.
  EXPECT_GT(all, static_cast<int>(files.size()) + 2);
  // Stops at every third call position, from the first call towards the last.
  for (int stopAt = 1; stopAt <= all; stopAt += 3) {
    SCOPED_TRACE(stopAt);
    TFileArray partial;
    checks = 0;
    EXPECT_THROW(ListFiles(root_.string(), "*.*", true, partial, {},
                           [&] {
                             if (++checks == stopAt) throw Stop{};
                           }),
                 Stop);
    // No call comes after the one that threw, and the partial list is shorter than the full one.
    EXPECT_EQ(checks, stopAt);
    EXPECT_LT(partial.size(), files.size());
  }
}

TEST_F(FileTree, FailsWithTheSystemsMessage) {
  // A folder whose path is longer than the system takes.
  const std::string level(200, 'd');
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  // Twenty-two levels of 200 characters, plus separators, take the path past the system's limit.
  // Each level is made relative to the previous level's descriptor, which works at any depth.
  for (int depth = 0; depth < 22 && fd >= 0; ++depth) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0700), 0);
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string error = ErrorOf([&] {
    TFileArray files;
    ListFiles(root_.string(), "*.doc", true, files);
  });
  const std::string tail = ": File name too long";
  ASSERT_GT(error.size(), tail.size()) << error;
  // The message ends with the system's reason and begins with the folder path.
  EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
  EXPECT_EQ(error.substr(0, Root().size()), Root());
  const int rootFd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  // The deep tree is cleared before the permission case, so that case lists only the usual tree.
  RemoveDeep(rootFd, level);
  close(rootFd);

  // Root's rights let it read the folder anyway, so this part cannot run as intended under root.
  if (geteuid() == 0) GTEST_SKIP() << "an unreadable folder needs a user without root's rights";
  // The unreadable folder's path, with its final slash, comes before the system's reason.
  fs::permissions(root_ / "sub" / "deeper", fs::perms::none);
  EXPECT_EQ(ErrorOf([&] {
              TFileArray files;
              ListFiles(root_.string(), "*", true, files);
            }),
            Root() + "sub/deeper/: Permission denied");
}

TEST(FileMask, MatchesAsTheFileSearchDid) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  // Masks ignore case and must match the whole name: "*.doc" rejects ".docx" and ".doc.bak", and
  // "*b" must end on a b. "?" takes exactly one character, with two UTF-8 bytes counting as one.
  // "*?*?*?*?" needs four characters, so "abc" fails. ".*" needs a leading dot, while "*.*" also
  // matches names without a dot.
  const Case cases[] = {
      {"Makefile", "*.*", true},
      {".hidden", "*.*", true},
      {"Makefile", "*", true},
      {"Makefile", "", true},
      {"report.DOC", "*.doc", true},
      {"report.doc.bak", "*.doc", false},
      {"report.docx", "*.doc", false},
      {"ReAdMe", "readme", true},
      {"abcb", "*b", true},
      {"abcbd", "*b", false},
      {"aXbYb", "a*b", true},
      {"ab", "a?b", false},
      {"axb", "a?b", true},
      {"abc", "a*c*", true},
      {"abc", "*?*?*?*?", false},
      {"\xC3\xA9.txt", "?.txt", true},  // one character of two bytes
      {"\xC3\xA9.txt", "??.txt", false},
      {"x\xC3\xA9", "*\xC3\xA9", true},
      {".hidden", ".*", true},
      {"hidden", ".*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " ~ " << c.mask);
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches);
  }
}

}  // namespace
}  // namespace core
