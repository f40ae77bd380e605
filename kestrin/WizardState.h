#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/JobInfo.h"
#include "core/Settings.h"

namespace kestrin {

// The shell's selection as the wizard reads it: the paths of the array's
// elements from its low to its high bound, or nullopt when what was passed
// is not an array.
using TFileList = std::optional<std::vector<std::string>>;

// The state of the one wizard that runs in a process: ShowWizard sets it
// and the wizard window reads and changes it.
struct TWizardState {
  core::recRegInfo WizardSettings;
  core::recJobInfo WizardJob;
  bool EditMode = false;            // saving updates the job's row
  bool OpenedFromExplorer = false;  // called with the shell's selection
  bool JobLoaded = false;           // the job to be edited was loaded once
  TFileList ExplorerFileList;       // kept until a job is chosen (add-to-existing)
};

TWizardState& Wizard();

}  // namespace kestrin
