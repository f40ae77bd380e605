#pragma once

#include <string>
#include <vector>

namespace testtools {

// Looks at the job wizard from outside, as a tester at the screen would:
// once its window shows, prints the state of its named controls as lines
// "STATE name key=value ..." on standard output, presses Start when asked
// to, and cancels the window if it is still open. Call before the wizard is
// created; the wizard's library makes the Qt application, and the look
// starts with it.
void CancelJobWizardWhenShown(bool pressStart);

// Presses the restore wizard's named buttons in order once its window
// shows, as a user clicks through its pages; each press returns when its
// command has ended (a whole restore run for "cbRestore") and prints
// "PRESSED name seconds=S". Then prints the files list's outcome
// ("STATE gridFiles rows=N restored=N warnings=N errors=N", and the first
// failure's message) and cancels the window if it is still open. A name
// that is no button of the window prints "STATE name missing" and ends the
// presses.
void PressThroughRestoreWizard(std::vector<std::string> names);

}  // namespace testtools
