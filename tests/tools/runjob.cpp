// runjob JOBID: runs one backup job as the scheduler would, with the settings
// of the registry store that HARNET_REGISTRY names, and prints every status
// line and the final status. Exit code 0 when the run ended, whatever its
// status; 1 when the engine raised; 2 for a wrong command line. Ctrl+C asks
// the run to stop.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "core/TBackup.h"

namespace {

class PrintingThread : public core::TBackupThreadAncestor {
 public:
  void UpdateStatus(const std::string& text, int) override {
    if (text == "Null") return;  // only a percentage
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

 protected:
  void Execute() override {}
};

PrintingThread* running = nullptr;

extern "C" void OnInterrupt(int) {
  // Only an atomic store: safe inside a signal handler.
  if (running != nullptr) running->Terminate();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: runjob JOBID\n");
    return 2;
  }
  PrintingThread thread;
  running = &thread;
  std::signal(SIGINT, OnInterrupt);
  try {
    core::TBackup backup(argv[1], &thread);
    std::printf("Status: %s\n", backup.Cancelled() ? "Cancelled" : backup.Status().c_str());
    std::printf("Archive: %s\n", backup.ArchiveFile().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "runjob: %s\n", error.what());
    return 1;
  }
  return 0;
}
