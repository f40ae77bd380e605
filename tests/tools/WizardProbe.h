#pragma once

namespace testtools {

// Looks at the job wizard from outside, as a tester at the screen would:
// once its window shows, prints the state of its named controls as lines
// "STATE name key=value ..." on standard output, presses Start when asked
// to, and cancels the window if it is still open. Call before the wizard is
// created; the wizard's library makes the Qt application, and the look
// starts with it.
void CancelJobWizardWhenShown(bool pressStart);

}  // namespace testtools
