#pragma once

#include <filesystem>
#include <functional>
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

// Tests replace the starter with one that records what it was asked to start.
using ProcessStarter = std::function<bool(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& workingFolder)>;
void SetProcessStarter(ProcessStarter starter);  // an empty function restores posix_spawn

}  // namespace platform
