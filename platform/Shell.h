#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The folder of the running program's executable (/proc/self/exe), without
// a trailing separator. Inside a wizard library it is the folder of the
// program that loaded it.
std::filesystem::path ProgramFolder();
// Tests point the program folder elsewhere; an empty path restores the real one.
void SetProgramFolder(const std::filesystem::path& folder);

// The folder of the shared library (or program) that holds address; empty
// when no loaded module holds it.
std::filesystem::path ModuleFolder(const void* address);

// Starts program with arguments in workingFolder (an empty one: the current
// folder), without waiting for it; a program name without "/" is looked up
// on the PATH. Answers whether it was started: false when the program or
// the folder is missing or cannot be used.
bool StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workingFolder);

// Opens a file or a web address with the desktop's default handler (xdg-open).
bool OpenWithDefaultHandler(const std::string& fileOrAddress);

// What became of a program started and waited for a while.
struct TProcessOutcome {
  bool started = false;
  // Its exit status when it ended within the wait (a signal that ended it
  // counts as 128 + its number); empty while it still runs or when it did
  // not start.
  std::optional<int> exitStatus;
};
// Starts program as StartProcess does and waits up to waitFor for it to end,
// calling whileWaiting (when given) between looks. A program still running
// then is reaped when it ends. With a starter set for tests, a start it
// answers with true counts as a program that ended with status 0.
TProcessOutcome StartProcessAndWait(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds waitFor,
                                    const std::function<void()>& whileWaiting = {});

// Opens a file or a web address with the desktop's default handler and waits
// up to waitFor for the handler's answer: false when it could not be started
// or ended with a failure status. A handler still at work when the wait is
// over (one that shows the page itself until it is closed) has opened it.
bool OpenWithDefaultHandlerAndWait(const std::string& fileOrAddress,
                                   std::chrono::milliseconds waitFor,
                                   const std::function<void()>& whileWaiting = {});

// Tests replace the starter with one that records what it was asked to start.
using ProcessStarter = std::function<bool(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& workingFolder)>;
void SetProcessStarter(ProcessStarter starter);  // an empty function restores posix_spawn

}  // namespace platform
