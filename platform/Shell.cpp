#include "platform/Shell.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace platform {
namespace {

std::mutex& ShellMutex() {
  static std::mutex mutex;
  return mutex;
}
fs::path& ProgramFolderOverride() {
  static fs::path folder;
  return folder;
}
ProcessStarter& StarterOverride() {
  static ProcessStarter starter;
  return starter;
}

fs::path ExecutablePath() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

// A helper that started the child does not wait for it, so a detached
// thread reaps it; otherwise every start would leave a zombie behind.
void ReapWhenDone(pid_t child) {
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// An unnamed file for a watched program's error output. Unlike a pipe it
// needs no reader: whatever the program and what it starts (a browser, a
// page viewer) write there after the watcher is done, or after the starter
// itself has ended, is taken without a SIGPIPE, and nothing has to stay to
// drain it. It has no name to leave behind; the last descriptor frees it.
TFileHandle UnnamedErrorFile() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  if (!error) {
    TFileHandle file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file.Valid()) return file;
  }
  // A temporary folder on a file system without unnamed files.
  return TFileHandle(::memfd_create("harnet-error-output", MFD_CLOEXEC));
}

// How much of a watched program's error output is kept.
constexpr std::size_t kKeptErrorOutput = 4096;

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Starts the program; answers its process id, or 0 when it could not be
// started, with the reason in *failure when given. Its error output goes to
// errorOutput when that is a descriptor, else nowhere.
pid_t SpawnProcess(const fs::path& program, const std::vector<std::string>& arguments,
                   const fs::path& workingFolder, int errorOutput = -1, int* failure = nullptr) {
  SpawnSettings settings;
  auto failed = [failure](int error) {
    if (failure) *failure = error;
    return pid_t{0};
  };
  if (!workingFolder.empty()) {
    if (const int error =
            ::posix_spawn_file_actions_addchdir_np(&settings.actions_, workingFolder.c_str()))
      return failed(error);
  }
  // Detached from the starter's terminal, as a program started on Windows
  // has no console: otherwise what it prints would land in whatever terminal
  // the starter was run from, long after, and it could read from it.
  if (const int error = [&] {
        if (const int e = ::posix_spawn_file_actions_addopen(&settings.actions_, STDIN_FILENO,
                                                             "/dev/null", O_RDONLY, 0))
          return e;
        if (const int e = ::posix_spawn_file_actions_addopen(&settings.actions_, STDOUT_FILENO,
                                                             "/dev/null", O_WRONLY, 0))
          return e;
        return ::posix_spawn_file_actions_adddup2(
            &settings.actions_, errorOutput >= 0 ? errorOutput : STDOUT_FILENO, STDERR_FILENO);
      }())
    return failed(error);
  // The new program starts clean: its own session (it outlives a closed
  // terminal, as a started program does on Windows), no blocked signals and
  // default handlers, whatever the starting thread had.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&settings.attributes_, &none);
  ::posix_spawnattr_setsigdefault(&settings.attributes_, &all);
  ::posix_spawnattr_setflags(&settings.attributes_,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(program.string());
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  // glibc reports a failed exec (a missing program, a bad working folder)
  // as the result of posix_spawnp itself.
  if (const int error = ::posix_spawnp(&child, program.c_str(), &settings.actions_,
                                       &settings.attributes_, argv.data(), environ))
    return failed(error);
  return child;
}

// Waits up to waitFor for child to end; a child still running then is left
// to a reaper.
std::optional<int> WaitForExit(pid_t child, std::chrono::milliseconds waitFor,
                               const std::function<void()>& whileWaiting) {
  const auto deadline = std::chrono::steady_clock::now() + waitFor;
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return ExitStatusOf(status);
    if (ended < 0 && errno != EINTR) return std::nullopt;  // reaped elsewhere: unknown
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ReapWhenDone(child);
  return std::nullopt;
}

std::string HandlerArgument(const std::string& fileOrAddress) {
  // A file name that starts with "-" would be read as an option.
  return fileOrAddress.starts_with('-') ? "./" + fileOrAddress : fileOrAddress;
}

}  // namespace

fs::path ProgramFolder() {
  {
    std::lock_guard lock(ShellMutex());
    if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  }
  return ExecutablePath().parent_path();
}

void SetProgramFolder(const fs::path& folder) {
  std::lock_guard lock(ShellMutex());
  ProgramFolderOverride() =
      folder.has_filename() || folder == folder.root_path() ? folder : folder.parent_path();
}

fs::path ModuleFolder(const void* address) {
  Dl_info info{};
  link_map* module = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || !module)
    return {};
  // The main program has no name of its own in the loader's list (dladdr
  // then gives argv[0], which may be relative or bare); its file is the
  // executable.
  if (!module->l_name || !*module->l_name) return ExecutablePath().parent_path();
  std::error_code error;
  const fs::path file = fs::weakly_canonical(module->l_name, error);
  return (error ? fs::path(module->l_name) : file).parent_path();
}

bool StartProcess(const fs::path& program, const std::vector<std::string>& arguments,
                  const fs::path& workingFolder) {
  ProcessStarter starter;
  {
    std::lock_guard lock(ShellMutex());
    starter = StarterOverride();
  }
  if (starter) return starter(program, arguments, workingFolder);
  const pid_t child = SpawnProcess(program, arguments, workingFolder);
  if (child == 0) return false;
  ReapWhenDone(child);
  return true;
}

bool OpenWithDefaultHandler(const std::string& fileOrAddress) {
  return StartProcess("xdg-open", {HandlerArgument(fileOrAddress)}, {});
}

TProcessOutcome StartProcessAndWait(const fs::path& program,
                                    const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds waitFor,
                                    const std::function<void()>& whileWaiting) {
  ProcessStarter starter;
  {
    std::lock_guard lock(ShellMutex());
    starter = StarterOverride();
  }
  TProcessOutcome outcome;
  if (starter) {
    outcome.started = starter(program, arguments, {});
    if (outcome.started) outcome.exitStatus = 0;
    return outcome;
  }
  const pid_t child = SpawnProcess(program, arguments, {});
  if (child == 0) return outcome;
  outcome.started = true;
  outcome.exitStatus = WaitForExit(child, waitFor, whileWaiting);
  return outcome;
}

TWatchedProcess::TWatchedProcess(const fs::path& program,
                                 const std::vector<std::string>& arguments) {
  ProcessStarter starter;
  {
    std::lock_guard lock(ShellMutex());
    starter = StarterOverride();
  }
  if (starter) {
    started_ = starter(program, arguments, {});
    if (started_) exitStatus_ = 0;
    return;
  }
  // Without a file for it, its error output goes nowhere: a failure is
  // still told by its exit status.
  errorOutputFile_ = UnnamedErrorFile();
  int failure = 0;
  child_ = SpawnProcess(program, arguments, {}, errorOutputFile_.Get(), &failure);
  if (child_ == 0) {
    startError_ = std::strerror(failure);
    errorOutputFile_.Reset();
    return;
  }
  started_ = true;
}

TWatchedProcess::~TWatchedProcess() {
  if (child_ != 0) ReapWhenDone(child_);
}

void TWatchedProcess::ReadErrorOutput() {
  if (!errorOutputFile_.Valid()) return;
  // From the start each time: the file's offset is shared with the writers.
  std::string said(kKeptErrorOutput, '\0');
  std::size_t got = 0;
  while (got < said.size()) {
    const ssize_t read = ::pread(errorOutputFile_.Get(), said.data() + got, said.size() - got,
                                 static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  said.resize(got);
  if (said.size() >= errorOutput_.size()) errorOutput_ = std::move(said);
}

std::optional<int> TWatchedProcess::Poll() {
  if (child_ == 0) return exitStatus_;
  ReadErrorOutput();
  int status = 0;
  pid_t ended = 0;
  do {
    ended = ::waitpid(child_, &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return std::nullopt;
  child_ = 0;
  // Reaped elsewhere, its status is lost: there is no failure to tell.
  exitStatus_ = ended < 0 ? 0 : ExitStatusOf(status);
  ReadErrorOutput();
  // What it started keeps the file for as long as it writes there.
  errorOutputFile_.Reset();
  return exitStatus_;
}

std::unique_ptr<TWatchedProcess> OpenWithDefaultHandlerWatched(const std::string& fileOrAddress) {
  return std::make_unique<TWatchedProcess>(
      "xdg-open", std::vector<std::string>{HandlerArgument(fileOrAddress)});
}

void SetProcessStarter(ProcessStarter starter) {
  std::lock_guard lock(ShellMutex());
  StarterOverride() = std::move(starter);
}

}  // namespace platform
