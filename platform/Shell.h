#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TemporaryFiles.h"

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

// A program started and left to run, whose end is looked for without
// waiting: the caller goes on with its work and asks now and then. What the
// program writes to its error output is kept (the first few kilobytes), so
// that a failure can be told with the program's own words. Its error output
// is an unnamed file, not a pipe: the programs it starts inherit it and may
// write there for as long as they run, also after the watcher and its
// program have ended, and no thread stays to read it.
class TWatchedProcess {
 public:
  // Starts program as StartProcess does. With a starter set for tests, a
  // start it answers with true counts as a program that ended with status 0.
  TWatchedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  // A program still running is left to run and reaped when it ends.
  ~TWatchedProcess();
  TWatchedProcess(const TWatchedProcess&) = delete;
  TWatchedProcess& operator=(const TWatchedProcess&) = delete;

  bool Started() const { return started_; }
  // Why it could not be started (errno text); empty when it was.
  const std::string& StartError() const { return startError_; }
  // Its exit status once it has ended (a signal that ended it counts as 128
  // + its number); empty while it still runs or when it did not start.
  std::optional<int> Poll();
  // What it has written to its error output so far.
  const std::string& ErrorOutput() const { return errorOutput_; }

 private:
  void ReadErrorOutput();

  bool started_ = false;
  std::string startError_;
  pid_t child_ = 0;
  TFileHandle errorOutputFile_;
  std::string errorOutput_;
  std::optional<int> exitStatus_;
};

// Opens a file or a web address with the desktop's default handler, left to
// run and watched: a handler that shows the page itself ends only when it
// is closed, one that hands it to a browser ends at once, and one that
// finds no way to open it ends with a failure status.
std::unique_ptr<TWatchedProcess> OpenWithDefaultHandlerWatched(const std::string& fileOrAddress);

// Tests replace the starter with one that records what it was asked to start.
using ProcessStarter = std::function<bool(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& workingFolder)>;
void SetProcessStarter(ProcessStarter starter);  // an empty function restores posix_spawn

}  // namespace platform
