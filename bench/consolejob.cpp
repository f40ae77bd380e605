// consolejob COMMAND ARG: one of the console's commands on the database of a
// benchmark home (made by benchjob), through the console's own main window
// and dialogs, with every question answered Yes. Prints the seconds the
// command took (the start-up of the window not counted), then what it found:
//   consolejob find PATTERN      Find File In Backups: a search for PATTERN
//   consolejob delete-run JOBID  Delete History on the job's newest run, its
//                                archive too
//   consolejob delete-job JOBID  Delete on the job, its archives too
// The settings come from the registry store HARNET_REGISTRY names, as for
// runjob; the window is not shown (QT_QPA_PLATFORM=offscreen will do).
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "console/Startup.h"
#include "console/TfrmLocateFile.h"
#include "console/TfrmMain.h"
#include "core/Settings.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"

namespace {

double Seconds(const std::function<void()>& command) {
  const auto start = std::chrono::steady_clock::now();
  command();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Usage() {
  std::fprintf(stderr, "usage: consolejob find PATTERN | delete-run JOBID | delete-job JOBID\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string command = argv[1];
  QApplication app(argc, argv);
  auto user = std::make_shared<testsupport::ScriptedUi>();
  user->AnswerEveryMessage([](const testsupport::Prompt& prompt) {
    const unsigned buttons = prompt.buttons & platform::MB_TYPEMASK;
    const bool yes = buttons == platform::MB_YESNO || buttons == platform::MB_YESNOCANCEL ||
                     buttons == platform::MB_YESNOABORT;
    return yes ? platform::IDYES : platform::DefaultAnswer(prompt.buttons | prompt.defaultButton);
  });
  platform::InstallUiHook(user);
  try {
    console::TfrmMain form;
    console::TStartupSteps steps;
    steps.showHints = [](console::TfrmMain&) {};
    if (!console::RunStartup(form, steps)) {
      std::fprintf(stderr, "consolejob: the console did not start\n");
      return 1;
    }
    double seconds = 0;
    if (command == "find") {
      console::TfrmLocateFile dialog;
      dialog.FConnectionString = core::LoadRegInfo().ConnectionString;
      dialog.FileName().setText(QString::fromUtf8(argv[2]));
      seconds = Seconds([&] { dialog.cbSearchClick(); });
      std::printf("%.6f\nfound: %d\n", seconds, dialog.ResultCount());
    } else if (command == "delete-run" || command == "delete-job") {
      form.LoadJob(argv[2], false);
      if (form.NoHistory()) {
        std::fprintf(stderr, "consolejob: the open job has no history\n");
        return 1;
      }
      const int runs = form.HistoryRowCount() - 1;
      if (command == "delete-run") {
        form.gridHistory->setCurrentCell(0, 1);
        seconds = Seconds([&] { form.DeleteHistoryExecute(); });
      } else {
        seconds = Seconds([&] { form.DeleteActionExecute(); });
      }
      std::printf("%.6f\nruns before: %d\n", seconds, runs);
    } else {
      return Usage();
    }
    const std::vector<std::string> texts = user->Texts();
    std::printf("last message: %s\n", texts.empty() ? "" : texts.back().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "consolejob: %s\n", error.what());
    return 1;
  }
  return 0;
}
