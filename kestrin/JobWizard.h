#pragma once

#include <string_view>

#include "kestrin/Wizard.h"
#include "kestrin/WizardState.h"

namespace kestrin {

// The four start texts, by mode.
extern const char* const kCreateJobText;
extern const char* const kEditJobText;
extern const char* const kCreateForSelectionText;
extern const char* const kAddToExistingText;

// Shows the job wizard modally on the calling thread in the mode the flags
// choose and answers how it ended (kWizardSaved, kWizardCancelled or
// kWizardFailed). The selection is read only in the two
// modes called from the shell.
int RunJobWizard(const TFileList& fileList, bool addToExisting, bool openExisting,
                 bool openedFromExplorer, std::string_view jobId);

}  // namespace kestrin
