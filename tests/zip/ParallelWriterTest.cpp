#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/FaultInjection.h"
#include "support/PrepareHookScope.h"
#include "support/TestSupport.h"
#include "zip/BlockDeflate.h"
#include "zip/DeflatePool.h"
#include "zip/PrepareWindow.h"
#include "zip/TZarvo.h"
#include "zip/ZipCrc.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ExpectToolsAccept;
using testsupport::FolderNames;
using testsupport::HaveProgram;
using testsupport::PrepareHookScope;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::SetModified;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::TextOfSize;
using testsupport::WriteFile;
using zip::TPrepareWindow;
using zip::TZarvo;

std::uint32_t CrcOf(const std::string& bytes) {
  return zip::CrcFinal(zip::UpdateCrcBuffer(
      zip::CrcInitial, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

// Inflates a raw deflate stream; fails the test on a stream that is not
// whole or goes on past its end.
std::string Inflate(const std::vector<std::uint8_t>& packed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  std::vector<std::uint8_t> piece(65536);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    result = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(piece.data()), piece.size() - z.avail_out);
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
  return out;
}

// A stream deflated in blocks on several threads inflates to what went in,
// at every length around the block and window sizes.
TEST(BlockDeflate, BlocksMakeOneOrdinaryStream) {
  using zip::TBlockDeflate;
  constexpr std::size_t block = TBlockDeflate::BlockSize;
  const std::string mixed = TextOfSize(2 * block, 3) + RandomBytes(block, 9) + TextOfSize(block, 5);
  const std::size_t lengths[] = {0,         1,           1000,      TBlockDeflate::WindowSize,
                                 block - 1, block,       block + 1, 2 * block + 17,
                                 3 * block, mixed.size()};
  zip::TDeflatePool pool(3, 6);
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string input = mixed.substr(0, length);
    std::size_t offered = 0;
    std::vector<std::uint8_t> packed;
    TBlockDeflate blocks(pool);
    const std::int64_t size = blocks.Compress(
        [&](std::uint8_t* buffer, std::size_t count) {
          // Short reads, as a file may give them.
          const std::size_t n = std::min({count, input.size() - offered, std::size_t{70000}});
          std::copy_n(input.data() + offered, n, buffer);
          offered += n;
          return n;
        },
        [&](std::uint8_t* bytes, std::size_t count) {
          packed.insert(packed.end(), bytes, bytes + count);
        });
    EXPECT_EQ(size, static_cast<std::int64_t>(packed.size()));
    EXPECT_EQ(Inflate(packed), input);
  }
}

// The files every run below works on: small text and small random files
// (the latter stored), an empty one, one past the size compressed whole,
// one a worker packs in pieces, one deflated in blocks, one never
// compressed by its name, and a folder.
class ParallelWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source / "sub");
    Put("empty.txt", "");
    for (int i = 0; i < 12; ++i)
      Put("text" + std::to_string(i) + ".txt", TextOfSize(900 + i * 301, i + 1));
    Put("random.bin", RandomBytes(5000, 4));
    Put("sub/edge.txt", TextOfSize(64 * 1024 + 1, 7));
    Put("sub/middle.txt", TextOfSize(300000, 8));
    Put("sub/large.bin", TextOfSize(900000, 2) + RandomBytes(700000, 3) + TextOfSize(800000, 6));
    Put("sub/kept.jpg", TextOfSize(20000, 9));
    Put("zlast.txt", TextOfSize(3000, 11));
  }
  void Put(const std::string& name, const std::string& contents) {
    WriteFile(source / name, contents);
    SetModified(source / name, 1600000000);
    files[name] = contents;
  }
  // Writes the archive with the given workers; answers its entries, in
  // archive order, as name, size, CRC and method.
  std::vector<std::tuple<std::string, std::int64_t, std::uint32_t, int>> Write(
      int workers, const fs::path& archive, const std::string& password = {}) {
    TZarvo writer;
    writer.Workers = workers;
    writer.ZipPassword = password;
    writer.SetRelativePaths(true);
    writer.AddDirEntriesOnRecurse = true;
    writer.NoCompressList = {"*.jpg"};
    writer.SetRootDir(source.string() + "/");
    writer.SetZipName(archive.string());
    writer.SetFilesList({">" + source.string() + "/*"});
    EXPECT_EQ(writer.CompressFiles(), static_cast<int>(files.size()) + 1);  // and the folder
    std::vector<std::tuple<std::string, std::int64_t, std::uint32_t, int>> entries;
    for (int i = 0; i < writer.GetEntryCount(); ++i) {
      const zip::TZipHeaderInfo& entry = writer.GetEntry(i);
      entries.emplace_back(entry.FullName(), entry.UncompressedSize, entry.CRC,
                           entry.CompressionMethod);
    }
    return entries;
  }
  // The entries' bytes as Python's zipfile decodes them: name to CRC.
  std::map<std::string, std::uint32_t> Decoded(const fs::path& archive,
                                               const std::string& password = {}) {
    const auto result = RunCommand(
        "python3 -c 'import sys, zipfile, zlib\nz = zipfile.ZipFile(sys.argv[1])\n"
        "z.setpassword(sys.argv[2].encode())\n"
        "for i in z.infolist():\n  print(i.filename, zlib.crc32(z.read(i)))' " +
        ShellQuote(archive.string()) + " " + ShellQuote(password));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, std::uint32_t> decoded;
    std::istringstream in(result.output);
    std::string name;
    std::uint32_t crc = 0;
    while (in >> name >> crc) decoded[name] = crc;
    return decoded;
  }

  TempDir dir;
  fs::path source = dir.path() / "source";
  std::map<std::string, std::string> files;
};

TEST_F(ParallelWriter, ArchivesHoldTheSameEntriesWhateverTheWorkers) {
  const auto single = Write(1, dir.path() / "w1.zip");
  ASSERT_EQ(single.size(), files.size() + 1);  // and the folder
  for (const auto& [name, size, crc, method] : single) {
    if (name.back() == '/') continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(size, static_cast<std::int64_t>(files.at(name).size()));
    EXPECT_EQ(crc, CrcOf(files.at(name)));
  }
  for (const int workers : {2, 8}) {
    SCOPED_TRACE(workers);
    const fs::path archive = dir.path() / ("w" + std::to_string(workers) + ".zip");
    EXPECT_EQ(Write(workers, archive), single);
    ExpectToolsAccept(archive);
    if (HaveProgram("python3")) {
      const auto decoded = Decoded(archive);
      for (const auto& [name, contents] : files)
        EXPECT_EQ(decoded.at(name), CrcOf(contents)) << name;
    }
  }
}

TEST_F(ParallelWriter, EncryptedEntriesPassTheToolsWithTheirPassword) {
  const fs::path archive = dir.path() / "locked.zip";
  const auto entries = Write(8, archive, "secret");
  EXPECT_EQ(entries, Write(1, dir.path() / "single.zip", "secret"));
  ExpectToolsAccept(archive, "secret");
  if (HaveProgram("unzip")) {
    EXPECT_NE(
        RunCommand("unzip -t -P wrong " + ShellQuote(archive.string()) + " </dev/null").exitCode,
        0);
  }
  if (HaveProgram("python3")) {
    const auto decoded = Decoded(archive, "secret");
    for (const auto& [name, contents] : files) EXPECT_EQ(decoded.at(name), CrcOf(contents)) << name;
  }
}

// The first file's worker is held until every other file is packed: the
// archive and the events still follow the list.
TEST_F(ParallelWriter, EntriesFinishedOutOfOrderAreWrittenInListOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i)
    names.push_back((source / ("text" + std::to_string(i) + ".txt")).string());
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> packed;
  const PrepareHookScope hook([&](const std::string& name, bool done) {
    std::unique_lock lock(mutex);
    if (!done && name == names.front()) {
      // Bounded, so that a fault here fails the test instead of hanging it.
      changed.wait_for(lock, std::chrono::seconds(30),
                       [&] { return packed.size() == names.size() - 1; });
    }
    if (done) packed.push_back(name);
    changed.notify_all();
  });

  TZarvo writer;
  writer.Workers = 8;
  std::vector<std::string> events;
  writer.OnStartZip = [&](TZarvo&, const std::string& name, zip::TZipHeaderInfo&, bool&) {
    events.push_back("start " + fs::path(name).filename().string());
  };
  writer.OnFilePercentDone = [&](zip::TUnzarvo&, int percent) {
    if (percent == 100) events.push_back("read");
  };
  writer.OnEndZip = [&](TZarvo&, const std::string& name, std::int64_t, std::int64_t,
                        std::int64_t) {
    events.push_back("end " + fs::path(name).filename().string());
  };
  const fs::path archive = dir.path() / "ordered.zip";
  writer.SetZipName(archive.string());
  writer.SetFilesList(names);
  EXPECT_EQ(writer.CompressFiles(), 6);

  ASSERT_EQ(packed.size(), names.size());
  EXPECT_EQ(packed.back(), names.front());  // the pool did finish out of order
  std::vector<std::string> expected;
  std::vector<std::string> stored;
  for (const std::string& name : names) {
    const std::string bare = fs::path(name).filename().string();
    expected.insert(expected.end(), {"start " + bare, "read", "end " + bare});
    stored.push_back(bare);
  }
  EXPECT_EQ(events, expected);
  std::vector<std::string> entries;
  for (int i = 0; i < writer.GetEntryCount(); ++i) entries.push_back(writer.GetEntryFullName(i));
  EXPECT_EQ(entries, stored);
  ExpectToolsAccept(archive);
}

// While the worker of the file at the head of the list is held, many small
// files behind it are packed, far more than one per worker: a slow file at
// the head does not leave the other workers idle.
TEST_F(ParallelWriter, SmallFilesGoOnBeingPackedPastAFileHeldAtTheHead) {
  constexpr int kFiles = 300;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "many/f" + std::to_string(1000 + i) + ".txt";
    fs::create_directories(source / "many");
    Put(name, TextOfSize(1000 + i * 7, i));
    names.push_back((source / name).string());
  }
  std::mutex mutex;
  std::condition_variable changed;
  int packed = 0;
  int packedWhileHeld = -1;
  const PrepareHookScope hook([&](const std::string& name, bool done) {
    std::unique_lock lock(mutex);
    if (!done && name == names.front()) {
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return packed == kFiles - 1; });
      packedWhileHeld = packed;
    }
    if (done) ++packed;
    changed.notify_all();
  });

  TZarvo writer;
  writer.Workers = 4;
  std::vector<std::string> ended;
  writer.OnEndZip = [&](TZarvo&, const std::string& name, std::int64_t, std::int64_t,
                        std::int64_t) { ended.push_back(name); };
  const fs::path archive = dir.path() / "many.zip";
  writer.SetZipName(archive.string());
  writer.SetFilesList(names);
  EXPECT_EQ(writer.CompressFiles(), kFiles);
  EXPECT_EQ(packedWhileHeld, kFiles - 1);
  EXPECT_EQ(ended, names);
  ExpectToolsAccept(archive);
}

// A large file is read and deflated in blocks as soon as the window comes
// to it, while a file before it is still held; its entry is whole.
TEST_F(ParallelWriter, ALargeFileIsReadAheadWhileAFileBeforeItIsHeld) {
  const std::string first = (source / "text0.txt").string();
  const std::string large = (source / "sub/large.bin").string();
  const auto blocks =
      TPrepareWindow::BlockCount(static_cast<std::int64_t>(files["sub/large.bin"].size()));
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t blocksDone = 0;
  bool readAhead = false;
  const PrepareHookScope hook([&](const std::string& name, bool done) {
    std::unique_lock lock(mutex);
    if (!done && name == first) {
      readAhead =
          changed.wait_for(lock, std::chrono::seconds(20), [&] { return blocksDone == blocks; });
    }
    if (done && name == large) ++blocksDone;
    changed.notify_all();
  });

  TZarvo writer;
  writer.Workers = 4;
  const fs::path archive = dir.path() / "ahead.zip";
  writer.SetZipName(archive.string());
  writer.SetFilesList({first, (source / "text1.txt").string(), large});
  EXPECT_EQ(writer.CompressFiles(), 3);
  EXPECT_TRUE(readAhead);
  ExpectToolsAccept(archive);
  if (HaveProgram("python3")) {
    const auto decoded = Decoded(archive);
    EXPECT_EQ(decoded.at("large.bin"), CrcOf(files["sub/large.bin"]));
  }
}

// A large file whose blocks the workers read while it moves (it grows once
// they have begun, or ends early under the last one) is read once more, and
// its entry holds what that reading saw. When it moves again meanwhile, the
// writer says so.
TEST_F(ParallelWriter, ALargeFileMovingWhileItsBlocksAreReadIsReadOnceMore) {
  const fs::path large = source / "sub/large.bin";
  const std::string start = files["sub/large.bin"];
  const std::size_t cut = start.size() - 1000;
  enum class Move { Grows, Shrinks, GrowsTwice };
  for (const Move move : {Move::Grows, Move::Shrinks, Move::GrowsTwice}) {
    SCOPED_TRACE(static_cast<int>(move));
    WriteFile(large, start);
    // While the workers read its blocks, the file moves: it shrinks before
    // one of them is read, or grows once one is in.
    std::mutex mutex;
    bool moved = false;
    const PrepareHookScope hook([&](const std::string& name, bool done) {
      std::lock_guard lock(mutex);
      if (moved || name != large.string() || done != (move != Move::Shrinks)) return;
      if (move == Move::Shrinks)
        fs::resize_file(large, cut);
      else
        std::ofstream(large, std::ios::app) << "grown";
      moved = true;
    });
    // The writer's own reading, on the thread that runs it.
    const std::thread::id writerThread = std::this_thread::get_id();
    std::atomic<int> ownReadings = 0;
    testsupport::ReadWatch watch(large, [&](std::int64_t position) {
      if (position != 0 || std::this_thread::get_id() != writerThread) return;
      if (ownReadings++ == 0 && move == Move::GrowsTwice)
        std::ofstream(large, std::ios::app) << "again";
    });

    TZarvo writer;
    writer.Workers = 4;
    std::vector<std::string> reported;
    writer.OnFileChanged = [&](TZarvo&, const std::string& name) { reported.push_back(name); };
    const fs::path archive = dir.path() / "moving.zip";
    fs::remove(archive);
    writer.SetZipName(archive.string());
    writer.SetFilesList({large.string(), (source / "zlast.txt").string()});
    EXPECT_EQ(writer.CompressFiles(), 2);
    EXPECT_TRUE(moved);
    EXPECT_EQ(ownReadings, 1);
    const std::string expected = move == Move::Shrinks ? start.substr(0, cut)
                                 : move == Move::Grows ? start + "grown"
                                                       : start + "grown" + "again";
    EXPECT_EQ(ReadFile(large), expected);
    EXPECT_EQ(reported, move == Move::GrowsTwice ? std::vector<std::string>{large.string()}
                                                 : std::vector<std::string>{});
    ExpectToolsAccept(archive);
    if (HaveProgram("python3")) {
      EXPECT_EQ(Decoded(archive).at("large.bin"), CrcOf(expected));
    }
  }
}

// Files packed while the caller is still choosing them make the archive a
// run without them makes: the run takes what fits its list (which may leave
// some out) and packs anew what does not, or everything when its list or
// its settings differ.
TEST_F(ParallelWriter, FilesPackedWhileTheyAreChosenMakeTheSameArchive) {
  std::vector<std::string> all;
  std::map<std::string, std::int64_t> sizes;
  for (const auto& [name, contents] : files) {
    all.push_back((source / name).string());
    sizes[all.back()] = static_cast<std::int64_t>(contents.size());
  }
  std::vector<std::string> withoutOne = all;
  withoutOne.erase(withoutOne.begin() + 3);
  std::vector<std::string> reordered = all;
  std::swap(reordered.front(), reordered.back());
  struct Case {
    const char* what;
    std::vector<std::string> list;
    int packLevel;
    bool packedAgain;
  } cases[] = {{"the same list", all, 6, false},
               {"one left out", withoutOne, 6, false},
               {"another order", reordered, 6, true},
               {"another level", all, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto entriesOf = [&](int workers, bool ahead, const fs::path& archive) {
      TZarvo writer;
      writer.Workers = workers;
      writer.SetRelativePaths(true);
      writer.SetRootDir(source.string() + "/");
      writer.SetZipName(archive.string());
      std::mutex mutex;
      std::condition_variable changed;
      std::map<std::string, int> packs;  // of each file packed whole
      if (ahead) {
        zip::SetPrepareHook([&](const std::string& name, bool done) {
          std::lock_guard lock(mutex);
          if (!done) return;
          if (fs::file_size(name) <= 1024 * 1024) ++packs[name];
          changed.notify_all();
        });
        writer.BeginPrefetch();
        for (const std::string& name : all) writer.Prefetch(name, sizes[name]);
        // Some of it is packed before the run begins.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return !packs.empty(); }));
      }
      writer.PackLevel = c.packLevel;
      writer.SetFilesList(c.list);
      EXPECT_EQ(writer.CompressFiles(), static_cast<int>(c.list.size()));
      zip::SetPrepareHook(nullptr);
      if (ahead) {
        // What was packed ahead and fits the run is not packed again.
        const bool again = std::any_of(packs.begin(), packs.end(),
                                       [](const auto& pack) { return pack.second > 1; });
        EXPECT_EQ(again, c.packedAgain);
      }
      std::vector<std::tuple<std::string, std::int64_t, std::uint32_t, int>> entries;
      for (int i = 0; i < writer.GetEntryCount(); ++i) {
        const zip::TZipHeaderInfo& entry = writer.GetEntry(i);
        entries.emplace_back(entry.FullName(), entry.UncompressedSize, entry.CRC,
                             entry.CompressionMethod);
      }
      return entries;
    };
    const fs::path archive = dir.path() / "ahead.zip";
    const fs::path plain = dir.path() / "plain.zip";
    fs::remove(archive);
    fs::remove(plain);
    const auto ahead = entriesOf(4, true, archive);
    EXPECT_EQ(ahead, entriesOf(1, false, plain));
    ExpectToolsAccept(archive);
  }
}

// A cancel while files are packed ahead leaves what a cancel on one
// thread leaves: a new archive never appears, an updated one keeps its
// bytes, and no temporary file stays behind.
TEST_F(ParallelWriter, CancelLeavesWhatASingleThreadCancelLeaves) {
  // The update keeps one old entry and adds the others, which the workers
  // pack ahead.
  const fs::path existing = dir.path() / "existing.zip";
  {
    TZarvo writer;
    writer.Workers = 1;
    writer.SetZipName(existing.string());
    writer.SetFilesList({(source / "zlast.txt").string()});
    ASSERT_EQ(writer.CompressFiles(), 1);
  }
  const std::string before = ReadFile(existing);
  for (const bool update : {false, true}) {
    std::map<int, std::vector<std::string>> leftovers;
    std::map<int, int> ended;
    for (const int workers : {1, 8}) {
      SCOPED_TRACE(testing::Message() << "update " << update << ", workers " << workers);
      const fs::path archive = update ? existing : dir.path() / "new.zip";
      TZarvo writer;
      writer.Workers = workers;
      writer.SetRootDir(source.string() + "/");
      writer.SetRelativePaths(true);
      writer.OnEndZip = [&](TZarvo& sender, const std::string&, std::int64_t, std::int64_t,
                            std::int64_t) {
        if (++ended[workers] == 3) sender.RequestCancel();
      };
      writer.SetZipName(archive.string());
      writer.SetFilesList({">" + source.string() + "/*"});
      EXPECT_THROW(writer.CompressFiles(), zip::EUserCanceled);
      leftovers[workers] = FolderNames(dir.path());
      if (update) {
        EXPECT_EQ(ReadFile(existing), before);
      }
    }
    EXPECT_EQ(leftovers[8], leftovers[1]);
    EXPECT_EQ(ended[8], ended[1]);
  }
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"existing.zip", "source"}));
}

}  // namespace
