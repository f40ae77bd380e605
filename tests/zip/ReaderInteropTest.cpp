// The reader against other ZIP programs: what it lists must agree with
// Python's zipfile entry by entry, and what it decodes must be what those
// programs stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "zip/TUnzarvo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;
using testsupport::ShellQuote;

// Path of the zipprobe program built beside the tests; its list, cat and test subcommands are run
// as child processes, and only their output and exit code are inspected.
std::string ZipProbe() {
  return (testsupport::BinaryDir() / "bin" / "zipprobe").string();
}
// The helper script lives in the source tree, and its output is compared byte for byte with
// zipprobe's list output, so both must print the same text for the same archive.
std::string PyList() {
  return (testsupport::SourceDir() / "tests" / "zip" / "pylist.py").string();
}

// The system's interpreter when there is one: it starts faster than a
// version manager's shim.
std::string Python() {
  // When the fixed path is missing, the bare name is left for the shell to find on PATH; neither
  // form needs quoting.
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}
// Follows the same choice as Python(): true if the fixed path exists or python3 can be found as a
// program, so a test skipped here would also have had no interpreter to run.
bool HavePython() {
  return fs::exists("/usr/bin/python3") || testsupport::HaveProgram("python3");
}

// Each path becomes a space followed by its shell-quoted form, so the result can be appended
// straight after a command word; an empty vector gives an empty string.
std::string Quoted(const std::vector<fs::path>& archives) {
  std::string text;
  for (const auto& a : archives) text.append(" ").append(ShellQuote(a.string()));
  return text;
}

// Only the output is returned and the exit code is dropped, so a failing zipprobe shows up as a
// listing that differs from Python's.
std::string ProbeList(const std::vector<fs::path>& archives) {
  return RunCommand(ShellQuote(ZipProbe()) + " list" + Quoted(archives)).output;
}

std::string PythonList(const std::vector<fs::path>& archives) {
  return RunCommand(Python() + " " + ShellQuote(PyList()) + Quoted(archives)).output;
}

// Per-archive tally filled by VerifyAll: passed counts entries VerifySelected accepted, failed
// collects CRC mismatches in known methods plus skipped entries marked with a trailing "?", and
// unknown collects entries whose method the decoder lacks.
struct Checked {
  int passed = 0;
  std::vector<std::string> failed;  // names of entries whose CRC did not match
  std::vector<std::string> unknown;
};

// Verifies every entry of an archive through the reader.
Checked VerifyAll(const fs::path& archive, const std::string& password) {
  // The password is set before the directory is loaded, and the callbacks are in place before any
  // entry is verified, so every entry reports through them.
  Checked result;
  zip::TUnzarvo reader;
  reader.ZipPassword = password;
  reader.SetZipName(archive.string());
  reader.LoadDirectory();
  // An entry in a method the decoder lacks reaches this CRC callback too; HasMethod sorts it into
  // unknown instead of failed, and that is the count the fixture table's last column checks.
  reader.OnBadCRC = [&](zip::TUnzarvo& r, std::uint32_t, std::uint32_t, int index) {
    const auto& entry = r.GetEntry(index);
    (zip::TEntryDecoder::HasMethod(entry.CompressionMethod) ? result.failed : result.unknown)
        .push_back(entry.FullName());
  };
  // The "?" suffix tells a skipped entry apart from a CRC mismatch when the first failure is
  // printed.
  reader.OnSkippingFile = [&](zip::TUnzarvo& r, zip::TSkipReason, const std::string&, int index,
                              bool&) { result.failed.push_back(r.GetEntryFullName(index) + "?"); };
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    // passed is counted only when VerifySelected returns true; the fixture test asserts on failed
    // and unknown, not on this count.
    if (reader.VerifySelected(i)) ++result.passed;
  }
  return result;
}

// A single zipprobe list run and a single Python run each cover all fixtures, and their outputs
// are compared whole; afterwards every archive is verified on its own with its password.
TEST(ReaderInterop, FixturesListAsPythonSeesThemAndDecodeToTheirCrc) {
  const auto dir = testsupport::ZipFixturesDir();
  if (!dir) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  if (!HavePython()) GTEST_SKIP() << "python3 not found";
  struct Case {
    std::string archive;
    std::string password;
    int unknownMethods;  // entries in methods this engine does not have
  };
  // COMPRESS-380-dd.zip is the only fixture with an entry in a missing method, the one the next
  // test shows failing by name; the password column opens the traditionally encrypted fixtures,
  // and an empty one is used for the rest.
  const std::vector<Case> cases = {
      {"commons-compress/COMPRESS-380-dd.zip", "", 1},
      {"commons-compress/SHRUNK.ZIP", "", 0},
      {"commons-compress/imploding-4Kdict-2trees.zip", "", 0},
      {"commons-compress/imploding-8Kdict-3trees.zip", "", 0},
      {"commons-compress/lorem-ipsum-implode.zip", "", 0},
      {"commons-compress/moby-imploded.zip", "", 0},
      {"hwzip-zig/empty-with-a-comment.zip", "", 0},
      {"hwzip-zig/implode.zip", "", 0},
      {"hwzip-zig/reduce.zip", "", 0},
      {"hwzip-zig/shrink.zip", "", 0},
      {"libarchive/test_compat_zip_implode.zip", "", 0},
      {"libarchive/test_compat_zip_implode_realloc.zip", "", 0},
      {"libarchive/test_read_format_zip_implode.zip", "", 0},
      {"libzip/encrypt-1234.zip", "1234", 0},
      {"libzip/encrypt.zip", "foo", 0},
      {"libzip/junk-at-end.zip", "", 0},
      {"libzip/junk-at-start.zip", "", 0},
      {"libzip/streamed.zip", "", 0},
      {"libzip/test-cp437.zip", "", 0},
      {"libzip/testfile.zip", "", 0},
      {"sharpcompress/Zip.deflate.pkware.zip", "12345678", 0},
      {"sharpcompress/Zip.implode.zip", "", 0},
      {"sharpcompress/Zip.none.datadescriptors.zip", "", 0},
      {"sharpcompress/Zip.reduce1.zip", "", 0},
      {"sharpcompress/Zip.reduce2.zip", "", 0},
      {"sharpcompress/Zip.reduce3.zip", "", 0},
      {"sharpcompress/Zip.reduce4.zip", "", 0},
      {"sharpcompress/Zip.shrink.zip", "", 0},
      {"sharpcompress/zipcrypto.zip", "test", 0},
      {"zip2/data_descriptor.zip", "", 0},
      {"zip2/legacy_implode.zip", "", 0},
      {"zip2/legacy_reduce.zip", "", 0},
      {"zip2/legacy_shrink.zip", "", 0},
  };
  std::vector<fs::path> archives;
  for (const auto& c : cases) archives.push_back(*dir / c.archive);
  EXPECT_EQ(ProbeList(archives), PythonList(archives));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path archive = *dir / c.archive;
    const Checked checked = VerifyAll(archive, c.password);
    // The streamed message is evaluated only when the expectation fails, so front() is read only
    // when failed holds at least one name.
    EXPECT_TRUE(checked.failed.empty()) << checked.failed.front();
    // The unknown count must match exactly, so a method that starts or stops decoding changes the
    // expected number in the table.
    EXPECT_EQ(static_cast<int>(checked.unknown.size()), c.unknownMethods);
  }
}

// Runs zipprobe cat on two entries of the same archive: the one in a missing method must exit
// non-zero and name the reason, and the other must still decode.
TEST(ReaderInterop, AnEntryInAMethodWeLackFailsClearlyAndTheOthersDecode) {
  const auto dir = testsupport::ZipFixturesDir();
  if (!dir) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  const fs::path archive = *dir / "commons-compress/COMPRESS-380-dd.zip";
  const auto deflate64 = RunCommand(ShellQuote(ZipProbe()) + " cat " +
                                    ShellQuote(archive.string()) + " META-INF/MANIFEST.MF");
  EXPECT_NE(deflate64.exitCode, 0);
  EXPECT_NE(deflate64.output.find("Unknown Compression Method"), std::string::npos)
      << deflate64.output;
  const auto deflated =
      RunCommand(ShellQuote(ZipProbe()) + " cat " + ShellQuote(archive.string()) + " test1.xml");
  EXPECT_EQ(deflated.exitCode, 0) << deflated.output;
  // The decoded length is pinned, so any extra text zipprobe wrote to its output would fail this
  // as well as a short decode.
  EXPECT_EQ(deflated.output.size(), 610u);
  // unzip is only an extra witness: without it the entry is checked by length alone.
  if (testsupport::HaveProgram("unzip")) {
    EXPECT_EQ(deflated.output,
              RunCommand("unzip -p " + ShellQuote(archive.string()) + " test1.xml").output);
  }
}

// Archives made here by the usual tools, over a few files of different kinds.
class MadeArchives : public ::testing::Test {
 protected:
  // Sets up four source files: repetitive text that compresses well, pseudo-random bytes that
  // hardly compress, an empty file, and a UTF-8 name with non-Latin characters inside sub.
  void SetUp() override {
    src_ = tmp_ / "src";
    fs::create_directories(src_ / "sub");
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    std::string binary;
    unsigned x = 12345;
    for (int i = 0; i < 70000; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, and only the top byte is kept, since the low bits
      // of such a generator repeat with short periods.
      x = x * 1103515245 + 12345;
      binary += static_cast<char>(x >> 24);
    }
    // A std::map keeps the names sorted, so Names() and every loop over files_ visit them in the
    // same order.
    files_ = {{"text.txt", text},
              {"sub/random.bin", binary},
              {"empty.txt", ""},
              {"sub/caf\xC3\xA9 \xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt", "unicode name\n"}};
    for (const auto& [name, contents] : files_) testsupport::WriteFile(src_ / name, contents);
  }

  // Lists like Python and gives back every file's bytes: through zipprobe
  // for one file, in this process for all of them.
  void Check(const fs::path& archive, const std::string& password = {}) {
    SCOPED_TRACE(archive.filename().string());
    ASSERT_TRUE(fs::exists(archive));
    if (HavePython()) {
      EXPECT_EQ(ProbeList({archive}), PythonList({archive}));
    }
    // With no password no flag is added; otherwise " --password" and the quoted password are
    // appended to the cat command.
    const std::string pw = password.empty() ? "" : " --password " + ShellQuote(password);
    const auto cat = RunCommand(ShellQuote(ZipProbe()) + " cat " + ShellQuote(archive.string()) +
                                " text.txt" + pw);
    EXPECT_EQ(cat.exitCode, 0) << cat.output;
    // Compared with EXPECT_TRUE, so a mismatch does not print the whole 5000-line text.
    EXPECT_TRUE(cat.output == files_.at("text.txt"));

    zip::TUnzarvo reader;
    reader.ZipPassword = password;
    reader.SetZipName(archive.string());
    reader.LoadDirectory();
    for (const auto& [name, contents] : files_) {
      int index = -1;
      for (int i = 0; i < reader.GetEntryCount(); ++i) {
        // Matches on the full stored name with its sub/ prefix; the ASSERT below ends Check when a
        // file is missing from the archive.
        if (reader.GetEntryFullName(i) == name) index = i;
      }
      ASSERT_GE(index, 0) << name;
      std::vector<std::uint8_t> bytes;
      // ExtractToMemory returns 1 for the single entry written here; the wrong-password runs below
      // expect 0 and an untouched buffer.
      EXPECT_EQ(reader.ExtractToMemory(bytes, index), 1) << name;
      EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == contents) << name;
    }
    if (!password.empty()) {
      // Two wrong passwords are tried, each with a fresh reader: the right one with an extra "x",
      // and no password at all.
      for (const std::string& wrong : {password + "x", std::string()}) {
        zip::TUnzarvo other;
        other.ZipPassword = wrong;
        other.SetZipName(archive.string());
        other.LoadDirectory();
        std::vector<std::uint8_t> bytes;
        int index = 0;
        while (other.GetEntryFileName(index) != "text.txt") ++index;
        EXPECT_EQ(other.ExtractToMemory(bytes, index), 0) << "password '" << wrong << "'";
        EXPECT_TRUE(bytes.empty());
      }
    }
  }

  // Each name is quoted and preceded by a space, in sorted order; commands run from src_, so the
  // entries get relative names such as sub/random.bin.
  std::string Names() const {
    std::string names;
    for (const auto& [name, contents] : files_) names.append(" ").append(ShellQuote(name));
    return names;
  }

  testsupport::TempDir tmp_;
  fs::path src_;
  std::map<std::string, std::string> files_;
};

TEST_F(MadeArchives, InfoZip) {
  if (!testsupport::HaveProgram("zip")) GTEST_SKIP() << "zip not found";
  // Changing into src_ first makes the archivers store the relative names that Check looks up.
  const std::string cd = "cd " + ShellQuote(src_.string()) + " && ";
  ASSERT_EQ(
      RunCommand(cd + "zip -q -X " + ShellQuote((tmp_ / "plain.zip").string()) + Names()).exitCode,
      0);
  Check(tmp_ / "plain.zip");
  ASSERT_EQ(
      RunCommand(cd + "zip -q -P s3cret " + ShellQuote((tmp_ / "crypt.zip").string()) + Names())
          .exitCode,
      0);
  Check(tmp_ / "crypt.zip", "s3cret");
  ASSERT_EQ(
      RunCommand(cd + "zip -q -0 " + ShellQuote((tmp_ / "stored.zip").string()) + Names()).exitCode,
      0);
  Check(tmp_ / "stored.zip");
  // Written to a pipe: data descriptors and no sizes in the local headers.
  ASSERT_EQ(RunCommand(cd + "zip -q - " + Names() + " | cat > " +
                       ShellQuote((tmp_ / "piped.zip").string()))
                .exitCode,
            0);
  Check(tmp_ / "piped.zip");
  ASSERT_EQ(RunCommand(cd + "zip -q -P pw - " + Names() + " | cat > " +
                       ShellQuote((tmp_ / "piped-crypt.zip").string()))
                .exitCode,
            0);
  Check(tmp_ / "piped-crypt.zip", "pw");
  // Self-extractors: a program in front of the archive, with the offsets
  // moved to match by zip -A, or left as they were.
  const std::string stub = "#!/bin/sh\nexit 0\n" + std::string(5000, '#') + "\n";
  testsupport::WriteFile(tmp_ / "sfx.zip", stub + testsupport::ReadFile(tmp_ / "stored.zip"));
  // zip -A rewrites the offsets to count the prepended stub, so this copy lists and extracts like
  // an ordinary archive.
  ASSERT_EQ(RunCommand("zip -q -A " + ShellQuote((tmp_ / "sfx.zip").string())).exitCode, 0);
  Check(tmp_ / "sfx.zip");
  // Left as they were, the entries are found from their local headers;
  // each is decoded and passes its CRC.
  const fs::path unmoved = tmp_ / "sfx-piped.zip";
  testsupport::WriteFile(unmoved, stub + testsupport::ReadFile(tmp_ / "piped.zip"));
  if (HavePython()) {
    EXPECT_EQ(ProbeList({unmoved}), PythonList({unmoved}));
  }
  const auto tested = RunCommand(ShellQuote(ZipProbe()) + " test " + ShellQuote(unmoved.string()));
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  // zipprobe test is expected to print only the number of entries that passed, here "4\n" for the
  // four files.
  EXPECT_EQ(tested.output, std::to_string(files_.size()) + "\n");
}

TEST_F(MadeArchives, SevenZip) {
  if (!testsupport::HaveProgram("7z")) GTEST_SKIP() << "7z not found";
  const std::string cd = "cd " + ShellQuote(src_.string()) + " && ";
  // -bso0 and -bsp0 silence 7z's normal output and progress, leaving only the exit code to check.
  ASSERT_EQ(
      RunCommand(cd + "7z a -tzip -bso0 -bsp0 " + ShellQuote((tmp_ / "7z.zip").string()) + Names())
          .exitCode,
      0);
  Check(tmp_ / "7z.zip");
  // -mem=ZipCrypto selects the traditional ZIP encryption and -pzz sets the password that Check is
  // given.
  ASSERT_EQ(RunCommand(cd + "7z a -tzip -bso0 -bsp0 -mem=ZipCrypto -pzz " +
                       ShellQuote((tmp_ / "7z-crypt.zip").string()) + Names())
                .exitCode,
            0);
  Check(tmp_ / "7z-crypt.zip", "zz");
}

TEST_F(MadeArchives, PythonZipfile) {
  if (!HavePython()) GTEST_SKIP() << "python3 not found";
  const fs::path script = tmp_ / "make.py";
  // Besides the files, the script writes an explicit 'sub/' directory entry; Check looks up only
  // the files, so that entry matters only to the listing comparison.
  testsupport::WriteFile(script,
                         "import sys, zipfile\n"
                         "src, out, method = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
                         "with zipfile.ZipFile(out, 'w', method) as z:\n"
                         "    z.writestr('sub/', '')\n"
                         "    for name in sys.argv[4:]:\n"
                         "        z.write(src + '/' + name, name)\n");
  // Method numbers 0 and 8 are ZIP's stored and deflated methods, passed to zipfile as the
  // compression argument.
  for (const auto& [method, file] :
       std::vector<std::pair<int, std::string>>{{0, "py-stored.zip"}, {8, "py-deflated.zip"}}) {
    const fs::path out = tmp_ / file;
    ASSERT_EQ(
        RunCommand(Python() + " " + ShellQuote(script.string()) + " " + ShellQuote(src_.string()) +
                   " " + ShellQuote(out.string()) + " " + std::to_string(method) + Names())
            .exitCode,
        0);
    Check(out);
  }
  // Written to a pipe: data descriptors, with comments for the archive and
  // each entry.
  const fs::path piped = tmp_ / "py-piped.zip";
  testsupport::WriteFile(
      tmp_ / "pipe.py",
      "import sys, zipfile\n"
      "src = sys.argv[1]\n"
      "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.comment = b'written to a pipe'\n"
      "    for name in sys.argv[2:]:\n"
      "        z.write(src + '/' + name, name)\n"
      "        z.getinfo(name).comment = b'about ' + name.encode()\n");
  ASSERT_EQ(
      RunCommand(Python() + " " + ShellQuote((tmp_ / "pipe.py").string()) + " " +
                 ShellQuote(src_.string()) + Names() + " | cat > " + ShellQuote(piped.string()))
          .exitCode,
      0);
  // The data-descriptor signature must appear in the bytes; otherwise this archive would not cover
  // the descriptor path at all.
  ASSERT_NE(testsupport::ReadFile(piped).find("PK\x07\x08"), std::string::npos);
  Check(piped);
  // BZip2 is not among our methods: those entries fail clearly, one by one.
  const fs::path bzip = tmp_ / "py-bzip2.zip";
  // Method 12 is BZip2, and only text.txt is stored, so the single entry cat asks for is the
  // unsupported one.
  ASSERT_EQ(RunCommand(Python() + " " + ShellQuote(script.string()) + " " +
                       ShellQuote(src_.string()) + " " + ShellQuote(bzip.string()) + " 12 text.txt")
                .exitCode,
            0);
  // Python is known to be present here, since the test skips without it, so the listing is
  // compared unconditionally.
  EXPECT_EQ(ProbeList({bzip}), PythonList({bzip}));
  const auto cat =
      RunCommand(ShellQuote(ZipProbe()) + " cat " + ShellQuote(bzip.string()) + " text.txt");
  EXPECT_NE(cat.exitCode, 0);
  EXPECT_NE(cat.output.find("Unknown Compression Method"), std::string::npos) << cat.output;
}

TEST(ReaderInterop, Zip64ArchivesAreRefusedClearly) {
  if (!testsupport::HaveProgram("zip")) GTEST_SKIP() << "zip not found";
  testsupport::TempDir tmp;
  const fs::path archive = tmp / "a.zip";
  // Info-ZIP writes standard input with ZIP64 records, not knowing its size.
  ASSERT_EQ(RunCommand("echo x | zip -q " + ShellQuote(archive.string()) + " -").exitCode, 0);
  // Listing must fail with a non-zero exit and name the EZip64Archive error rather than print
  // entries.
  const auto list = RunCommand(ShellQuote(ZipProbe()) + " list " + ShellQuote(archive.string()));
  EXPECT_NE(list.exitCode, 0);
  EXPECT_NE(list.output.find("EZip64Archive: ZIP64 archives are not supported"), std::string::npos)
      << list.output;
  // Cut off its directory: the local header's markers are refused as well.
  zip::TUnzarvo reader;
  // izAssumeBad is set on this reader, which then loads only the first 60 bytes of the archive,
  // cut off before its central directory.
  reader.IncompleteZipMode = zip::izAssumeBad;
  const std::string bytes = testsupport::ReadFile(archive);
  testsupport::WriteFile(tmp / "cut.zip", bytes.substr(0, 60));
  reader.SetZipName((tmp / "cut.zip").string());
  // Even without a central directory, LoadDirectory must raise EZip64Archive from the ZIP64
  // markers in the local header.
  EXPECT_THROW(reader.LoadDirectory(), zip::EZip64Archive);
}

}  // namespace
