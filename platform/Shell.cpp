#include "platform/Shell.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
// started.
pid_t SpawnProcess(const fs::path& program, const std::vector<std::string>& arguments,
                   const fs::path& workingFolder) {
  SpawnSettings settings;
  if (!workingFolder.empty() &&
      ::posix_spawn_file_actions_addchdir_np(&settings.actions_, workingFolder.c_str()) != 0)
    return 0;
  // Detached from the starter's terminal, as a program started on Windows
  // has no console: otherwise what it prints would land in whatever terminal
  // the starter was run from, long after, and it could read from it.
  if (::posix_spawn_file_actions_addopen(&settings.actions_, STDIN_FILENO, "/dev/null", O_RDONLY,
                                         0) != 0 ||
      ::posix_spawn_file_actions_addopen(&settings.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY,
                                         0) != 0 ||
      ::posix_spawn_file_actions_adddup2(&settings.actions_, STDOUT_FILENO, STDERR_FILENO) != 0)
    return 0;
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
  if (::posix_spawnp(&child, program.c_str(), &settings.actions_, &settings.attributes_,
                     argv.data(), environ) != 0)
    return 0;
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
    if (ended == child) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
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

bool OpenWithDefaultHandlerAndWait(const std::string& fileOrAddress,
                                   std::chrono::milliseconds waitFor,
                                   const std::function<void()>& whileWaiting) {
  const TProcessOutcome outcome =
      StartProcessAndWait("xdg-open", {HandlerArgument(fileOrAddress)}, waitFor, whileWaiting);
  return outcome.started && outcome.exitStatus.value_or(0) == 0;
}

void SetProcessStarter(ProcessStarter starter) {
  std::lock_guard lock(ShellMutex());
  StarterOverride() = std::move(starter);
}

}  // namespace platform
