// Extraction against Info-ZIP's unzip: every entry of every public fixture
// that unzip accepts comes out here with the same bytes, through zipprobe
// extract; the entries that cannot (a method this engine lacks, a name that
// may not be written) fail alone and say why.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string ZipProbe() {
  return (testsupport::BinaryDir() / "bin" / "zipprobe").string();
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// zipprobe writes control characters of names as \xNN.
bool HasControlCharacter(const std::string& printed) {
  return printed.find("\\x") != std::string::npos;
}

TEST(ExtractInterop, FixtureEntriesExtractAsUnzipExtractsThem) {
  const auto dir = testsupport::ZipFixturesDir();
  if (!dir) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  if (!testsupport::HaveProgram("unzip")) GTEST_SKIP() << "unzip not found";

  int archives = 0;
  int compared = 0;
  for (const auto& item : fs::recursive_directory_iterator(*dir)) {
    const fs::path archive = item.path();
    std::string extension = archive.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!item.is_regular_file() || extension != ".zip") continue;
    // The last part of a split set is read through the next-disk handler.
    if (fs::exists(fs::path(archive).replace_extension(".z01"))) continue;
    const std::string relative = archive.lexically_relative(*dir).string();
    const std::string password = testsupport::ZipFixturePassword(relative);
    const std::string passwordOption = password.empty() ? "" : " -P " + ShellQuote(password);
    if (RunCommand("unzip -tqq" + passwordOption + " " + ShellQuote(archive.string()) +
                   " </dev/null")
            .exitCode != 0) {
      continue;
    }
    SCOPED_TRACE(relative);
    ++archives;
    testsupport::TempDir out;
    RunCommand("unzip -qq -o" + passwordOption + " " + ShellQuote(archive.string()) + " -d " +
               ShellQuote((out / "unzip").string()) + " </dev/null");
    const auto ours =
        RunCommand(ShellQuote(ZipProbe()) + " extract " + ShellQuote(archive.string()) + " " +
                   ShellQuote((out / "ours").string()) +
                   (password.empty() ? std::string() : " --password " + ShellQuote(password)));

    std::istringstream lines(ours.output);
    std::string line;
    bool allOk = true;
    while (std::getline(lines, line)) {
      if (line.rfind("ok ", 0) == 0) {
        const std::string name = line.substr(3);
        // unzip writes control characters of a name in its own notation.
        if (name.empty() || name.back() == '/' || !IsAscii(name) || HasControlCharacter(name))
          continue;
        const fs::path theirs = out / "unzip" / name;
        ASSERT_TRUE(fs::exists(fs::symlink_status(theirs))) << name;
        const std::string expected =
            fs::is_symlink(theirs) ? fs::read_symlink(theirs).string() : ReadFile(theirs);
        EXPECT_EQ(ReadFile(out / "ours" / name), expected) << name;
        ++compared;
      } else if (line.rfind("fail ", 0) == 0) {
        allOk = false;
        // Deflate64 is not among this engine's methods.
        EXPECT_NE(line.find("Unknown Compression Method (method 9)"), std::string::npos) << line;
      } else {
        ADD_FAILURE() << "unexpected output: " << line;
      }
    }
    EXPECT_EQ(ours.exitCode == 0, allOk) << ours.output;
  }
  EXPECT_GT(archives, 15);
  EXPECT_GT(compared, 100);
}

}  // namespace
