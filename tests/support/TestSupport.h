#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A small tmpfs of the given size mounted on a folder (made when missing)
// and unmounted when the object goes; tests skip where mounting is not
// allowed (it needs privileges).
class TinyFileSystem {
 public:
  TinyFileSystem(const std::filesystem::path& where, std::size_t bytes);
  ~TinyFileSystem();
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The project's source and build folders (set by the test runner).
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// The public ZIP fixtures, ../shared/fixtures/zip beside the project; nullopt
// when they are absent (tests then skip with a clear message).
std::optional<std::filesystem::path> ZipFixturesDir();
// The password the fixtures' README gives for an archive (its path below
// the fixtures folder); empty for the others.
std::string ZipFixturePassword(std::string_view relative);

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};
// Runs a shell command line and collects what it prints.
CommandResult RunCommand(const std::string& commandLine);
// Quotes one argument for the shell.
std::string ShellQuote(std::string_view text);

// Starts a tray program (offscreen) whose settings store lies at
// settingsStore, with its error output in errors. Once that says "cannot
// start", waits a second and tells whether the program is still there
// (its message waits for the user: "showing"), then ends it as the
// session's end would. The output is "showing\n" when it was there, then
// "exit <status>\n".
CommandResult RunUntilItCannotStart(const std::filesystem::path& program,
                                    const std::filesystem::path& settingsStore,
                                    const std::filesystem::path& configHome,
                                    const std::filesystem::path& errors);

// A file made immutable (chattr +i, which binds root too) for the object's
// lifetime. InPlace is false where that is not allowed (without root).
class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path file);
  ~ImmutableFile();
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool InPlace() const { return inPlace_; }

 private:
  std::filesystem::path file_;
  bool inPlace_ = false;
};

// Whether an outside program is on the PATH.
bool HaveProgram(std::string_view name);
// unzip, 7-Zip and, with python set, Python's zipfile each test the archive
// and find no fault; a tool that is not installed is passed over.
void ExpectToolsAccept(const std::filesystem::path& archive, const std::string& password = {},
                       bool python = true);

void WriteFile(const std::filesystem::path& path, std::string_view contents);
std::string ReadFile(const std::filesystem::path& path);
// Numbered lines of text cut to size bytes, compressible as prose is; seeds
// that differ give texts that differ.
std::string TextOfSize(std::size_t size, int seed = 1);
// Bytes that do not compress, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);
// ASCII text as Windows saves a .reg file: UTF-16 (little-endian) after its
// byte-order mark, which the registry store cannot read.
std::string Utf16Text(std::string_view ascii);
// Sets the modification (and access) time of a file or folder to the
// nanosecond.
void SetModified(const std::filesystem::path& path, std::time_t seconds, long nanoseconds = 0);
// The names of the items directly inside a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);
// The lines of a text without their line breaks; a last line without a
// break counts, an empty text has none.
std::vector<std::string> SplitLines(std::string_view text);

// The message of the error of kind Error that run raises, or "no error"
// when it raises none; so that a test states the exact text in one line.
template <typename Error = platform::Exception, typename Run>
std::string ErrorMessage(Run&& run) {
  try {
    run();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

// A moment from its parts, as the tests write dates and times.
platform::TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                       int ms = 0);

// Pins the date and number format settings for a scope and puts the old
// ones back, also when the test fails half way.
class ScopedFormat {
 public:
  explicit ScopedFormat(const platform::FormatSettings& settings);
  ~ScopedFormat();
  ScopedFormat(const ScopedFormat&) = delete;
  ScopedFormat& operator=(const ScopedFormat&) = delete;

 private:
  platform::FormatSettings old_;
};

}  // namespace testsupport
