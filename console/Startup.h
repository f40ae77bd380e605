#pragma once

#include <functional>
#include <string>

#include "core/Settings.h"

namespace console {

class TfrmMain;

// The steps of the start-up that talk to the outside, each replaceable so
// that tests can make one fail. An empty function means the real step.
struct TStartupSteps {
  // The data-access check, which shows its own message when it fails.
  std::function<bool()> checkDataAccess;
  std::function<core::recRegInfo()> loadRegInfo;
  std::function<void(const std::string& connectionString)> upgradeDatabase;
  // Shows the tips dialog owned by the main window, modally.
  std::function<void(TfrmMain& form)> showHints;
};

// The console's start-up, run once after the main window is made and before
// the message loop: splash, data-access check, help file, settings, schema
// upgrade, console log, window position, last job, window, tips. Answers
// false when a step failed and the program must end (the user has been told
// why); the window has then not been shown.
bool RunStartup(TfrmMain& form, const TStartupSteps& steps = {});

// The help file's contents page beside the program.
std::string HelpContentsPage();

}  // namespace console
