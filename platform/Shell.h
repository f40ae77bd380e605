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

// The folder of the shared library (or program) that holds address.
std::filesystem::path ModuleFolder(const void* address);

// Starts program with arguments in workingFolder, without waiting for it.
// Answers whether it was started.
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
