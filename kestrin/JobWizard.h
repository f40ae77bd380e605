#pragma once

#include <string_view>

#include "kestrin/WizardState.h"

namespace kestrin {

// What ShowWizard answers.
inline constexpr int kWizardSaved = 0;
inline constexpr int kWizardCancelled = 1;
inline constexpr int kWizardFailed = -1;

// The four start texts, by mode.
extern const char* const kCreateJobText;
extern const char* const kEditJobText;
extern const char* const kCreateForSelectionText;
extern const char* const kAddToExistingText;

// Shows the job wizard modally on the calling thread in the mode the flags
// choose and answers how it ended. The selection is read only in the two
// modes called from the shell.
int RunJobWizard(const TFileList& fileList, bool addToExisting, bool openExisting,
               bool openedFromExplorer, std::string_view jobId);

}  // namespace kestrin
