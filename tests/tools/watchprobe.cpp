// watchprobe PROGRAM [ARGUMENT...]: starts PROGRAM watched, as Help starts
// the desktop's opener, looks until it has ended, prints its exit status and
// what it said on its error output, and ends at once: a program that
// started a viewer and went away before it.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Shell.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: watchprobe PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  platform::TWatchedProcess process(argv[1], arguments);
  if (!process.Started()) {
    std::printf("not started: %s\n", process.StartError().c_str());
    return 1;
  }
  std::optional<int> status;
  while (!(status = process.Poll())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf("exit status %d: %s", *status, process.ErrorOutput().c_str());
  return 0;
}
