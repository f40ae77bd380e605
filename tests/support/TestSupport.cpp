/*
 * Gathers the helpers the tests share: scoped objects that undo their change in the destructor
 * (temporary folders, tmpfs mounts, environment variables, immutable flags, format settings),
 * shell commands run through popen with their output captured, and makers and readers of file
 * contents. Arguments built from paths go through ShellQuote, and HaveProgram, ImmutableFile,
 * RunUntilItCannotStart and ExpectToolsAccept all run through RunCommand. Folder locations come
 * from environment variables set by the test runner, falling back to the working folder.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace testsupport {

// Tries up to 100 random names; create_directory fails or returns false when a name is taken, and
// the error_code overload keeps either case from throwing so the next name is tried.
TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("harnet-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests may leave read-only files and folders behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Symlinks are passed over because permissions follows links and would otherwise change a
    // target outside the folder.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  // Errors land in error instead of throwing, since a destructor must not throw; whatever cannot
  // be removed stays behind.
  fs::remove_all(path_, error);
}

TinyFileSystem::TinyFileSystem(const fs::path& where, std::size_t bytes) : where_(where) {
  fs::create_directories(where);
  const std::string options = "size=" + std::to_string(bytes);
  // Mounting fails without the needed privilege; mounted_ then stays false for the test to check,
  // and the destructor unmounts nothing.
  mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TinyFileSystem::~TinyFileSystem() {
  // MNT_DETACH unmounts lazily, so files still open on the tmpfs do not make the unmount fail.
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // The previous value is saved before any change; an unset variable leaves old_ empty, so the
  // destructor unsets it again rather than setting it to "".
  if (const char* current = std::getenv(name_.c_str())) old_ = current;
  // A nullopt value removes the variable for the scope.
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

static fs::path DirFromEnvironment(const char* name, const fs::path& fallback) {
  // An empty value counts as unset, so the fallback is used.
  if (const char* value = std::getenv(name); value && *value) return value;
  return fallback;
}

fs::path SourceDir() {
  // The working folder is read at each call, so a test that changes folder changes the fallback
  // too.
  return DirFromEnvironment("HARNET_SOURCE_DIR", fs::current_path());
}
fs::path BinaryDir() {
  return DirFromEnvironment("HARNET_BINARY_DIR", fs::current_path());
}

std::optional<fs::path> ZipFixturesDir() {
  const fs::path dir = SourceDir() / ".." / "shared" / "fixtures" / "zip";
  std::error_code error;
  // weakly_canonical folds the ".." parts into a plain absolute path; a missing folder, or a
  // failed check, yields nullopt.
  if (fs::is_directory(dir, error)) return fs::weakly_canonical(dir);
  return std::nullopt;
}

std::string ZipFixturePassword(std::string_view relative) {
  // std::less<> allows find with a string_view without building a std::string; keys are paths
  // relative to the fixtures folder.
  static const std::map<std::string, std::string, std::less<>> passwords = {
      {"libzip/encrypt.zip", "foo"},
      {"libzip/encrypt-1234.zip", "1234"},
      {"sharpcompress/zipcrypto.zip", "test"},
      {"sharpcompress/Zip.deflate.pkware.zip", "12345678"},
  };
  const auto found = passwords.find(relative);
  return found == passwords.end() ? std::string() : found->second;
}

struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  // The 2>&1 is appended to the whole line, so it attaches to the line's last command. When popen
  // fails, exitCode stays -1 and output stays empty.
  FILE* raw = popen((commandLine + " 2>&1").c_str(), "r");
  if (!raw) return result;
  std::array<char, 4096> buffer{};
  size_t count = 0;
  // Reads to end of file in 4096-byte blocks, so all of a command's output is kept however long it
  // is.
  while ((count = fread(buffer.data(), 1, buffer.size(), raw)) > 0)
    result.output.append(buffer.data(), count);
  const int status = pclose(raw);
  // pclose gives a wait status: a normal exit yields its code, while a command ended by a signal
  // yields -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ImmutableFile::ImmutableFile(std::filesystem::path file) : file_(std::move(file)) {
  // chattr +i needs root; its exit code sets inPlace_, and the destructor clears the flag only
  // when it was set here.
  inPlace_ = RunCommand("chattr +i " + ShellQuote(file_.string())).exitCode == 0;
}

ImmutableFile::~ImmutableFile() {
  if (inPlace_) RunCommand("chattr -i " + ShellQuote(file_.string()));
}

std::string ShellQuote(std::string_view text) {
  // Inside single quotes the shell takes every character literally; each single quote becomes '\''
  // (close, escaped quote, reopen), so it's turns into 'it'\''s' and an empty text into ''.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

CommandResult RunUntilItCannotStart(const std::filesystem::path& program,
                                    const std::filesystem::path& settingsStore,
                                    const std::filesystem::path& configHome,
                                    const std::filesystem::path& errors) {
  // The program runs in the background with standard error sent to errors; the script polls that
  // file up to 600 times at 0.1 s (about 60 s) for "cannot start", waits a second, prints showing
  // if the process still exists, sends TERM, waits up to 30 s, then sends KILL. bash's wait
  // reports 128 plus the signal number when a signal ended it, for example 143 after TERM.
  const std::string script =
      "HARNET_REGISTRY=" + ShellQuote(settingsStore.string()) +
      " XDG_CONFIG_HOME=" + ShellQuote(configHome.string()) + " QT_QPA_PLATFORM=offscreen " +
      ShellQuote(program.string()) + " 2>" + ShellQuote(errors.string()) +
      " & pid=$!; "
      "for i in $(seq 600); do grep -q 'cannot start' " +
      ShellQuote(errors.string()) +
      " && break; sleep 0.1; done; sleep 1; "
      "kill -0 $pid 2>/dev/null && echo showing; kill -TERM $pid 2>/dev/null; "
      "for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
      "kill -KILL $pid 2>/dev/null; wait $pid; echo \"exit $?\"";
  // The script is quoted once more so bash -c receives it as one argument.
  return RunCommand("bash -c " + ShellQuote(script));
}

bool HaveProgram(std::string_view name) {
  // command -v succeeds only when the name resolves to a program, builtin or function; the path it
  // prints is discarded.
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null").exitCode == 0;
}

void ExpectToolsAccept(const fs::path& archive, const std::string& password, bool python) {
  const std::string name = ShellQuote(archive.string());
  if (HaveProgram("unzip")) {
    // -P is added only for a non-empty password; stdin from /dev/null means a tool that still asks
    // for a password reads end of file instead of waiting.
    const auto tested =
        RunCommand("unzip -t " + (password.empty() ? "" : "-P " + ShellQuote(password) + " ") +
                   name + " </dev/null");
    // EXPECT rather than ASSERT lets the other tools still run after one rejects the archive; the
    // tool's output is attached to the failure.
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
  if (HaveProgram("7z")) {
    const auto tested = RunCommand("7z t -p" + ShellQuote(password) + " " + name + " </dev/null");
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
  if (python && HaveProgram("python3")) {
    // zipfile.testzip returns the first bad member's name or None, so the script exits 1 on a
    // fault; archive and password arrive as argv[1] and argv[2].
    const auto tested = RunCommand(
        "python3 -c 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
        "z.setpassword(sys.argv[2].encode())\nsys.exit(z.testzip() is not None)' " +
        name + " " + ShellQuote(password));
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
}

void WriteFile(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // A stream that failed to open or to write also fails this flush check, so both cases throw.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream contents;
  // rdbuf copies every byte, zero bytes included, in one step.
  contents << in.rdbuf();
  return contents.str();
}

std::string TextOfSize(std::size_t size, int seed) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * seed) + " of the text\n";
  text.resize(size);
  return text;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Each byte keeps the low 8 bits of a 32-bit mt19937 draw; the same seed yields the same
  // sequence.
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string Utf16Text(std::string_view ascii) {
  // Each input byte is followed by a zero byte, so "Hi" becomes FF FE 48 00 69 00; bytes above
  // ASCII are copied unchanged, not converted.
  std::string text = "\xFF\xFE";
  for (const char c : ascii) {
    text += c;
    text += '\0';
  }
  return text;
}

void SetModified(const fs::path& path, std::time_t seconds, long nanoseconds) {
  // Access time and modification time get the same moment; flag 0 makes a symlink's target change,
  // not the link.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path.string());
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator throws when the folder cannot be read; sorting compares bytes, so "B" comes
  // before "a".
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\nb" gives {"a","b"}, "a\n" gives {"a"} and "\n" gives {""}; a \r before a break stays in
  // the line.
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
    lines.emplace_back(text.substr(start, end - start));
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

platform::TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
  // Adds the day value to the time-of-day value.
  return platform::EncodeDate(year, month, day) + platform::EncodeTime(hour, minute, second, ms);
}

ScopedFormat::ScopedFormat(const platform::FormatSettings& settings)
    : old_(platform::CurrentFormatSettings()) {
  platform::SetFormatSettings(settings);
}

ScopedFormat::~ScopedFormat() {
  platform::SetFormatSettings(old_);
}

}  // namespace testsupport
