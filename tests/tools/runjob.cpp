// runjob [--workers N] JOBID: runs one backup job as the console runs it by hand, with
// the settings of the registry store that HARNET_REGISTRY names, and prints
// every status line and the final status. --workers sets the threads the zip
// writer compresses on (default: one per core). Exit code 0 when the run ended, whatever its
// status; 1 when the engine raised; 2 for a wrong command line. Ctrl+C asks
// the run to stop.
// runjob --remove-history HISTORYID: removes one history as the archive
// utilities do, on the database the settings name.
// With HARNET_TEST_KILL_AT=POINT[:N] set, the process kills itself with
// SIGKILL the Nth time (default the first) the run passes that test point.
// With HARNET_TEST_PAUSE_AT=POINT:MS set, the run sleeps MS milliseconds the
// first time it passes that test point, so that another run overtakes it.
// With HARNET_TEST_RESUME_FILE=FILE set as well, the run makes FILE.paused
// as it stops there, and goes on as soon as FILE exists (or MS have passed).
// With HARNET_TEST_NAMED_TEMPORARY_FILES set, temporary files have names, as
// on a file system that cannot make unnamed ones.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "core/BackupUtilities.h"
#include "core/Settings.h"
#include "core/TBackup.h"
#include "core/TestPoints.h"
#include "platform/Database.h"
#include "platform/TemporaryFiles.h"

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

std::string killPoint;
long killAfter = 1;
std::string pausePoint;
long pauseMs = 0;

std::string resumeFile;

void Pause(long ms) {
  if (resumeFile.empty()) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  std::ofstream(resumeFile + ".paused").put('\n');
  for (long waited = 0; waited < ms && ::access(resumeFile.c_str(), F_OK) != 0; waited += 10)
    ::usleep(10000);
}

void AtTestPoint(std::string_view point) {
  if (point == pausePoint && pauseMs > 0) Pause(std::exchange(pauseMs, 0));
  if (point == killPoint && --killAfter <= 0) std::raise(SIGKILL);
}

// The point of a setting POINT[:NUMBER], and its number (fallback when none).
std::string PointOf(const char* setting, long& number) {
  std::string point = setting;
  if (const auto colon = point.find(':'); colon != std::string::npos) {
    number = std::strtol(point.c_str() + colon + 1, nullptr, 10);
    point.resize(colon);
  }
  return point;
}

void InstallTestPoints() {
  const char* kill = std::getenv("HARNET_TEST_KILL_AT");
  const char* pause = std::getenv("HARNET_TEST_PAUSE_AT");
  if (kill != nullptr && kill[0] != '\0') killPoint = PointOf(kill, killAfter);
  if (pause != nullptr && pause[0] != '\0') pausePoint = PointOf(pause, pauseMs);
  if (const char* resume = std::getenv("HARNET_TEST_RESUME_FILE")) resumeFile = resume;
  if (!killPoint.empty() || !pausePoint.empty()) core::SetTestPointHook(AtTestPoint);
}

int RemoveHistory(const char* historyId) {
  try {
    platform::Connection connection(core::LoadRegInfo().ConnectionString);
    core::RemoveHistory(historyId, connection, nullptr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "runjob: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InstallTestPoints();
  if (const char* named = std::getenv("HARNET_TEST_NAMED_TEMPORARY_FILES"); named && *named)
    platform::SetUnnamedTemporaryFiles(false);
  if (argc == 3 && std::strcmp(argv[1], "--remove-history") == 0) return RemoveHistory(argv[2]);
  int workers = 0;
  if (argc == 4 && std::strcmp(argv[1], "--workers") == 0) {
    char* end = nullptr;
    workers = static_cast<int>(std::strtol(argv[2], &end, 10));
    if (end == argv[2] || *end != '\0' || workers < 0) workers = -1;
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || workers < 0) {
    std::fprintf(stderr, "usage: runjob [--workers N] JOBID | runjob --remove-history HISTORYID\n");
    return 2;
  }
  PrintingThread thread;
  running = &thread;
  std::signal(SIGINT, OnInterrupt);
  try {
    core::TBackup backup(argv[1], &thread, workers);
    std::printf("Status: %s\n", backup.Cancelled() ? "Cancelled" : backup.Status().c_str());
    std::printf("Archive: %s\n", backup.ArchiveFile().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "runjob: %s\n", error.what());
    return 1;
  }
  return 0;
}
